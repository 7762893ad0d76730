// Replacing a file: nothing of the old file is lost when a step fails, links
// are followed, modes kept, and what must not be replaced is refused. Reads
// never wait on a FIFO or device.
#include "safefile.h"
#include "safefile_faults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using fileio::faults::Step;

// QFETCH and addColumn carry values through Qt's meta-type system, so Step has to be known there
// before it can be a column. The macro must stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Step)

namespace {

// The two texts differ in length as well as content, 8 bytes against 9, so a cut or mixed file
// matches neither.
const QByteArray kOld = "4,9600\r\n";
const QByteArray kNew = "3,38400\r\n";

// Opening with WriteOnly truncates an existing file in place and leaves its mode alone. A failed
// check here returns from this helper only: the failure is recorded, but the calling test goes on.
void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The marker keeps a file that cannot be opened apart from an empty one, and it shows up in the
// output of a failed comparison.
QByteArray Get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The directory's entries: a failed replace leaves no temporary file behind.
QStringList Entries(const QString& dir) {
    // Hidden brings in names that start with a dot, and System brings in FIFOs and broken links,
    // so a leftover of either sort is seen. Sorting by name lets two listings be compared
    // directly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t Mode(const QString& path) {
    // Zeroed first, so a failed stat() gives mode 0 rather than stray bits.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky.
    return st.st_mode & 07777;
}

// Runs the same replacement through either entry point, so one test body covers both: the bytes
// handed over whole, or a callback that writes the temporary file itself by its path.
bool Replace(bool viaFill, const QString& path, const QByteArray& bytes, QString* error) {
    if (!viaFill) return fileio::WriteFileSafely(path, bytes, error);
    return fileio::ReplaceFileSafely(
        path,
        [&bytes](const QString& temp, QString* why) {
            QFile f(temp);
            // QFile buffers, so write() can accept these few bytes on a full disk and the error
            // appears only in flush(). Without the flush it would surface in the destructor, where
            // nobody could report it.
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
                *why = f.errorString();
                return false;
            }
            return true;
        },
        error);
}

// What a file descriptor stands for now, read through /proc: the contents
// of a file, whatever mode it was opened in.
QByteArray ContentsOf(int fd) {
    // Opening the /proc entry of a regular file makes a new open file with its own offset, so
    // reading starts at byte 0 and leaves the position of fd untouched.
    QFile f(QStringLiteral("/proc/self/fd/%1").arg(fd));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

ino_t InodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// stat() follows links, so for a link this is the inode of the file it leads to.
ino_t InodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each data row, also after a failed one, so a fault still armed or a
    // watcher still set cannot reach the next test.
    void cleanup() {
        fileio::faults::Clear();
        fileio::faults::Watch({});
    }

    void failedStepKeepsOldFile_data();
    void failedStepKeepsOldFile();
    void stepsInOrder_data();
    void stepsInOrder();
    void fullFileSystem();
    void replaceTargets_data();
    void replaceTargets();
    void linkIsFollowed();
    void modeIsKept();
    void readRegularFile_data();
    void readRegularFile();
};

void TestSafeFile::failedStepKeepsOldFile_data() {
    QTest::addColumn<bool>("viaFill");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("err");
    // Each row expects two things in the message: this word for the step that failed, and the
    // system's text for err.
    QTest::addColumn<QString>("said");  // what the message names
    for (bool viaFill : {false, true}) {
        const char* how = viaFill ? "fill" : "bytes";
        QTest::addRow("%s: no temporary file", how) << viaFill << Step::Create << EACCES << "临时文件";
        QTest::addRow("%s: disk full on write", how) << viaFill << Step::Write << ENOSPC << "写入";
        QTest::addRow("%s: sync fails", how) << viaFill << Step::Sync << EIO << "磁盘";
        // close() can be the first call to report a delayed write error, so its failure counts as
        // contents not safely on disk, under the same word as a failed sync.
        QTest::addRow("%s: close fails", how) << viaFill << Step::Close << ENOSPC << "磁盘";
        QTest::addRow("%s: rename fails", how) << viaFill << Step::Rename << EXDEV << "替换";
    }
    // The writer of the file finds the disk full after writing part of it.
    QTest::addRow("fill: disk full while filling") << true << Step::Fill << ENOSPC << "写入";
}

