#pragma once
// The two long text boxes of the record page, txtReceive (downloaded data
// texts, one line of a few hundred thousand characters) and txtHaveDone
// (processed rows). The text is kept exactly as written; the box only lays
// it out in rows of the visible width and paints the rows in view, so an
// append costs the appended characters and not the whole text. The operator
// can select and copy; the text itself is written by the program.
#include <QAbstractScrollArea>
#include <QHash>
#include <QString>
#include <array>
#include <vector>

namespace records {

class BigTextBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit BigTextBox(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& t);
    // Appends `t` as it is: no separator, no line break added.
    void appendText(const QString& t);
    void clear() { setText(QString()); }
    // The names a plain text edit has, for callers used to them.
    QString toPlainText() const { return text_; }
    void setPlainText(const QString& t) { setText(t); }

    // Rows of the present layout (a line break starts a row; a line wider
    // than the box goes on in the next row).
    int rowCount() const { return int(rows_.size()); }
    // The text shown in row `r`, without its line break.
    QString rowText(int r) const;
    int firstVisibleRow() const;

    QString selectedText() const;
    void selectAll();
    void copy() const;

signals:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void replaceText(QString t, qsizetype unchanged);
    void relayoutFrom(qsizetype pos);
    void relayoutAll();
    void updateScrollBar();
    int rowOf(qsizetype pos) const;
    qsizetype rowEnd(int r) const;  // end of the row's visible characters
    int charLength(qsizetype i) const;
    qreal advance(qsizetype i, int len) const;
    int lineHeight() const;
    int availableWidth() const;
    qsizetype offsetAt(const QPoint& p) const;
    void clearAdvanceCache();

    QString text_;
    std::vector<qsizetype> rows_{0};  // where each row begins
    int layoutWidth_ = -1;
    qsizetype anchor_ = 0, cursor_ = 0;  // the selection, anchor_ == cursor_ for none
    mutable std::array<qreal, 128> asciiAdvance_{};
    mutable QHash<char32_t, qreal> advance_;
};

}  // namespace records
