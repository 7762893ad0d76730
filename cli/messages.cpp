/*
 * Turns states and system errors into English phrases for messages: a reply's verdict, a port that
 * would not open, a file that could not be read. For ports and files, the functions look at the
 * system again after the failure and name the first cause that fits, so the order of their checks
 * decides the wording. They change nothing on disk and keep no state; the device and the file are
 * opened only briefly to probe them. The phrases have no closing full stop, so callers can build
 * them into longer sentences.
 */
#include "messages.h"

#include "portlock.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <vector>

namespace cli {
namespace {

// Always two digits, filled up with a zero: 10 becomes "0A".
QString Hex2(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

// The Modbus names of the exception codes.
QString ExceptionWords(uint8_t code) {
    // A code without a name here, such as 0x07, still reaches the user as a number, because
    // VerdictWords prints the code beside these words.
    switch (code) {
    case 0x01: return QStringLiteral("illegal function");
    case 0x02: return QStringLiteral("illegal data address");
    case 0x03: return QStringLiteral("illegal data value");
    case 0x04: return QStringLiteral("server device failure");
    case 0x05: return QStringLiteral("acknowledge, still working");
    case 0x06: return QStringLiteral("server device busy");
    case 0x08: return QStringLiteral("memory parity error");
    case 0x0A: return QStringLiteral("gateway path unavailable");
    case 0x0B: return QStringLiteral("gateway target device failed to respond");
    default: return QStringLiteral("unknown exception");
    }
}

// Callers sort out regular files first; one passed in here would come out as "a special file".
// Links need no case, since the modes come from stat, which follows them.
QString KindWords(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

// Takes the error number as an argument, so the caller must read errno before another call can
// change it.
QString SystemWords(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Copies the number out at once, because getgrnam returns a pointer to storage that the next
// lookup may overwrite. No such group and a failed lookup both give an empty result.
std::optional<gid_t> DialoutGid() {
    const group* g = ::getgrnam("dialout");
    if (!g) return std::nullopt;
    return g->gr_gid;
}

// Whether the device answers as a terminal (every serial port does;
// /dev/null does not). One that cannot be opened counts as one.
bool IsTerminal(const QByteArray& path) {
    // O_NONBLOCK keeps the open from waiting for a carrier on a serial line, and O_NOCTTY keeps
    // the terminal from becoming the controlling one of this process.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Missing rights or a busy port end here. Answering true lets OpenFailureWords go on to the
    // checks that name those causes.
    if (fd < 0) return true;
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty;
}

}  // namespace

QString VerdictWords(const modbus::ReplyVerdict& v) {
    using S = modbus::ReplyStatus;
    // There is no default, so a compiler can warn when a new status has no words yet. A value
    // outside the enumeration falls through to the empty string at the end.
    switch (v.status) {
    case S::Answered: return QStringLiteral("answered");
    case S::Exception:
        // Exception code 2 reads "exception 02 (illegal data address)".
        return QStringLiteral("the recorder answered with exception %1 (%2)").arg(Hex2(v.exceptionCode), ExceptionWords(v.exceptionCode));
    case S::NoReply: return QStringLiteral("no reply");
    case S::Echo: return QStringLiteral("only the echo of the request came back, no reply");
    case S::Short: return QStringLiteral("the reply was cut short (%1 bytes of %2)").arg(v.received).arg(v.expected);
    case S::BadCrc: return QStringLiteral("the reply's CRC is wrong");
    case S::WrongStation: return QStringLiteral("the reply came from another station (%1)").arg(v.station);
    case S::WrongFunction: return QStringLiteral("the reply's function %1 is not the request's").arg(Hex2(v.function));
    case S::WrongLength: return QStringLiteral("the reply has %1 bytes, not the %2 asked for").arg(v.received).arg(v.expected);
    case S::WrongEcho: return QStringLiteral("the reply to the write does not repeat the request");
    case S::Garbled: return QStringLiteral("the bytes that came are no reply");
    case S::AdapterEchoOnly: return QStringLiteral("the recorder did not answer (only the adapter's echo came back)");
    case S::Misplaced: return QStringLiteral("the records in the reply are not where the address asked for puts them");
    case S::UnconfirmedCopy:
        return QStringLiteral("not confirmed: one copy of the request came back, and whether the adapter echoes is not "
                              "known yet (a read first tells)");
    }
    return {};
}

// Only offers the settings that were used as things to check; it tests neither the station nor the
// baud rate.
QString NoReplyHint(int station, qint32 baud) {
    return QStringLiteral("check the cable, that the recorder is station %1 (--station) and that it runs at %2 baud (--baud)")
        .arg(station)
        .arg(baud);
}

// Asks which groups this process has now. These are set at login, so a user added to the group
// since then still gets false, which ListedInGroupDialout tells apart.
bool InGroupDialout() {
    const auto gid = DialoutGid();
    if (!gid) return false;
    // Tested separately, because POSIX leaves open whether getgroups includes the effective group.
    if (::getegid() == *gid) return true;
    // The first call only asks for the number of groups, the second fills the list. If the second
    // fails it returns -1, the loop does not run and the answer is false.
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == *gid) return true;
    return false;
}

// Asks the user and group database instead of the running process, so a membership shows here at
// once, before the next login.
bool ListedInGroupDialout() {
    const group* g = ::getgrnam("dialout");
    const passwd* pw = ::getpwuid(::getuid());
    if (!g || !pw) return false;
    // The member list of a group usually leaves out users who have it as their primary group, so
    // that case is tested on its own.
    if (pw->pw_gid == g->gr_gid) return true;
    for (char** m = g->gr_mem; m && *m; ++m)
        if (std::strcmp(*m, pw->pw_name) == 0) return true;
    return false;
}

// A lock file in the way: which, its process, and whether that process runs.
QString LockWords(const QString& path, const modbus::PortLock& lock) {
    // Process 0 stands for a lock file that names no process, so there is nothing to say about
    // whether it still runs.
    if (lock.pid == 0)
        return QStringLiteral("the device %1 is locked: the lock file %2 names no process; if no program uses the port, "
                              "remove the lock file (sudo rm %2) and try again")
            .arg(path, lock.path);
    switch (lock.holder) {
    case modbus::PortLock::Holder::Running: {
        // With a known program the process reads like "1234 (name)", otherwise just "1234".
        const QString who = lock.program.isEmpty() ? QString::number(lock.pid) : QStringLiteral("%1 (%2)").arg(lock.pid).arg(lock.program);
        return QStringLiteral("the device %1 is in use: the lock file %2 belongs to process %3, which still runs; close that program first")
            .arg(path, lock.path, who);
    }
    case modbus::PortLock::Holder::Ended:
        return QStringLiteral("the device %1 is held by a stale lock: the lock file %2 belongs to process %3, which has ended; "
                              "remove the lock file (sudo rm %2) and try again")
            .arg(path, lock.path)
            .arg(lock.pid);
    // Leaves the switch for the last sentence, which claims neither that the process runs nor that
    // it has ended.
    case modbus::PortLock::Holder::Unknown: break;
    }
    return QStringLiteral("the device %1 is locked: the lock file %2 belongs to process %3; whether it still runs cannot be told")
        .arg(path, lock.path)
        .arg(lock.pid);
}

// Goes from the most basic cause to the most special: missing, no character device, no terminal,
// no permission, locked, in use. Each sentence relies on the earlier checks having passed, so they
// cannot be reordered freely. The system's own text, if given, is added in brackets.
QString OpenFailureWords(const QString& device, const QString& systemText) {
    QString path = device;
    // A bare name is taken to be below /dev: "ttyUSB0" becomes "/dev/ttyUSB0", while a full path
    // stays as it is.
    if (!path.startsWith(u'/')) path = QStringLiteral("/dev/") + path;
    const QByteArray native = path.toLocal8Bit();
    const QString system = systemText.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(systemText);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return QStringLiteral("the device %1 does not exist%2; check the adapter or cable, and the COM number's line in ports.set")
            .arg(path, system);
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1 is no serial device but %2%3; check the COM number's line in ports.set")
            .arg(path, S_ISREG(st.st_mode) ? QStringLiteral("a regular file") : KindWords(st.st_mode), system);
    if (!IsTerminal(native))
        return QStringLiteral("%1 is a device but no serial terminal%2; check the COM number's line in ports.set").arg(path, system);
    if (::access(native.constData(), R_OK | W_OK) != 0) {
        QString advice;
        // Three cases need different advice: not in the group at all, added but not logged in
        // again since, and in the group although the device belongs to another group or its mode
        // bars access.
        if (!InGroupDialout()) {
            advice = ListedInGroupDialout()
                         ? QStringLiteral("; you were added to the group dialout after this session began: log in again")
                         : QStringLiteral("; add yourself to the group dialout (sudo usermod -aG dialout $USER) and log in again");
        } else {
            const group* g = ::getgrgid(st.st_gid);
            // The mask drops the file type and leaves the permission bits, written as three octal
            // digits: 020640 is shown as 640.
            advice = QStringLiteral("; you are in the group dialout, but the device belongs to the group %1 with mode %2")
                         .arg(g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid))
                         .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
        }
        return QStringLiteral("no permission to open %1%2%3").arg(path, system, advice);
    }
    // Qt says "Permission error while locking" for a lock in the way: name
    // the lock instead.
    if (const auto lock = modbus::FindPortLock(path)) return LockWords(path, *lock);
    // What is left when the device exists, is a terminal, may be opened and has no lock file.
    return QStringLiteral("the device %1 is in use by another program%2").arg(path, system);
}

// An empty result means a regular file or a path that cannot be examined; callers must not take it
// as proof that the file exists.
QString NonRegularWords(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return KindWords(st.st_mode);
}

QString ReadFailureWords(const QString& path, const fileio::ReadResult& r) {
    using S = fileio::ReadResult::Status;
    switch (r.status) {
    case S::Ok: return {};
    case S::Missing: return QStringLiteral("no such file");
    case S::NotRegular: return QStringLiteral("it is %1, not a file").arg(NonRegularWords(path));
    case S::TooLarge: return QStringLiteral("it is too large");
    case S::Failed: break;
    }
    // The read result gives no system error, so the file is opened once more to get one.
    // O_NONBLOCK keeps this from hanging if a FIFO has taken the path meanwhile. If the open
    // succeeds now, only the general sentence is left.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SystemWords(errno);
    ::close(fd);
    return QStringLiteral("it could not be read");
}

}  // namespace cli
