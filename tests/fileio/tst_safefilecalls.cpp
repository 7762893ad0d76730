// The checked save as the system sees it: this program puts its own fsync()
// and rename() in front of the C library's, so the calls the save makes are
// recorded with the path each one is made on, and then passed on.
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <unistd.h>

namespace {

struct Call {
    QString what;  // "fsync" or "rename"
    QString path;  // fsync: the file or folder synced; rename: the source
    QString to;    // rename: the target
};

bool recording = false;
QList<Call> calls;

QString PathOfFd(int fd) {
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

}  // namespace

extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
    if (recording) calls << Call{QStringLiteral("fsync"), PathOfFd(fd), {}};
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    using Real = int (*)(const char*, const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "rename"));
    if (recording) calls << Call{QStringLiteral("rename"), Canonical(QFile::decodeName(from)), QFile::decodeName(to)};
    return real(from, to);
}

class TestSafeFileCalls : public QObject {
    Q_OBJECT
private slots:
    void tempSyncedBeforeRename_data() {
        QTest::addColumn<bool>("viaFill");
        QTest::newRow("the whole contents") << false;
        QTest::newRow("a fill that writes the file itself") << true;
    }

    // The temporary file is synced before it is renamed over the target, and
    // the folder after the rename: a crash at any moment leaves the old file
    // or the whole new one, never an empty one.
    void tempSyncedBeforeRename() {
        QFETCH(bool, viaFill);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("comm.set"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("4,9600\r\n");
        }
        const QString folder = Canonical(dir.path());
        const QString target = Canonical(path);

        calls.clear();
        recording = true;
        QString error;
        const bool ok = viaFill ? fileio::ReplaceFileSafely(
                                      path,
                                      [](const QString& temp, QString*) {
                                          QFile f(temp);
                                          return f.open(QIODevice::WriteOnly) && f.write("3,38400\r\n") == 9;
                                      },
                                      &error)
                                : fileio::WriteFileSafely(path, "3,38400\r\n", &error);
        recording = false;
        QVERIFY2(ok, qPrintable(error));

        // The one rename: a temporary file beside the target, over the target.
        qsizetype renameAt = -1;
        for (qsizetype i = 0; i < calls.size(); ++i)
            if (calls[i].what == u"rename") {
                QCOMPARE(renameAt, qsizetype(-1));
                renameAt = i;
            }
        QVERIFY(renameAt >= 0);
        const Call rename = calls[renameAt];
        QCOMPARE(Canonical(rename.to), target);
        QVERIFY(rename.path != target);
        QCOMPARE(QFileInfo(rename.path).absolutePath(), folder);

        // Before it, that temporary file itself was synced ...
        bool tempSynced = false;
        for (qsizetype i = 0; i < renameAt; ++i)
            tempSynced = tempSynced || (calls[i].what == u"fsync" && calls[i].path == rename.path);
        QVERIFY2(tempSynced, "the temporary file was not synced before the rename");
        // ... and after it, the folder that holds the new name.
        bool folderSynced = false;
        for (qsizetype i = renameAt + 1; i < calls.size(); ++i)
            folderSynced = folderSynced || (calls[i].what == u"fsync" && calls[i].path == folder);
        QVERIFY2(folderSynced, "the folder was not synced after the rename");

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("3,38400\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestSafeFileCalls)
#include "tst_safefilecalls.moc"
