#include "bigtextbox.h"

#include <QTextCursor>

namespace records {

BigTextBox::BigTextBox(QWidget* parent) : QPlainTextEdit(parent) {}

QString BigTextBox::text() const { return toPlainText(); }
void BigTextBox::setText(const QString& t) { setPlainText(t); }

void BigTextBox::appendText(const QString& t) {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(t);
}

}  // namespace records
