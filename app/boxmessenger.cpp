#include "boxmessenger.h"

#include <QMessageBox>

namespace app {

void BoxMessenger::show(Icon icon, const QString& title, const QString& text, const QString& detail) {
    QMessageBox box(parent_);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setWindowTitle(title);
    box.setText(text);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace app
