#include "boxmessenger.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <QWidget>

namespace app {
namespace {

// What a box needs beside its text: the icon, the margins, the frame.
constexpr int kBoxRoom = 160;

// A path (a run of non-space characters with a slash) breaks where its
// hyphens and slashes are. The text keeps its words; the label is widened so
// that a line holding a path is laid out whole, as far as the screen has
// room for it.
void KeepPathsWhole(QMessageBox& box, const QString& text) {
    QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label) return;
    const QFontMetrics fm(label->font());
    int lineWidth = 0;
    for (const QString& line : text.split(u'\n'))
        if (line.contains(u'/')) lineWidth = std::max(lineWidth, fm.horizontalAdvance(line));
    if (lineWidth == 0) return;
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - kBoxRoom : lineWidth;
    // A pixel or two beyond the advance, so that rounding never wraps it.
    label->setMinimumWidth(std::max(0, std::min(lineWidth + 2, room)));
}

}  // namespace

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
    KeepPathsWhole(*box, text);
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
