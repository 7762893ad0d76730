#include "testsupport.h"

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

namespace {

// CRC-16/MODBUS by table: the CRC of each byte value, written out here
// rather than taken from the program's bitwise Crc16, so that a fault in the
// program's CRC cannot move the expected frames along with the real ones.
constexpr uint16_t kCrcTable[256] = {
    0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
    0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440,
    0xCC01, 0x0CC0, 0x0D80, 0xCD41, 0x0F00, 0xCFC1, 0xCE81, 0x0E40,
    0x0A00, 0xCAC1, 0xCB81, 0x0B40, 0xC901, 0x09C0, 0x0880, 0xC841,
    0xD801, 0x18C0, 0x1980, 0xD941, 0x1B00, 0xDBC1, 0xDA81, 0x1A40,
    0x1E00, 0xDEC1, 0xDF81, 0x1F40, 0xDD01, 0x1DC0, 0x1C80, 0xDC41,
    0x1400, 0xD4C1, 0xD581, 0x1540, 0xD701, 0x17C0, 0x1680, 0xD641,
    0xD201, 0x12C0, 0x1380, 0xD341, 0x1100, 0xD1C1, 0xD081, 0x1040,
    0xF001, 0x30C0, 0x3180, 0xF141, 0x3300, 0xF3C1, 0xF281, 0x3240,
    0x3600, 0xF6C1, 0xF781, 0x3740, 0xF501, 0x35C0, 0x3480, 0xF441,
    0x3C00, 0xFCC1, 0xFD81, 0x3D40, 0xFF01, 0x3FC0, 0x3E80, 0xFE41,
    0xFA01, 0x3AC0, 0x3B80, 0xFB41, 0x3900, 0xF9C1, 0xF881, 0x3840,
    0x2800, 0xE8C1, 0xE981, 0x2940, 0xEB01, 0x2BC0, 0x2A80, 0xEA41,
    0xEE01, 0x2EC0, 0x2F80, 0xEF41, 0x2D00, 0xEDC1, 0xEC81, 0x2C40,
    0xE401, 0x24C0, 0x2580, 0xE541, 0x2700, 0xE7C1, 0xE681, 0x2640,
    0x2200, 0xE2C1, 0xE381, 0x2340, 0xE101, 0x21C0, 0x2080, 0xE041,
    0xA001, 0x60C0, 0x6180, 0xA141, 0x6300, 0xA3C1, 0xA281, 0x6240,
    0x6600, 0xA6C1, 0xA781, 0x6740, 0xA501, 0x65C0, 0x6480, 0xA441,
    0x6C00, 0xACC1, 0xAD81, 0x6D40, 0xAF01, 0x6FC0, 0x6E80, 0xAE41,
    0xAA01, 0x6AC0, 0x6B80, 0xAB41, 0x6900, 0xA9C1, 0xA881, 0x6840,
    0x7800, 0xB8C1, 0xB981, 0x7940, 0xBB01, 0x7BC0, 0x7A80, 0xBA41,
    0xBE01, 0x7EC0, 0x7F80, 0xBF41, 0x7D00, 0xBDC1, 0xBC81, 0x7C40,
    0xB401, 0x74C0, 0x7580, 0xB541, 0x7700, 0xB7C1, 0xB681, 0x7640,
    0x7200, 0xB2C1, 0xB381, 0x7340, 0xB101, 0x71C0, 0x7080, 0xB041,
    0x5000, 0x90C1, 0x9181, 0x5140, 0x9301, 0x53C0, 0x5280, 0x9241,
    0x9601, 0x56C0, 0x5780, 0x9741, 0x5500, 0x95C1, 0x9481, 0x5440,
    0x9C01, 0x5CC0, 0x5D80, 0x9D41, 0x5F00, 0x9FC1, 0x9E81, 0x5E40,
    0x5A00, 0x9AC1, 0x9B81, 0x5B40, 0x9901, 0x59C0, 0x5880, 0x9841,
    0x8801, 0x48C0, 0x4980, 0x8941, 0x4B00, 0x8BC1, 0x8A81, 0x4A40,
    0x4E00, 0x8EC1, 0x8F81, 0x4F40, 0x8D01, 0x4DC0, 0x4C80, 0x8C41,
    0x4400, 0x84C1, 0x8581, 0x4540, 0x8701, 0x47C0, 0x4680, 0x8641,
    0x8201, 0x42C0, 0x4380, 0x8341, 0x4100, 0x81C1, 0x8081, 0x4040,
};

}  // namespace

QByteArray WithCrc(QByteArray frame) {
    uint16_t crc = 0xFFFF;
    for (const char b : std::as_const(frame)) crc = uint16_t((crc >> 8) ^ kCrcTable[(crc ^ uint8_t(b)) & 0xFF]);
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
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
