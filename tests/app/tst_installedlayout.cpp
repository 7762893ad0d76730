// The main window in the installed layout: its settings in the per-user
// configuration folder, its downloads and exports in the per-user data
// folder, nothing beside the program.
#include "bigtextbox.h"
#include "filelocations.h"
#include "frmmain.h"
#include "portresolver.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using testsupport::FakeSerialIO;
using testsupport::ReadFile;
using testsupport::RecordingMessenger;

namespace {

// A window whose program folder is /usr/bin-like: the per-user folders
// are under a fresh home of its own.
struct InstalledWindow {
    // An empty argument means that the file is absent, not that it is empty: nothing is written
    // for it and this constructor does not create its folder. The window is only built here. Each
    // test calls Load() itself, which leaves it room to place more files first.
    explicit InstalledWindow(const QString& commSet = {}, const QString& modSet = {}) {
        // Both variables are set before the locations are worked out and before the window exists,
        // so that nothing resolves to the real user's folders. They belong to the whole process
        // and stay set until the next InstalledWindow replaces them.
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/share")).toLocal8Bit());
        files = settings::InstalledLocations(home.path() + QStringLiteral("/bin"));
        if (!commSet.isEmpty()) testsupport::WriteFile(mkdir(files.settingsDir), QStringLiteral("comm.set"), commSet);
        if (!modSet.isEmpty()) testsupport::WriteFile(mkdir(files.settingsDir), QStringLiteral("ModSet.set"), modSet);
        // The folder has to exist even where it should stay empty: programFolderSettings() writes
        // into it, and a listing of a missing folder would be empty as well.
        QDir().mkpath(files.programDir);
        deps.programDir = files.programDir;
        deps.files = files;
        // The window gets plain pointers to members of this struct, so fake and messenger must
        // outlive it.
        deps.port = &fake;
        deps.messenger = &messenger;
        // The fixed clock makes export names predictable: 7 March, 14:05:30 gives 3-7-14-5.xls,
        // without the seconds.
        deps.now = [] { return QDateTime(QDate(2019, 3, 7), QTime(14, 5, 30)); };
        w = std::make_unique<app::frmMain>(deps);
    }
    // The program ends and starts again on the same folders.
    void restart() {
        // Assigning the new window directly would build it while the old one still lived, with
        // both on the same port and messenger. The explicit reset keeps them apart, as two runs of
        // a program would be.
        w.reset();
        // The messenger outlives the window, so messages of the first run would otherwise count in
        // checks on the second. The fake port is not reset.
        messenger.messages.clear();
        w = std::make_unique<app::frmMain>(deps);
    }
    // Returns its argument so that the call can stand inside WriteFile(). A folder that exists
    // already is fine.
    static QString mkdir(const QString& d) {
        QDir().mkpath(d);
        return d;
    }
    template <class T>
    T* ctl(const QString& name) const {
        // findChild() gives null when no child has both this name and this type. The callers use
        // the result at once, so the name must be that of an existing control.
        return w->findChild<T*>(name);
    }
    void click(const QString& name) { ctl<QAbstractButton>(name)->click(); }
    // Hidden entries are included, so a dot file left beside the program counts too.
    QStringList besideTheProgram() const {
        return QDir(files.programDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Members are destroyed in reverse order: the window, declared last, goes first, then the
    // messenger and port it points to, and the temporary home at the very end.
    QTemporaryDir home;
    settings::FileLocations files;
    app::Deps deps;
    FakeSerialIO fake;
    RecordingMessenger messenger;
    std::unique_ptr<app::frmMain> w;
};

}  // namespace

class TestInstalledLayout : public QObject {
    Q_OBJECT
private slots:
    // Missing settings files are written with the defaults at the first
    // start; a malformed one is reported and the program ends, as beside the
    // program.
    void start_data() {
        QTest::addColumn<QString>("comm");
        QTest::addColumn<QString>("mod");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QByteArray>("commAfter");
        QTest::addColumn<QByteArray>("modAfter");
        // Compared only in rows that load; the others leave it empty.
        QTest::addColumn<QString>("device");  // the port's device after start-up
        // The default port 4 is expected as /dev/ttyS3: the device number is one below the port
        // number.
        QTest::newRow("first start") << "" << "" << true << QByteArray("4,9600\r\n") << QByteArray("3,2,1\r\n")
                                     << "/dev/ttyS3";
        QTest::newRow("own settings") << "3,19200" << "5,2,7" << true << QByteArray("3,19200\r\n")
                                      << QByteArray("5,2,7\r\n") << "/dev/ttyS2";
        // The malformed file must stay as it was, while the missing ModSet.set still gets its
        // defaults although the start fails.
        QTest::newRow("malformed comm.set") << "COM4,9600" << "" << false << QByteArray("COM4,9600\r\n")
                                            << QByteArray("3,2,1\r\n") << "";
        // Two fields where three are needed. Here comm.set is the file that gets its defaults.
        QTest::newRow("malformed ModSet.set") << "" << "3,2" << false << QByteArray("4,9600\r\n")
                                              << QByteArray("3,2\r\n") << "";
    }
    void start() {
        QFETCH(QString, comm);
        QFETCH(QString, mod);
        QFETCH(bool, loads);
        QFETCH(QByteArray, commAfter);
        QFETCH(QByteArray, modAfter);
        QFETCH(QString, device);
        InstalledWindow w(comm, mod);
        QCOMPARE(w.w->Load(), loads);
        QCOMPARE(ReadFile(w.files.settingsDir, QStringLiteral("comm.set")), commAfter);
        QCOMPARE(ReadFile(w.files.settingsDir, QStringLiteral("ModSet.set")), modAfter);
        // Checked before the branch, so a failed start must leave the program folder empty too.
        QCOMPARE(w.besideTheProgram(), QStringList());
        if (loads) {
            QVERIFY(w.messenger.messages.isEmpty());
            QVERIFY(w.fake.isOpen());
            QCOMPARE(w.fake.portName(), device);
        } else {
            QCOMPARE(w.messenger.messages.size(), 1);
            // The row is recognised by its text: "COM4,9600" starts with COM, so comm.set is to
            // blame, otherwise ModSet.set. A new failing row must fit this rule or extend it.
            const QString named = QString::fromLatin1(comm.startsWith(QLatin1String("COM")) ? "comm.set" : "ModSet.set");
            QVERIFY2(w.messenger.messages[0].text.contains(QDir::toNativeSeparators(QDir(w.files.settingsDir).filePath(named))),
                     qPrintable(w.messenger.messages[0].text));
            QVERIFY(!w.fake.isOpen());
        }
    }

