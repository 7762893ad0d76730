// The window and its files: a save that cannot reach the disk says so and
// leaves the old file, settings files that are no regular files are
// reported instead of waited on, ports.set with any line ends, and the
// port message for a device that is no serial port.
#include "portresolver.h"
#include "safefile_faults.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

using fileio::faults::Step;
using testsupport::ReadFile;
using testsupport::Window;

// Lets Step serve as a QTest column type. The macro specialises a Qt template, so it has to stand
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Step)

namespace {

// Puts a FIFO, a directory or a link to a device where `name` belongs.
void PlaceNonRegular(const QString& dir, const QString& name, const QString& kind) {
    // A QVERIFY or QCOMPARE that fails in here returns from this helper only; the calling test
    // runs on with the failure recorded.
    const QString path = QDir(dir).filePath(name);
    // mkfifo, mkdir and link all fail when the name is taken, so a file already there goes first.
    // The result is ignored because the name may be free, which is no error.
    QFile::remove(path);
    // Opening a FIFO for reading normally blocks until a writer opens it, and no writer comes
    // here, so a plain open would hang the test.
    if (kind == u"fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    if (kind == u"dir") QVERIFY(QDir().mkdir(path));
    if (kind == u"device") QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
}

}  // namespace

// Each test builds its own Window and works on the files in that window's folder. The injected
// faults do not belong to a window, so they are cleared between tests.
class TstFileSafety : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this after every test function and every data row, failed ones too, so a fault
    // that was armed but not used up cannot hit the next row.
    void cleanup() { fileio::faults::Clear(); }

