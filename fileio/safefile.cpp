/*
 * Reads regular files without waiting on them, and replaces files by way of a temporary one. Both
 * replace functions take the same path: Inspect() follows links and refuses what may not be
 * replaced, CreateTemp() makes an empty file beside the target, the contents are written and
 * synced, and Commit() renames the file into place. A failure before the rename removes the
 * temporary file and leaves the target alone. The lower steps report through errno, which must be
 * read or saved before another call changes it. The faults part lets tests fail or watch these
 * steps.
 */
#include "safefile.h"
#include "safefile_faults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {
namespace faults {
namespace {
// The step to fail, as a number, or -1 when no fault is pending.
std::atomic<int> pendingStep{-1};
std::atomic<int> pendingErrno{0};
}  // namespace

void FailNext(Step step, int err) {
    // The errno is stored before the step, so whoever finds the step pending also finds the errno
    // that belongs to it.
    pendingErrno = err;
    pendingStep = int(step);
}
void Clear() { pendingStep = -1; }

namespace {
std::mutex watchMutex;
Watcher watching;
std::atomic<bool> watched{false};
}  // namespace

void Watch(Watcher watcher) {
    const std::lock_guard lock(watchMutex);
    watched = bool(watcher);
    watching = std::move(watcher);
}

// Tells a watcher that `step` is taken now, on `fd`.
static void Note(Step step, int fd) {
    // Without a watcher a step costs one atomic read and no lock. The test under the lock below
    // covers a watcher that was removed in between.
    if (!watched) return;
    const std::lock_guard lock(watchMutex);
    // The watcher runs with the mutex held, so it must not call Watch() itself: the mutex is not
    // recursive.
    if (watching) watching(step, fd);
}

// True (with errno set) when a fault is pending for `step`; it is used up.
static bool Inject(Step step) {
    // The exchange clears the fault just when the step matches, and another step leaves it
    // pending. After FailNext(Step::Rename, EIO) a replace passes its create, write, sync and
    // close, and then fails in Commit().
    int expected = int(step);
    if (!pendingStep.compare_exchange_strong(expected, -1)) return false;
    errno = pendingErrno;
    return true;
}
}  // namespace faults

namespace {

using faults::Step;

std::atomic<MessageLanguage> language{MessageLanguage::Chinese};

// The message in the language chosen.
QString Say(const QString& chinese, const char* english) {
    // Both texts must carry the same place markers, since callers fill them with arg() without
    // knowing which one was chosen.
    return language.load() == MessageLanguage::English ? QString::fromLatin1(english) : chinese;
}

QString SystemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Callers rule out a regular file first; one passed in here would come out as "a special file".
QString KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return Say(QStringLiteral("目录"), "a folder");
    if (S_ISFIFO(mode)) return Say(QStringLiteral("命名管道(FIFO)"), "a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return Say(QStringLiteral("设备文件"), "a device");
    if (S_ISSOCK(mode)) return Say(QStringLiteral("套接字"), "a socket");
    return Say(QStringLiteral("特殊文件"), "a special file");
}

// Follows a chain of symbolic links to the path that is finally written;
// a dangling link gives the path it points to.
QString Resolve(const QString& path) {
    QString p = QFileInfo(path).absoluteFilePath();
    // The limit ends a ring of links (a to b to a). The path returned is then still a link, stat()
    // on it fails, and Inspect() refuses it.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo fi(p);
        if (!fi.isSymLink()) return p;
        const QString target = fi.symLinkTarget();
        if (target.isEmpty()) return p;
        // A relative target counts from the folder of the link: ../c found in /a/b becomes
        // /a/b/../c and, cleaned, /a/c.
        p = QDir::cleanPath(QFileInfo(target).isAbsolute() ? target : fi.absolutePath() + u'/' + target);
    }
    return p;
}