    // Every file the window writes or reads goes to its per-user folder.
    void filesLiveInThePerUserFolders() {
        InstalledWindow w;
        QVERIFY(w.w->Load());
        // ports.set is read from the settings folder.
        QVERIFY(modbus::RegisterComPort(w.files.settingsDir, 7, QStringLiteral("/dev/ttyUSB3")));
        w.ctl<QComboBox>(QStringLiteral("Combo1"))->setCurrentIndex(6);
        // The index counts from 0, so 6 selects port 7, the one registered above.
        w.w->selectPort(6);
        QCOMPARE(w.fake.portName(), QStringLiteral("/dev/ttyUSB3"));
        // "保存" and "保存设置".
        w.ctl<QComboBox>(QStringLiteral("Combo2"))->setCurrentIndex(1);
        // Saves port 7 with the second rate of Combo2, hence the "7,19200" expected below.
        w.click(QStringLiteral("cmdCom"));
        // The address is the third field of ModSet.set, so the default 3,2,1 becomes 3,2,9.
        w.ctl<QLineEdit>(QStringLiteral("txtDoADDress"))->setText(QStringLiteral("9"));
        w.click(QStringLiteral("cmdSaveSet"));
        // "单页" with no reply appends an empty entry to page.txt; "单条"
        // appends its snapshot to data.txt (and its read to page.txt).
        w.ctl<QLineEdit>(QStringLiteral("txtRecord"))->setText(QStringLiteral("10"));
        w.click(QStringLiteral("Command2"));
        w.click(QStringLiteral("cmdReadOneRec"));
        // "处理并导出EXCEL" and "导出CSV" into data/ of the data folder.
        w.ctl<records::BigTextBox>(QStringLiteral("txtReceive"))
            ->setText(QStringLiteral("5B 5D 19 03 07 14 05 00 09 29 5B 5D 19 03 07 14 06 00 09 2A FF FF"));
        w.click(QStringLiteral("cmdDoWithData"));
        w.click(QStringLiteral("cmdExportCsv"));

        QCOMPARE(ReadFile(w.files.settingsDir, QStringLiteral("comm.set")), QByteArray("7,19200\r\n"));
        QCOMPARE(ReadFile(w.files.settingsDir, QStringLiteral("ModSet.set")), QByteArray("3,2,9\r\n"));
        QVERIFY(!ReadFile(w.files.settingsDir, QStringLiteral("link.set")).isEmpty());
        // Only the start is compared, because cmdReadOneRec appends its own read after the empty
        // entry.
        QVERIFY(ReadFile(w.files.dataDir, QStringLiteral("page.txt")).startsWith("\"\"\r\n"));
        QVERIFY(!ReadFile(w.files.dataDir, QStringLiteral("data.txt")).isEmpty());
        const QString exported = QDir(w.files.dataDir).filePath(QStringLiteral("data/3-7-14-5.xls"));
        QVERIFY(QFileInfo(exported).size() > 0);
        // The list must hold this exact message as one element; the other clicks may add messages
        // of their own.
        QVERIFY2(w.messenger.texts().contains(QStringLiteral("EXCEL数据表已成功生成，文件所在位置为") + QDir::toNativeSeparators(exported)),
                 qPrintable(w.messenger.texts().join(u'\n')));
        QVERIFY(QFileInfo(QDir(w.files.dataDir).filePath(QStringLiteral("data/3-7-14-5.csv"))).size() > 0);
        QCOMPARE(w.besideTheProgram(), QStringList());
        // The reverse check: downloads and exports must not land among the settings.
        for (const char* name : {"page.txt", "data.txt", "data"})
            QVERIFY2(!QFileInfo::exists(QDir(w.files.settingsDir).filePath(QLatin1String(name))), name);
    }

