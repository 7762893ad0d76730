#include "boxmessenger.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QWidget>

namespace app {

// Every box shown, for diagnosis: QT_LOGGING_RULES="km4706.messages.info=true".
Q_LOGGING_CATEGORY(lcMessages, "km4706.messages", QtWarningMsg)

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
    qCInfo(lcMessages).noquote() << title << "|" << text << (detail.isEmpty() ? QString() : QStringLiteral("| ") + detail);
    // Over the window once it is on the screen. Before that (a message of
    // the start-up) the box would be transient for a window that is not
    // mapped, which the window manager does not know; without a parent Qt
    // makes it transient for the program's group leader, as a box should be.
    QWidget* parent = parent_ && parent_->isVisible() ? parent_ : nullptr;
    Build(parent, icon, title, text, detail)->exec();
}

}  // namespace app
