#include "boxmessenger.h"

#include <QMessageBox>

namespace app {

std::unique_ptr<QMessageBox> BoxMessenger::Build(QWidget* parent, Icon icon, const QString& title, const QString& text,
                                                 const QString& detail) {
    auto box = std::make_unique<QMessageBox>(parent);
    switch (icon) {
    case Icon::None: box->setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box->setIcon(QMessageBox::Information); break;
    case Icon::Warning: box->setIcon(QMessageBox::Warning); break;
    case Icon::Critical: box->setIcon(QMessageBox::Critical); break;
    }
    box->setWindowTitle(title);
    box->setText(text);
    if (!detail.isEmpty()) box->setInformativeText(detail);
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

void BoxMessenger::show(Icon icon, const QString& title, const QString& text, const QString& detail) {
    Build(parent_, icon, title, text, detail)->exec();
}

}  // namespace app