    void busyMarkerInTheDataFolder() {
        InstalledWindow w;
        QVERIFY(w.w->Load());
        testsupport::WriteFile(w.files.dataDir, QStringLiteral("excel.bz"), QString());
        w.ctl<records::BigTextBox>(QStringLiteral("txtReceive"))->setText(QStringLiteral("5B 5D 19 03 07 14 05 00 09 29"));
        w.click(QStringLiteral("cmdDoWithData"));
        // Comparing the whole list also rules out a success message beside the refusal.
        QCOMPARE(w.messenger.texts(), QStringList{QStringLiteral("EXCEL已打开")});
        QVERIFY(!QFileInfo::exists(QDir(w.files.dataDir).filePath(QStringLiteral("data/3-7-14-5.xls"))));
    }

    // A read-only program folder set up with comm.set and ModSet.set of its
    // own: they are what the window starts with, until the operator saves
    // them; each save writes the per-user copy, used from then on. The
    // frame "串口设置" names the files in use.
    void programFolderSettings() {
        // The window is built before the two files below are written, which works because they are
        // needed only when Load() runs.
        InstalledWindow w;
        testsupport::WriteFile(w.files.programDir, QStringLiteral("comm.set"), QStringLiteral("4,19200"));
        testsupport::WriteFile(w.files.programDir, QStringLiteral("ModSet.set"), QStringLiteral("5,2,7"));
        const QString program = w.files.programDir;
        // Without write permission no entry can be created in the folder, so this must come after
        // the two files are in place.
        QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0555), 0);
        // Restores the permission on every way out, including the early return of a failed check.
        // It is declared after w and so runs before the temporary home is removed, which needs a
        // writable folder.
        struct Writable {
            QString dir;
            ~Writable() { ::chmod(QFile::encodeName(dir).constData(), 0755); }
        } writable{program};
        const QString programComm = QDir::toNativeSeparators(QDir(program).filePath(QStringLiteral("comm.set")));
        const QString programMod = QDir::toNativeSeparators(QDir(program).filePath(QStringLiteral("ModSet.set")));
        const QString userComm = QDir::toNativeSeparators(QDir(w.files.settingsDir).filePath(QStringLiteral("comm.set")));
        const QString userMod = QDir::toNativeSeparators(QDir(w.files.settingsDir).filePath(QStringLiteral("ModSet.set")));
        // Looks the frame up at each call, so it also works on the new window after restart().
        auto tip = [&w] { return w.ctl<QGroupBox>(QStringLiteral("FrameSerial"))->toolTip(); };
        // "使用中的 comm.set：<path>" names the file read.
        auto inUse = [&tip](const QString& path) { return tip().contains(QStringLiteral("：") + path); };

