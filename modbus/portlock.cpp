/*
 * Works out which lock file stands for a serial device, reads the process number in it and asks
 * the system whether that process still exists. SerialLockPath picks the path, FindPortLock turns
 * the file there into a PortLock, and DescribePortLock words the result for the operator. Nothing
 * is kept between calls and no lock file is created or removed, so a result holds only for the
 * moment it was taken.
 */
#include "portlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#include <unistd.h>
#endif

namespace modbus {

QStringList SerialLockDirs() {
    return {QStringLiteral("/var/lock"),      QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
}

// "/dev/pts/3" gives "LCK..pts_3": a slash left in the name would point into a subfolder.
QString SerialLockPath(const QString& device, const QStringList& dirs) {
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(u'/', u'_');
    const QString file = QStringLiteral("LCK..") + name;
    for (const QString& dir : dirs) {
        const QString path = QDir(dir).filePath(file);
#ifdef Q_OS_UNIX
        const QByteArray native = QFile::encodeName(dir);
        if (::access(native.constData(), R_OK) != 0) continue;
        // An existing file counts even in a read-only folder; without one the folder must be
        // writable. The first folder to qualify ends the search, so a lock in a later one is not
        // seen.
        if (QFileInfo::exists(path) || ::access(native.constData(), W_OK) == 0) return path;
#else
        if (QFileInfo::exists(path)) return path;
#endif
    }
    return {};
}

std::optional<PortLock> FindPortLock(const QString& device, const QStringList& dirs) {
    const QString path = SerialLockPath(device, dirs);
    if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
    PortLock lock;
    lock.path = path;
    // Qt writes the process number on the first line; UUCP tools write it
    // as ten characters, right-aligned. Either way: the first line's digits.
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        bool ok = false;
        // trimmed() drops padding and line end: "      1234\n" gives 1234. Anything but a positive
        // number leaves pid at 0.
        const qint64 pid = f.readLine(64).trimmed().toLongLong(&ok);
        if (ok && pid > 0) lock.pid = pid;
    }
#ifdef Q_OS_UNIX
    // Signal 0 only asks whether the process exists. kill() takes 0 and negative numbers as
    // process groups, and a number beyond pid_t would be cut to a different one.
    if (lock.pid > 0 && lock.pid <= qint64(std::numeric_limits<pid_t>::max())) {
        // A process of another user answers EPERM: it runs all the same.
        if (::kill(pid_t(lock.pid), 0) == 0 || errno == EPERM) {
            lock.holder = PortLock::Holder::Running;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(lock.pid));
            if (comm.open(QIODevice::ReadOnly)) lock.program = QString::fromLocal8Bit(comm.readAll().trimmed());
        } else if (errno == ESRCH) {
            lock.holder = PortLock::Holder::Ended;
        }
    }
#endif
    return lock;
}

QString DescribePortLock(const QString& device, const PortLock& lock) {
    const QString path = QDir::toNativeSeparators(lock.path);
    if (lock.pid == 0)
        return QStringLiteral("设备 %1 已被锁定：锁文件 %2 中没有可识别的进程号。"
                              "如果确实没有程序在使用该串口，请删除锁文件（sudo rm %2）后再试。")
            .arg(device, path);
    switch (lock.holder) {
    case PortLock::Holder::Running: {
        const QString who = lock.program.isEmpty() ? QString::number(lock.pid)
                                                   : QStringLiteral("%1（%2）").arg(lock.pid).arg(lock.program);
        return QStringLiteral("设备 %1 正被其他程序占用：锁文件 %2 属于进程 %3，该进程仍在运行。请先关闭那个程序。")
            .arg(device, path, who);
    }
    case PortLock::Holder::Ended:
        return QStringLiteral("设备 %1 被遗留的锁文件挡住：锁文件 %2 属于进程 %3，该进程已不在运行。"
                              "请删除该锁文件（sudo rm %2）后再试。")
            .arg(device, path)
            .arg(lock.pid);
    case PortLock::Holder::Unknown: break;
    }
    // Reached for Unknown: the number does not fit pid_t, kill() failed for another reason, or the
    // platform is not Unix.
    return QStringLiteral("设备 %1 已被锁定：锁文件 %2 属于进程 %3，无法确定该进程是否仍在运行。")
        .arg(device, path)
        .arg(lock.pid);
}

}  // namespace modbus
