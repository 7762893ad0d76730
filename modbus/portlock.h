#pragma once
// The lock file that Qt's serial port keeps for an open device (UUCP style:
// /var/lock/LCK..ttyUSB0, LCK..pts_3), looked up as Qt looks it up, and who
// holds it. A lock whose process has ended stays in the way when the one
// who opens the port may not remove it (another user's file): Qt then only
// says "Permission error while locking the device", and the operator needs
// the lock file, its process and whether that process still runs.
#include <QString>
#include <QStringList>
#include <optional>

namespace modbus {

struct PortLock {
    enum class Holder { Running, Ended, Unknown };
    QString path;    // the lock file
    qint64 pid = 0;  // the process it names; 0 when it names none
    Holder holder = Holder::Unknown;
    QString program;  // the running holder's program name, where it can be read
};

// The folders Qt's serial port tries for its lock files, in its order.
QStringList SerialLockDirs();

// The lock file Qt uses for `device` (a path, or a name under /dev): in the
// first of `dirs` that is readable and either holds the file or is
// writable. Empty when none qualifies.
QString SerialLockPath(const QString& device, const QStringList& dirs = SerialLockDirs());

// The lock file for `device` when one is there, with its process.
std::optional<PortLock> FindPortLock(const QString& device, const QStringList& dirs = SerialLockDirs());

// For the operator: which lock file is in the way, its process, and whether
// that process still runs (with what to do).
QString DescribePortLock(const QString& device, const PortLock& lock);

}  // namespace modbus