        QVERIFY(w.w->Load());
        QVERIFY(w.messenger.messages.isEmpty());
        QCOMPARE(w.fake.portName(), QStringLiteral("/dev/ttyS3"));
        QCOMPARE(w.fake.baudRate(), 19200);
        QCOMPARE(w.ctl<QComboBox>(QStringLiteral("Combo2"))->currentText(), QStringLiteral("19200"));
        // Third field of 5,2,7; the label below follows from the first field, type 5.
        QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtStationID"))->text(), QStringLiteral("7"));
        QCOMPARE(w.ctl<QLabel>(QStringLiteral("lblValue(0)"))->text(), QStringLiteral("电 压 值"));
        QVERIFY2(inUse(programComm) && inUse(programMod), qPrintable(tip()));
        // Starting from the program's files must not copy them to the user's folder; only a save
        // does.
        QCOMPARE(ReadFile(w.files.settingsDir, QStringLiteral("comm.set")), QByteArray());
        QCOMPARE(ReadFile(w.files.settingsDir, QStringLiteral("ModSet.set")), QByteArray());

        // 保存: the per-user comm.set.
        w.ctl<QComboBox>(QStringLiteral("Combo2"))->setCurrentIndex(2);
        w.click(QStringLiteral("cmdCom"));
        QCOMPARE(w.messenger.texts(), QStringList{QStringLiteral("Save successfully")});
        QCOMPARE(ReadFile(w.files.settingsDir, QStringLiteral("comm.set")), QByteArray("4,38400\r\n"));
        // The two files switch over separately: after this save only comm.set is the user's own.
        QVERIFY2(inUse(userComm) && inUse(programMod), qPrintable(tip()));
        // 保存设置: the per-user ModSet.set.
        w.click(QStringLiteral("cmdSaveSet"));
        // No box was edited, and the save is expected to write 3,2,1 rather than the 5,2,7 loaded
        // at start-up. That is why the address is 1 after the restart.
        QCOMPARE(ReadFile(w.files.settingsDir, QStringLiteral("ModSet.set")), QByteArray("3,2,1\r\n"));
        QVERIFY2(inUse(userComm) && inUse(userMod), qPrintable(tip()));
        QCOMPARE(ReadFile(program, QStringLiteral("comm.set")), QByteArray("4,19200\r\n"));
        QCOMPARE(ReadFile(program, QStringLiteral("ModSet.set")), QByteArray("5,2,7\r\n"));

        // The next start uses the saved copies.
        w.restart();
        QVERIFY(w.w->Load());
        // The program folder still says 19200, so this rate shows that the per-user copy wins.
        QCOMPARE(w.fake.baudRate(), 38400);
        QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtStationID"))->text(), QStringLiteral("1"));
        QVERIFY2(inUse(userComm) && inUse(userMod), qPrintable(tip()));
    }

    // The frame "串口设置" tells where the files are.
    void serialFrameNamesTheFolders() {
        InstalledWindow w;
        QVERIFY(w.w->Load());
        const QString tip = w.ctl<QGroupBox>(QStringLiteral("FrameSerial"))->toolTip();
        QVERIFY2(tip.contains(QDir::toNativeSeparators(w.files.settingsDir)), qPrintable(tip));
        QVERIFY2(tip.contains(QDir::toNativeSeparators(w.files.dataDir)), qPrintable(tip));

        // For contrast, a window in the portable layout, whose tooltip must name its single
        // folder.
        testsupport::Window portable;
        QVERIFY(portable.load());
        const QString portableTip = portable.ctl<QGroupBox>(QStringLiteral("FrameSerial"))->toolTip();
        QVERIFY2(portableTip.contains(QDir::toNativeSeparators(portable.dir.path())), qPrintable(portableTip));
    }
};

// Creates the QApplication that widgets need, then runs the slots. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestInstalledLayout)
#include "tst_installedlayout.moc"