void TestSafeFile::failedStepKeepsOldFile() {
    QFETCH(bool, viaFill);
    QFETCH(Step, step);
    QFETCH(int, err);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comm.set"));
    Put(path, kOld);
    ::chmod(QFile::encodeName(path).constData(), 0640);
    const QStringList before = Entries(dir.path());

    // The fault is armed once and not cleared before the second Replace below, which must succeed:
    // a fault hits one step only, and a failed replace leaves nothing behind that blocks the next.
    fileio::faults::FailNext(step, err);
    QString error;
    QVERIFY(!Replace(viaFill, path, kNew, &error));
    QCOMPARE(Get(path), kOld);
    // 0640 is not what the usual umask 022 gives a new file (0644), so an old file that was
    // recreated rather than left alone would show here.
    QCOMPARE(Mode(path), mode_t(0640));
    QCOMPARE(Entries(dir.path()), before);
    QVERIFY2(error.contains(said), qPrintable(error));
    // The reason has to be that of the step that failed, even though the temporary file is cleaned
    // up afterwards. strerror() answers in the locale's encoding, hence fromLocal8Bit.
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(err))), qPrintable(error));

    // The next replace goes through.
    QVERIFY(Replace(viaFill, path, kNew, &error));
    QCOMPARE(Get(path), kNew);
}

void TestSafeFile::stepsInOrder_data() {
    QTest::addColumn<bool>("viaFill");
    QTest::addColumn<QStringList>("steps");
    // The two rows differ in the second step only: the contents arrive by a write or by the
    // caller's fill.
    QTest::newRow("bytes") << false << QStringList{"create", "write", "sync", "close", "rename", "sync folder"};
    QTest::newRow("fill") << true << QStringList{"create", "fill", "sync", "close", "rename", "sync folder"};
}

// The new contents are on the disk before they take the old file's place:
// the temporary file is synced, holding all of them, while the target still
// holds the old ones; then it is renamed, and the folder synced after that.
void TestSafeFile::stepsInOrder() {
    QFETCH(bool, viaFill);
    QFETCH(QStringList, steps);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comm.set"));
    Put(path, kOld);
    // Taken before the replace, because the rename puts a different inode under the same path.
    const ino_t oldFile = InodeOf(path);

    static const QHash<Step, QString> names{{Step::Create, "create"}, {Step::Write, "write"}, {Step::Fill, "fill"},
                                            {Step::Sync, "sync"},     {Step::Close, "close"}, {Step::Rename, "rename"},
                                            {Step::SyncFolder, "sync folder"}};
    QStringList taken;
    // The starting values of these results are failing ones: if the watcher never sees a sync or a
    // folder sync, the checks below fail instead of passing unnoticed.
    QByteArray synced = "<not synced>", targetAtSync, targetAtFolderSync;
    bool syncedTheTarget = true, syncedTheFolder = false;
    fileio::faults::Watch([&](Step step, int fd) {
        taken << names.value(step);
        if (step == Step::Sync) {
            synced = ContentsOf(fd);
            // Syncing the wrong file is caught both ways: fd may be neither the old file nor
            // whatever path names now. Had the rename come too early, path would already lead to
            // the temporary file and the first comparison would be true.
            syncedTheTarget = InodeOf(fd) == InodeOf(path) || InodeOf(fd) == oldFile;
            targetAtSync = Get(path);
        }
        if (step == Step::SyncFolder) {
            syncedTheFolder = InodeOf(fd) == InodeOf(dir.path());
            targetAtFolderSync = Get(path);
        }
    });
    QString error;
    const bool replaced = Replace(viaFill, path, kNew, &error);
    // Removed before the checks, since a failing check returns at once and the callback holds
    // references to this function's locals.
    fileio::faults::Watch({});
    QVERIFY2(replaced, qPrintable(error));
    QCOMPARE(taken, steps);
    QCOMPARE(synced, kNew);
    QVERIFY(!syncedTheTarget);
    QCOMPARE(targetAtSync, kOld);
    QVERIFY(syncedTheFolder);
    QCOMPARE(targetAtFolderSync, kNew);
    QCOMPARE(Get(path), kNew);
}

