/*
 * Builds a main window on a temporary directory and a real or fake port, then reads and drives its
 * widgets by object name. The constructor writes the settings files and hands the window raw
 * pointers to the port and messenger, which the Window struct owns.
 */
#include "testsupport.h"

#include "portresolver.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>

namespace testsupport {

// Tries the name as a line edit, a label, then a plain text edit, so an empty box stays distinct
// from a missing one.
QString Text(const Window& w, const QString& name) {
    if (auto* e = w.ctl<QLineEdit>(name)) return e->text();
    if (auto* l = w.ctl<QLabel>(name)) return l->text();
    if (auto* p = w.ctl<QPlainTextEdit>(name)) return p->toPlainText();
    return QStringLiteral("<absent>");
}

void SetText(const Window& w, const QString& name, const QString& text) {
    if (auto* e = w.ctl<QLineEdit>(name)) e->setText(text);
    else if (auto* l = w.ctl<QLabel>(name)) l->setText(text);
}

QString Lamp(const Window& w) {
    auto* s = w.ctl<QStackedWidget>(QStringLiteral("LampStatus"));
    // Empty when the stack is missing or has no page.
    return s && s->currentWidget() ? s->currentWidget()->objectName() : QString();
}

Window::Window(const QString& commSet, const QString& modSet, bool realPort) {
    if (!commSet.isEmpty()) WriteFile(dir.path(), QStringLiteral("comm.set"), commSet);
    if (!modSet.isEmpty()) WriteFile(dir.path(), QStringLiteral("ModSet.set"), modSet);
    if (realPort) {
        port = std::make_unique<modbus::QtSerialIO>();
    } else {
        auto f = std::make_unique<FakeSerialIO>();
        // Kept before the move, as port hides the fake's type.
        fake = f.get();
        port = std::move(f);
    }
    app::Deps deps;
    deps.programDir = dir.path();
    deps.port = port.get();
    deps.messenger = &messenger;
    // Looks at clock on each call, so a test can set it after construction.
    deps.now = [this] { return clock ? clock() : QDateTime::currentDateTime(); };
    w = std::make_unique<app::frmMain>(deps);
}

Window::~Window() {
    // The window goes before the port it points to.
    w.reset();
    port.reset();
}

void Window::mapPort(int n, const QString& path) { modbus::RegisterComPort(dir.path(), n, path); }

void Window::click(const QString& button) {
    auto* b = w->findChild<QAbstractButton*>(button);
    Q_ASSERT_X(b, "Window::click", qPrintable(button));
    b->click();
}

}  // namespace testsupport
