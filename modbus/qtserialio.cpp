#include "qtserialio.h"

#include <QDir>
#include "portresolver.h"

#include <QFileInfo>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "portlock.h"
#include "safefile.h"

namespace modbus {

QtSerialIO::QtSerialIO(QObject* parent) : SerialIO(parent) {
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialIO::onError);
    connect(&port_, &QSerialPort::readyRead, this, &SerialIO::readyRead);
}

void QtSerialIO::setPortName(const QString& device) {
    device_ = device;
    port_.setPortName(device);
}
QString QtSerialIO::portName() const { return device_; }

void QtSerialIO::setBaudRate(qint32 baud) {
    baud_ = baud;
    if (port_.isOpen()) port_.setBaudRate(baud);
}
qint32 QtSerialIO::baudRate() const { return baud_; }

bool QtSerialIO::open(QString* why) {
    if (port_.isOpen()) port_.close();
    // No device has a NUL in its path; the system would read the path only
    // up to it, and open (and lock) another device.
    if (device_.contains(QChar(u'\0'))) {
        if (why)
            *why = QStringLiteral("设备 %1 不存在（路径中有 NUL 字符）。请检查 ports.set 中的设置。").arg(ShownDevicePath(device_));
        return false;
    }
    port_.setBaudRate(baud_);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    if (!port_.open(QIODevice::ReadWrite)) {
        openError_ = port_.errorString();
        if (why) {
            *why = DescribeOpenFailure(device_, openError_, port_.error());
            // A path from a ports.set of junk is quoted short.
            if (const QString shown = ShownDevicePath(device_); shown != device_) why->replace(device_, shown);
        }
        port_.clearError();
        return false;
    }
    // Line settings are applied again now that the port is open: some
    // drivers only take them on an open device.
    port_.setBaudRate(baud_);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.clearError();
    emit opened();
    return true;
}

void QtSerialIO::close() {
    if (port_.isOpen()) port_.close();
}
bool QtSerialIO::isOpen() const { return port_.isOpen(); }

void QtSerialIO::clearInput() {
    if (!port_.isOpen()) return;
    port_.clear(QSerialPort::Input);
    port_.readAll();  // whatever the port object had buffered already
}

void QtSerialIO::clearOutput() {
    if (port_.isOpen()) port_.clear(QSerialPort::Output);
}

bool QtSerialIO::write(const QByteArray& bytes) {
    if (!port_.isOpen()) return false;
    if (port_.write(bytes) != bytes.size()) return false;
    // The request leaves now, not on the event loop's next pass (after
    // whatever work is queued there): as much as the system takes at once.
    port_.flush();
    return true;
}

qint64 QtSerialIO::bytesAvailable() const { return port_.isOpen() ? port_.bytesAvailable() : 0; }

QByteArray QtSerialIO::readAll() { return port_.isOpen() ? port_.readAll() : QByteArray(); }

void QtSerialIO::onError(QSerialPort::SerialPortError e) {
    // A dead device reports ResourceError (or a read/write error) over and
    // over, tens of thousands of times a second: close once, report once.
    switch (e) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::DeviceNotFoundError:
        break;
    default:
        return;
    }
    if (!port_.isOpen()) return;
    const QString why = port_.errorString();
    const QString device = device_;
    port_.clearError();
    // Closing from inside the port's own signal is not safe: defer it, but
    // stop reading at once so no further errors arrive meanwhile.
    port_.blockSignals(true);
    QTimer::singleShot(0, this, [this, device, why] {
        port_.close();
        port_.clearError();
        port_.blockSignals(false);
        emit lost(QStringLiteral("%1：%2").arg(device, why));
    });
}

#ifdef Q_OS_UNIX
// Whether the device answers as a terminal (every serial port does;
// /dev/null does not). A device that cannot be opened counts as one, as
// nothing more can be said of it.
static bool IsTerminal(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty;
}
#endif

QString DescribeOpenFailure(const QString& device, const QString& systemText, QSerialPort::SerialPortError error) {
    QString path = device;
#ifdef Q_OS_UNIX
    if (!path.startsWith(u'/')) path = QStringLiteral("/dev/") + path;
    const QFileInfo fi(path);
    if (!fi.exists())
        return QStringLiteral("设备 %1 不存在（%2）。请检查串口线或 ports.set 中的设置。").arg(path, systemText);
    const QByteArray native = path.toLocal8Bit();
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && !S_ISCHR(st.st_mode)) {
        const QString kind = fileio::NonRegularKind(path);
        return QStringLiteral("%1 不是串口设备，而是%2（%3）。请检查 ports.set 中的设置。")
            .arg(path, kind.isEmpty() ? QStringLiteral("普通文件") : kind, systemText);
    }
    if (!IsTerminal(native))
        return QStringLiteral("%1 不是串口设备（它是设备文件，但不是串口终端）（%2）。请检查 ports.set 中的设置。")
            .arg(path, systemText);
    if (::access(native.constData(), R_OK | W_OK) != 0)
        return QStringLiteral("没有权限打开设备 %1（%2）。请把当前用户加入 dialout 组"
                              "（sudo usermod -aG dialout $USER），重新登录后再试。")
            .arg(path, systemText);
    // Qt takes the lock before it opens the device: a lock in the way is
    // the reason.
    if (const auto lock = FindPortLock(path)) return DescribePortLock(path, *lock);
    if (error == QSerialPort::PermissionError) {
        const QString lockPath = SerialLockPath(path);
        if (lockPath.isEmpty()) return QStringLiteral("设备 %1 无法加锁：没有可以写入锁文件的文件夹。").arg(path);
        return QStringLiteral("设备 %1 无法加锁：锁文件 %2 无法创建。").arg(path, QDir::toNativeSeparators(lockPath));
    }
    return QStringLiteral("设备 %1 正被其他程序占用（%2）。").arg(path, systemText);
#else
    Q_UNUSED(error);
    return QStringLiteral("%1：%2").arg(path, systemText);
#endif
}

}  // namespace modbus