    // `err` is the errno the fault reports at that step; the test then looks for its strerror text
    // in the message detail.
    void saveThatFailsKeepsCommSet_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("err");
        QTest::newRow("disk full") << Step::Write << ENOSPC;
        QTest::newRow("sync fails") << Step::Sync << EIO;
        QTest::newRow("rename fails") << Step::Rename << EACCES;
    }
    void saveThatFailsKeepsCommSet() {
        QFETCH(Step, step);
        QFETCH(int, err);
        Window w;
        QVERIFY(w.load());
        w.ctl<QComboBox>(QStringLiteral("Combo1"))->setCurrentIndex(2);
        w.ctl<QComboBox>(QStringLiteral("Combo2"))->setCurrentIndex(2);
        // Armed after load() and right before the click, so that it is the save that meets the
        // fault and not start-up.
        fileio::faults::FailNext(step, err);
        w.click(QStringLiteral("cmdCom"));
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("comm.set")), QByteArray("4,9600\r\n"));
        QCOMPARE(w.messenger.messages.size(), 1);
        QVERIFY(!w.messenger.texts().contains(QStringLiteral("Save successfully")));
        QVERIFY(w.messenger.messages[0].text.contains(QStringLiteral("comm.set")));
        // strerror answers in the encoding of the locale, hence fromLocal8Bit. For comm.set the
        // reason is in the detail; for ModSet.set it is in the message text itself.
        QVERIFY2(w.messenger.messages[0].detail.contains(QString::fromLocal8Bit(std::strerror(err))),
                 qPrintable(w.messenger.messages[0].detail));
    }

    // The same on a real full disk: the program's directory on a tiny tmpfs
    // filled to the last byte. Mounting needs CAP_SYS_ADMIN; without it the
    // injected faults above show the same.
    void saveOnAFullDisk() {
        // The window comes first because its folder is the mount point. What its constructor put
        // there is hidden by the mount, so the settings files are written again below.
        Window w;
        const QByteArray at = QFile::encodeName(w.dir.path());
        if (::mount("km4706-test", at.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs to fill (needs CAP_SYS_ADMIN): %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        // A failing QVERIFY returns early, and the destructor still unmounts. Declared after `w`,
        // it runs before `w` is destroyed, so the folder is no mount point when the window goes.
        // MNT_DETACH lets the unmount succeed even while something in the folder is open.
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{at};
        // Both files have to be written before the filler, which leaves no room for them.
        testsupport::WriteFile(w.dir.path(), QStringLiteral("comm.set"), QStringLiteral("4,9600"));
        testsupport::WriteFile(w.dir.path(), QStringLiteral("ModSet.set"), QStringLiteral("3,2,1"));
        {
            QFile filler(QDir(w.dir.path()).filePath(QStringLiteral("filler")));
            // Unbuffered, so that each write reaches the file system and its result shows whether
            // the byte fitted; a buffered write would report success first and fail later. The
            // block closes the file before the window loads.
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write("x", 1) == 1) {
            }
        }
        // Start-up itself has to succeed with no byte free.
        QVERIFY(w.load());
        w.ctl<QComboBox>(QStringLiteral("Combo2"))->setCurrentIndex(2);
        w.click(QStringLiteral("cmdCom"));
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("comm.set")), QByteArray("4,9600\r\n"));
        QCOMPARE(w.messenger.messages.size(), 1);
        QVERIFY(w.messenger.messages[0].detail.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
        w.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("ModSet.set")), QByteArray("3,2,1\r\n"));
        // The messages add up over both saves: one from cmdCom, a second from cmdSaveSet.
        QCOMPARE(w.messenger.messages.size(), 2);
        QVERIFY(!w.messenger.texts().contains(QStringLiteral("Save successfully")));
        QVERIFY(!w.messenger.texts().contains(QStringLiteral("设备初始设置保存成功")));
    }

    // The third field of ModSet.set is the station address. Typing 9 would turn "5,2,7" into
    // "5,2,9"; as the write fails, the file keeps 7 and so does txtStationID, so the window does
    // not go on with an address that was not saved.
    void saveThatFailsKeepsModSet() {
        Window w(QStringLiteral("4,9600"), QStringLiteral("5,2,7"));
        QVERIFY(w.load());
        w.ctl<QLineEdit>(QStringLiteral("txtDoADDress"))->setText(QStringLiteral("9"));
        fileio::faults::FailNext(Step::Write, ENOSPC);
        w.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("ModSet.set")), QByteArray("5,2,7\r\n"));
        QCOMPARE(w.messenger.messages.size(), 1);
        QVERIFY(w.messenger.messages[0].text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
        QVERIFY(!w.messenger.texts().contains(QStringLiteral("设备初始设置保存成功")));
        QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtStationID"))->text(), QStringLiteral("7"));
    }

    // Calls RegisterComPort directly, without loading the window. The old content is read after
    // mapPort and before the fault is armed, which gives the exact bytes to compare with.
    void portsSetThatCannotBeWrittenIsKept() {
        Window w;
        w.mapPort(4, QStringLiteral("/dev/ttyUSB0"));
        const QByteArray before = ReadFile(w.dir.path(), QStringLiteral("ports.set"));
        fileio::faults::FailNext(Step::Write, ENOSPC);
        QString error;
        QVERIFY(!modbus::RegisterComPort(w.dir.path(), 5, QStringLiteral("/dev/ttyUSB1"), &error));
        QVERIFY(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("ports.set")), before);
    }

    // Start-up reports them as it reports a malformed file, and returns.
    void nonRegularSettingsFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        for (const char* name : {"comm.set", "ModSet.set"}) {
            QTest::addRow("%s as a FIFO", name) << name << "fifo" << "FIFO";
            QTest::addRow("%s as a directory", name) << name << "dir" << "目录";
            QTest::addRow("%s as /dev/null", name) << name << "device" << "设备";
        }
    }
    // Unlike a bad ports.set or link.set, this makes load() fail. The one message has to name the
    // file, say what kind of thing it is and give an example of proper content, and the port stays
    // closed.
    void nonRegularSettingsFiles() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, said);
        Window w;
        PlaceNonRegular(w.dir.path(), name, kind);
        QVERIFY(!w.load());
        QCOMPARE(w.messenger.messages.size(), 1);
        const QString text = w.messenger.messages[0].text;
        QVERIFY2(text.contains(name) && text.contains(said) && text.contains(QStringLiteral("例如")), qPrintable(text));
        QVERIFY(!w.fake->isOpen());
    }

    // ports.set in its place is passed over like a line that is no "n,path".
    void nonRegularPortsSet_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("directory") << "dir";
        QTest::newRow("/dev/null") << "device";
    }
    void nonRegularPortsSet() {
        QFETCH(QString, kind);
        Window w;
        PlaceNonRegular(w.dir.path(), QStringLiteral("ports.set"), kind);
        QVERIFY(w.load());
        // With no usable mapping the port number falls back to the built-in name, counted from
        // zero: COM 4 becomes /dev/ttyS3.
        QCOMPARE(w.fake->portName(), QStringLiteral("/dev/ttyS3"));
        QVERIFY(w.messenger.messages.isEmpty());
    }

    // link.set is optional: one that is no regular file means the defaults
    // and a note, as a damaged one does, and start-up goes on.
    void nonRegularLinkSet_data() { nonRegularPortsSet_data(); }
    // Shares the three kinds with the ports.set test. The note goes to the status bar and no box
    // is shown.
    void nonRegularLinkSet() {
        QFETCH(QString, kind);
        Window w;
        PlaceNonRegular(w.dir.path(), QStringLiteral("link.set"), kind);
        QVERIFY(w.load());
        QVERIFY(w.messenger.messages.isEmpty());
        QVERIFY2(w.w->statusBar()->currentMessage().contains(QStringLiteral("link.set")),
                 qPrintable(w.w->statusBar()->currentMessage()));
    }

    // A link.set that must not be replaced stays. 保存设置 still saves
    // ModSet.set with its success message, and the outcome line says why
    // link.set was not written.
    void readOnlyLinkSetIsKept() {
        Window w;
        QVERIFY(w.load());
        const QString path = QDir(w.dir.path()).filePath(QStringLiteral("link.set"));
        // Written after load(), so the window still holds the defaults: off, 1000 ms, 2 retries. A
        // save that went through would leave "0,1000,2" here and not "1,500,1".
        testsupport::WriteFile(w.dir.path(), QStringLiteral("link.set"), QStringLiteral("1,500,1"));
        // Replacing a file by rename depends on the folder's permissions, not the file's, so mode
        // 0444 alone would not stop such a save; the program has to respect it.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        w.ctl<QLineEdit>(QStringLiteral("txtDoADDress"))->setText(QStringLiteral("9"));
        w.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("link.set")), QByteArray("1,500,1\r\n"));
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("ModSet.set")), QByteArray("3,2,9\r\n"));
        QCOMPARE(w.messenger.texts(), QStringList{QStringLiteral("设备初始设置保存成功")});
        const QString line = w.ctl<QLabel>(QStringLiteral("lblOutcome"))->text();
        QVERIFY2(line.contains(QStringLiteral("link.set")) && line.contains(QStringLiteral("只读")), qPrintable(line));
    }

    // The file is one line of 4096 characters. The message may quote only its beginning, ended by
    // "…", and has to stay under 400 characters in all.
    void junkIsQuotedShort() {
        Window w(QString(), QStringLiteral("3,2,1"));
        QFile f(QDir(w.dir.path()).filePath(QStringLiteral("comm.set")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written as raw bytes because testsupport::WriteFile adds a line end.
        f.write(QByteArray(4096, 'J'));
        f.close();
        QVERIFY(!w.load());
        QCOMPARE(w.messenger.messages.size(), 1);
        const QString text = w.messenger.messages[0].text;
        QVERIFY(text.contains(QStringLiteral("JJJJJJJJ…")));
        QVERIFY2(text.size() < 400, qPrintable(QString::number(text.size())));
    }

    void portsSetLineEnds_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("CR LF") << QByteArray("4,/dev/ttyUSB0\r\n5,/dev/ttyUSB1\r\n");
        QTest::newRow("LF") << QByteArray("4,/dev/ttyUSB0\n5,/dev/ttyUSB1\n");
        // A reader that splits at LF only would take this as a single line and lose port 5.
        QTest::newRow("CR") << QByteArray("4,/dev/ttyUSB0\r5,/dev/ttyUSB1\r");
        QTest::newRow("mixed, no last end") << QByteArray("4,/dev/ttyUSB0\r5,/dev/ttyUSB1");
    }
    // comm.set names port 5, so the window depends on the second line being found, while the
    // direct call for port 4 checks the first.
    void portsSetLineEnds() {
        QFETCH(QByteArray, contents);
        Window w(QStringLiteral("5,9600"));
        QFile f(QDir(w.dir.path()).filePath(QStringLiteral("ports.set")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
        f.close();
        QCOMPARE(modbus::ResolveComPort(4, w.dir.path()), QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(w.load());
        QCOMPARE(w.fake->portName(), QStringLiteral("/dev/ttyUSB1"));
        // Adding a port rewrites every line with CR LF and keeps the others.
        QVERIFY(modbus::RegisterComPort(w.dir.path(), 6, QStringLiteral("/dev/ttyACM0")));
        // In the row without a last line end, the new entry must not run on from the path of port
        // 5.
        QCOMPARE(ReadFile(w.dir.path(), QStringLiteral("ports.set")),
                 QByteArray("4,/dev/ttyUSB0\r\n5,/dev/ttyUSB1\r\n6,/dev/ttyACM0\r\n"));
    }

    // The headline stays; the detail says what the device really is.
    void deviceThatIsNoSerialPort_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("/dev/null") << "null" << "不是串口设备";
        QTest::newRow("plain file") << "file" << "普通文件";
        QTest::newRow("directory") << "dir" << "目录";
    }
    // Runs on the real port class, so the device is actually examined. load() still succeeds: a
    // port that cannot be opened is reported, but does not stop start-up as a bad comm.set does.
    void deviceThatIsNoSerialPort() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        Window w(QStringLiteral("4,9600"), QStringLiteral("3,2,1"), true);
        QString device = QStringLiteral("/dev/null");
        if (kind != u"null") {
            device = QDir(w.dir.path()).filePath(QStringLiteral("not-a-port"));
            if (kind == u"file") testsupport::WriteFile(w.dir.path(), QStringLiteral("not-a-port"), QStringLiteral("x"));
            else QVERIFY(QDir().mkdir(device));
        }
        w.mapPort(4, device);
        QVERIFY(w.load());
        QVERIFY(!w.port->isOpen());
        QCOMPARE(w.messenger.messages.size(), 1);
        QCOMPARE(w.messenger.messages[0].text, QStringLiteral("Selected serial port has been used by other devices!"));
        const QString detail = w.messenger.messages[0].detail;
        QVERIFY2(detail.contains(device) && detail.contains(QStringLiteral("不是串口设备")) && detail.contains(said),
                 qPrintable(detail));
        // "占用" means in use; the headline says so, but the detail must not, since nothing else
        // holds this device.
        QVERIFY(!detail.contains(QStringLiteral("占用")));
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output is included after it.
QTEST_MAIN(TstFileSafety)
#include "tst_filesafety.moc"