// Owns one descriptor and closes it on every way out of a function. It cannot be copied, because
// two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// Writes until nothing is left, as write() may take less than it was given: when 4 of 10 bytes are
// taken, the next call starts at byte 4 with 6 to go. On false, errno tells why. Empty contents
// make no call at all, so a pending Write fault is not used up by them.
bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        faults::Note(Step::Write, fd);
        if (faults::Inject(Step::Write)) return false;
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A write of nothing sets no errno, so one is set here for the caller's message.
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The temporary file's contents are on the disk before it is renamed: a
// crash after the rename then finds the new file whole, never empty.
bool SyncAndClose(int fd) {
    // The descriptor is closed whatever the result, so the caller must not close it again. errno
    // is kept across close(), which could replace the reason of the failed sync.
    faults::Note(Step::Sync, fd);
    if (faults::Inject(Step::Sync) || ::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    faults::Note(Step::Close, fd);
    if (faults::Inject(Step::Close)) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // The result of close() counts as well, because some file systems report a failed write no
    // earlier than here.
    return ::close(fd) == 0;
}

// What Inspect() found out about the place to be written. `st` has meaning just while `exists` is
// true.
struct Target {
    QString path;       // the file that is finally written (links followed)
    bool exists = false;
    struct stat st {};
};

bool Inspect(const QString& path, Target* t, QString* why) {
    // The links are followed before anything else, because rename() onto a link would replace the
    // link and leave its target unchanged.
    t->path = Resolve(path);
    if (::stat(Native(t->path).constData(), &t->st) != 0) {
        // A file that is not there yet is no failure: it will be created. Other errors, such as a
        // folder that may not be searched, refuse the path.
        if (errno == ENOENT) {
            t->exists = false;
            return true;
        }
        *why = Say(QStringLiteral("无法查看 %1：%2"), "cannot look at %1: %2").arg(QDir::toNativeSeparators(t->path), SystemText(errno));
        return false;
    }
    t->exists = true;
    if (!S_ISREG(t->st.st_mode)) {
        *why = Say(QStringLiteral("%1 是%2，不是普通文件"), "%1 is %2, not a regular file").arg(QDir::toNativeSeparators(t->path), KindOf(t->st.st_mode));
        return false;
    }
    // The mode bits count even for root, who may write anything.
    if ((t->st.st_mode & 0222) == 0 || ::access(Native(t->path).constData(), W_OK) != 0) {
        *why = Say(QStringLiteral("%1 是只读文件"), "%1 is read-only").arg(QDir::toNativeSeparators(t->path));
        return false;
    }
    return true;
}

// A new, empty file beside `target` with the target's mode (or the usual
// mode of a new file). Its name is in `tempPath`.
int CreateTemp(const Target& target, QString* tempPath, QString* why) {
    // The temporary file is put in the target's own folder because rename() cannot move a file
    // from one file system to another.
    const QFileInfo fi(target.path);
    const mode_t mode = target.exists ? (target.st.st_mode & 07777) : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempPath = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
                    QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        faults::Note(Step::Create, -1);
        if (faults::Inject(Step::Create)) break;
        // O_EXCL makes open() fail when the name is taken, even by a link, so nothing that exists
        // is overwritten. In that case another random name is tried; a different error ends the
        // loop, with errno left for the message.
        const int fd = ::open(Native(*tempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode | 0200);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        // The umask takes bits away at open(): a target of 0664 under umask 022 starts as 0644,
        // and fchmod() brings it back to 0664. The owner is set first, as changing it can clear
        // the set-user-ID bit.
        if (target.exists) {
            // Exactly the old mode and, where allowed, the old owner.
            if (::fchown(fd, target.st.st_uid, target.st.st_gid) != 0) { /* not ours to change: keep ours */ }
            ::fchmod(fd, mode);
        }
        return fd;
    }
    *why = Say(QStringLiteral("无法在 %1 中创建临时文件：%2"), "cannot make a temporary file in %1: %2").arg(QDir::toNativeSeparators(fi.absolutePath()), SystemText(errno));
    return -1;
}

// The rename is a change to the folder, so a crash could still undo it until the folder has been
// synced too. Nothing is reported back, as the new file is already in place.
void SyncDirectory(const QString& filePath) {
    const int d = ::open(Native(QFileInfo(filePath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    faults::Note(Step::SyncFolder, d);
    ::fsync(d);  // some file systems cannot sync a directory; the rename stands anyway
    ::close(d);
}

// Puts the complete temporary file in the target's place.
bool Commit(const Target& target, const QString& tempPath, QString* why) {
    // rename() swaps the name in one step, so another program opens either the old file or the new
    // one, whole. On false the temporary file is still there for the caller to remove.
    faults::Note(Step::Rename, -1);
    if (faults::Inject(Step::Rename) || std::rename(Native(tempPath).constData(), Native(target.path).constData()) != 0) {
        *why = Say(QStringLiteral("无法用新文件替换 %1：%2"), "cannot put the new file in the place of %1: %2").arg(QDir::toNativeSeparators(target.path), SystemText(errno));
        return false;
    }
    SyncDirectory(target.path);
    return true;
}

// Returns false so that a caller can report and leave in one statement; `error` may be null.
bool Fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

void SetMessageLanguage(MessageLanguage l) { language.store(l); }

ReadResult ReadRegularFile(const QString& path, qint64 maxBytes, bool truncate) {
    ReadResult r;
    // O_NONBLOCK: opening a FIFO with no writer, or a device, returns at once.
    Fd fd(::open(Native(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int e = errno;
        r.status = e == ENOENT ? ReadResult::Status::Missing : ReadResult::Status::Failed;
        r.error = e == ENOENT ? Say(QStringLiteral("文件不存在"), "no such file") : SystemText(e);
        return r;
    }
    struct stat st {};
    // The open descriptor is examined, not the path, so the file that is checked is the one that
    // is read. The status is Failed from the start, so this exit and the one after a failed read()
    // set just the text.
    if (::fstat(fd.get(), &st) != 0) {
        r.error = SystemText(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.status = ReadResult::Status::NotRegular;
        r.error = Say(QStringLiteral("它是%1，不是普通文件"), "it is %1, not a regular file").arg(KindOf(st.st_mode));
        return r;
    }
    if (st.st_size > maxBytes && !truncate) {
        r.status = ReadResult::Status::TooLarge;
        r.error = Say(QStringLiteral("文件太大（%1 字节，最多 %2 字节）"), "it is too large (%1 bytes, at most %2)").arg(qint64(st.st_size)).arg(maxBytes);
        return r;
    }
    // With a limit of 4096, a file of 5000 bytes gives TooLarge, or its first 4096 bytes when
    // `truncate` is set. What is appended after the fstat() is not read.
    const qint64 want = std::min<qint64>(st.st_size, maxBytes);
    QByteArray bytes(qsizetype(want), Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(want - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = SystemText(errno);
            return r;
        }
        if (n == 0) break;  // the file shrank meanwhile
        got += n;
    }
    // The buffer was not initialized, so the part that read() did not fill has to be cut off.
    bytes.truncate(qsizetype(got));
    r.status = ReadResult::Status::Ok;
    r.bytes = std::move(bytes);
    return r;
}

QString NonRegularKind(const QString& path) {
    struct stat st {};
    // Empty also when stat() fails for another reason, so an empty result does not prove that the
    // file can be read.
    if (::stat(Native(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return KindOf(st.st_mode);
}

bool CheckReplaceable(const QString& path, QString* error, QString* resolved) {
    Target t;
    QString why;
    // The answer holds for this moment; the replace functions inspect the path again themselves.
    if (!Inspect(path, &t, &why)) return Fail(error, why);
    if (resolved) *resolved = t.path;
    return true;
}

bool WriteFileSafely(const QString& path, const QByteArray& contents, QString* error) {
    Target target;
    QString why;
    if (!Inspect(path, &target, &why)) return Fail(error, why);
    QString tempPath;
    const int fd = CreateTemp(target, &tempPath, &why);
    if (fd < 0) return Fail(error, why);
    const QString shownTemp = QDir::toNativeSeparators(tempPath);
    // Used on each failure between creating the temporary file and renaming it, so that no
    // leftover stays beside the target.
    auto drop = [&](const QString& reason) {
        ::unlink(Native(tempPath).constData());
        return Fail(error, reason);
    };
    if (!WriteAll(fd, contents.constData(), contents.size())) {
        const int e = errno;
        ::close(fd);
        return drop(Say(QStringLiteral("写入临时文件 %1 失败：%2"), "writing the temporary file %1 failed: %2").arg(shownTemp, SystemText(e)));
    }
    // SyncAndClose() has closed the descriptor even when it fails, so just the name is left to
    // remove.
    if (!SyncAndClose(fd)) return drop(Say(QStringLiteral("临时文件 %1 未能写到磁盘上：%2"), "the temporary file %1 did not reach the disk: %2").arg(shownTemp, SystemText(errno)));
    if (!Commit(target, tempPath, &why)) return drop(why);
    return true;
}

bool ReplaceFileSafely(const QString& path, const FillFunction& fill, QString* error) {
    Target target;
    QString why;
    if (!Inspect(path, &target, &why)) return Fail(error, why);
    QString tempPath;
    // This creation reserves the name and gives the file its mode. The descriptor is closed at
    // once because `fill` opens the file by name and may put a different file there.
    const int created = CreateTemp(target, &tempPath, &why);
    if (created < 0) return Fail(error, why);
    ::close(created);
    const QString shownTemp = QDir::toNativeSeparators(tempPath);
    auto drop = [&](const QString& reason) {
        ::unlink(Native(tempPath).constData());
        return Fail(error, reason);
    };
    if (faults::Inject(Step::Write)) return drop(Say(QStringLiteral("写入临时文件 %1 失败：%2"), "writing the temporary file %1 failed: %2").arg(shownTemp, SystemText(errno)));
    faults::Note(Step::Fill, -1);
    bool filled = fill(tempPath, &why);
    // The fault is tried after a fill that succeeded, so the temporary file is complete on disk
    // when the failure is reported.
    if (filled && faults::Inject(Step::Fill)) {
        filled = false;
        why = SystemText(errno);
    }
    if (!filled) return drop(Say(QStringLiteral("写入临时文件 %1 失败：%2"), "writing the temporary file %1 failed: %2").arg(shownTemp, why));
    // The writer may have replaced the file under that name: set the mode
    // again on what is there now, then sync it.
    const int fd = ::open(Native(tempPath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // O_NOFOLLOW makes the open fail if the writer left a symbolic link under the name: the mode
    // change and the sync would reach the linked file, while the rename would move the link.
    if (fd < 0) return drop(Say(QStringLiteral("无法打开临时文件 %1：%2"), "cannot open the temporary file %1: %2").arg(shownTemp, SystemText(errno)));
    if (target.exists) {
        if (::fchown(fd, target.st.st_uid, target.st.st_gid) != 0) { /* not ours to change */ }
        ::fchmod(fd, target.st.st_mode & 07777);
    }
    if (!SyncAndClose(fd)) return drop(Say(QStringLiteral("临时文件 %1 未能写到磁盘上：%2"), "the temporary file %1 did not reach the disk: %2").arg(shownTemp, SystemText(errno)));
    if (!Commit(target, tempPath, &why)) return drop(why);
    return true;
}

}  // namespace fileio