// A real full file system: a tiny tmpfs filled to the last byte. Mounting
// needs CAP_SYS_ADMIN; without it the fault injection above (a write, and a
// fill, failing with ENOSPC) shows the same.
void TestSafeFile::fullFileSystem() {
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // The mount covers the temporary directory itself, so everything made below dir from here on
    // lies in the 64 KiB file system.
    if (::mount("km4706-test", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs to fill (needs CAP_SYS_ADMIN): %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    // Declared after dir, so it is destroyed first: the file system is detached before
    // QTemporaryDir removes the directory. As a destructor it also runs when a check returns
    // early.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};

    const QString path = dir.filePath(QStringLiteral("comm.set"));
    Put(path, kOld);
    {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        // Unbuffered, so each write() returns what the system really took. With a buffer the loops
        // could run past the point where the disk is full.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        // Byte by byte to the very end.
        while (filler.write("x", 1) == 1) {
        }
    }
    for (bool viaFill : {false, true}) {
        QString error;
        QVERIFY(!Replace(viaFill, path, kNew, &error));
        QCOMPARE(Get(path), kOld);
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(error));
        // The second pass meets the same full disk, so a temporary file left by either way of
        // writing would show as a third entry.
        QCOMPARE(Entries(dir.path()), (QStringList{QStringLiteral("comm.set"), QStringLiteral("filler")}));
    }
}

void TestSafeFile::replaceTargets_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");  // empty: replaced
    QTest::newRow("new file") << "none" << "";
    QTest::newRow("regular file") << "file" << "";
    // rename() needs write permission on the folder, not on the file, so a read-only file would be
    // replaced without complaint unless it is refused explicitly.
    QTest::newRow("read-only file") << "readonly" << "只读";
    QTest::newRow("directory") << "dir" << "目录";
    QTest::newRow("FIFO") << "fifo" << "FIFO";
    QTest::newRow("link to a FIFO") << "fifolink" << "FIFO";
    QTest::newRow("link to a device") << "devlink" << "设备";
}

void TestSafeFile::replaceTargets() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("3-7-14-5.xls"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == u"file" || kind == u"readonly") Put(path, kOld);
    // The mode changes only after Put, which could not open a 0444 file for writing as an ordinary
    // user.
    if (kind == u"readonly") ::chmod(native.constData(), 0444);
    if (kind == u"dir") QVERIFY(QDir().mkdir(path));
    if (kind == u"fifo") QCOMPARE(::mkfifo(native.constData(), 0644), 0);
    if (kind == u"fifolink") {
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
        QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
        QVERIFY(QFile::link(QStringLiteral("pipe"), path));
    }
    if (kind == u"devlink") QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    // lstat() looks at the entry itself, so a link swapped for a regular file shows as a new
    // inode. For "none" it fails and leaves zeros, which is harmless because only refused rows
    // compare them.
    struct stat before {};
    ::lstat(native.constData(), &before);

    for (bool viaFill : {false, true}) {
        QString error;
        const bool replaced = Replace(viaFill, path, kNew, &error);
        QString checkError;
        // The check on its own must reach the same verdict as the replace and, when it refuses,
        // give the same message. In the "none" row the file exists by now, made by the first pass.
        QCOMPARE(fileio::CheckReplaceable(path, &checkError), said.isEmpty());
        if (said.isEmpty()) {
            QVERIFY2(replaced, qPrintable(error));
            QCOMPARE(Get(path), kNew);
            continue;
        }
        QVERIFY(!replaced);
        QVERIFY2(error.contains(said), qPrintable(error));
        QCOMPARE(checkError, error);
        struct stat after {};
        ::lstat(native.constData(), &after);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        // Contents are read back for this kind only: opening a FIFO that has no writer would block
        // the test.
        if (kind == u"readonly") QCOMPARE(Get(path), kOld);
    }
}

