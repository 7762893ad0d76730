#pragma once
// The two long text boxes of the record page, txtReceive (downloaded data
// texts, one long line) and txtHaveDone (processed rows). The text is kept
// exactly as written; only its display is the widget's business.
#include <QPlainTextEdit>

namespace records {

class BigTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BigTextBox(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& t);
    // Appends `t` as it is: no separator, no line break added.
    void appendText(const QString& t);
};

}  // namespace records
