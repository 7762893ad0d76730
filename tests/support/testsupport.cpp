#include "testsupport.h"

#include "crc16.h"

#include "portresolver.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

PtyPeer::PtyPeer() {
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        master_ = -1;
        return;
    }
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::close(slave);  // the program opens it by name
    slave_ = QString::fromLocal8Bit(name);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() { close(); }

void PtyPeer::close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

QByteArray PtyPeer::read(int ms) {
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (master_ >= 0 && t.elapsed() < ms) {
        pollfd p{master_, POLLIN, 0};
        const int wait = out.isEmpty() ? 10 : 20;
        if (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) out.append(buf, int(n));
            continue;
        }
        if (!out.isEmpty()) break;
    }
    return out;
}

void PtyPeer::write(const QByteArray& bytes) {
    if (master_ >= 0) (void)!::write(master_, bytes.constData(), size_t(bytes.size()));
}

void WriteFile(const QString& dir, const QString& name, const QString& line) {
    QFile f(QDir(dir).filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write((line + QStringLiteral("\r\n")).toUtf8());
}

QByteArray ReadFile(const QString& dir, const QString& name) {
    QFile f(QDir(dir).filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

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
    return s && s->currentWidget() ? s->currentWidget()->objectName() : QString();
}

QByteArray WithCrc(QByteArray frame) {
    const auto c = modbus::Crc16(frame, int(frame.size()) - 1);
    return frame.append(char(c.low)).append(char(c.high));
}

QByteArray WithCrc(const char* spaced) { return WithCrc(Hex(spaced)); }

QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

Window::Window(const QString& commSet, const QString& modSet, bool realPort) {
    if (!commSet.isEmpty()) WriteFile(dir.path(), QStringLiteral("comm.set"), commSet);
    if (!modSet.isEmpty()) WriteFile(dir.path(), QStringLiteral("ModSet.set"), modSet);
    if (realPort) {
        port = std::make_unique<modbus::QtSerialIO>();
    } else {
        auto f = std::make_unique<FakeSerialIO>();
        fake = f.get();
        port = std::move(f);
    }
    app::Deps deps;
    deps.programDir = dir.path();
    deps.port = port.get();
    deps.messenger = &messenger;
    deps.now = [this] { return clock ? clock() : QDateTime::currentDateTime(); };
    w = std::make_unique<app::frmMain>(deps);
}

Window::~Window() {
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