void TestSafeFile::linkIsFollowed() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/3-7-14-5.xls"));
    const QString link = dir.filePath(QStringLiteral("3-7-14-5.xls"));
    Put(target, kOld);
    // A relative link is resolved from the folder that holds it, not from the working directory,
    // so this leads to target.
    QVERIFY(QFile::link(QStringLiteral("real/3-7-14-5.xls"), link));
    QString resolved;
    QVERIFY(fileio::CheckReplaceable(link, nullptr, &resolved));
    QCOMPARE(resolved, QFileInfo(target).absoluteFilePath());
    for (bool viaFill : {false, true}) {
        const QByteArray text = viaFill ? "through fill" : "through bytes";
        QVERIFY(Replace(viaFill, link, text, nullptr));
        // A rename onto the link's own path would have put a regular file in its place and left
        // target old.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(Get(target), text);
    }
    // A link to nothing yet: the file it names is made.
    const QString dangling = dir.filePath(QStringLiteral("later.xls"));
    QVERIFY(QFile::link(QStringLiteral("real/later.xls"), dangling));
    QVERIFY(Replace(false, dangling, kNew, nullptr));
    QVERIFY(QFileInfo(dangling).isSymLink());
    QCOMPARE(Get(dir.filePath(QStringLiteral("real/later.xls"))), kNew);
}

void TestSafeFile::modeIsKept() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ModSet.set"));
    // 0664 has a group write bit that umask 022 removes at creation, so the mode must be set
    // explicitly. 0200 cannot be read by an ordinary owner, so replacing must not depend on
    // reading the old file. All four let the owner write, which Put needs in the next round.
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0200)}) {
        Put(path, kOld);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
        QVERIFY(Replace(false, path, kNew, nullptr));
        QCOMPARE(Mode(path), mode);
        QVERIFY(Replace(true, path, kNew, nullptr));
        QCOMPARE(Mode(path), mode);
    }
    // A new file gets the mode the umask gives any new file.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const QString fresh = dir.filePath(QStringLiteral("fresh.set"));
    QVERIFY(Replace(false, fresh, kNew, nullptr));
    // With umask 022 this is 0666 & ~022 = 0644.
    QCOMPARE(Mode(fresh), mode_t(0666 & ~mask));
}

void TestSafeFile::readRegularFile_data() {
    QTest::addColumn<QString>("kind");
    // The status travels as an int, so the enum needs no meta-type declaration.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes");
    using S = fileio::ReadResult::Status;
    QTest::newRow("file") << "file" << int(S::Ok) << kOld;
    QTest::newRow("missing") << "none" << int(S::Missing) << QByteArray();
    // A plain blocking open for reading would wait here until some writer appeared, and the test
    // would hang.
    QTest::newRow("FIFO without a writer") << "fifo" << int(S::NotRegular) << QByteArray();
    QTest::newRow("directory") << "dir" << int(S::NotRegular) << QByteArray();
    // /dev/zero never ends, so reading until end of file would not return.
    QTest::newRow("link to /dev/zero") << "devlink" << int(S::NotRegular) << QByteArray();
    QTest::newRow("over the limit") << "big" << int(S::TooLarge) << QByteArray();
    QTest::newRow("over the limit, cut") << "bigcut" << int(S::Ok) << QByteArray(16, 'j');
}

void TestSafeFile::readRegularFile() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comm.set"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == u"file") Put(path, kOld);
    if (kind == u"fifo") QCOMPARE(::mkfifo(native.constData(), 0644), 0);
    if (kind == u"dir") QVERIFY(QDir().mkdir(path));
    if (kind == u"devlink") QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    if (kind.startsWith(u"big")) Put(path, QByteArray(4096, 'j'));
    // The limit is 16 bytes and the last argument allows cutting. kOld, at 8 bytes, fits. The 4096
    // bytes of "big" give TooLarge and no bytes, while "bigcut" gives Ok with the first 16.
    const fileio::ReadResult r = fileio::ReadRegularFile(path, 16, kind == u"bigcut");
    QCOMPARE(int(r.status), status);
    QCOMPARE(r.bytes, bytes);
    // An error text is present exactly when the read did not succeed, so a missing file has one
    // too.
    QCOMPARE(r.error.isEmpty(), r.ok());
}

// Supplies main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
