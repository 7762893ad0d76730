// The installed programs, run from a bin/ that their user cannot write (see
// run_installed.sh, which installs them and starts this test as such a
// user): the window starts with no file beside it, writes its defaults into
// the per-user folders and opens the simulated recorder registered there; a
// window set up the same way downloads from it and exports into the per-user
// data folder. Run as root, the same programs, which could write into
// their bin/, write nothing there either.
#include "bigtextbox.h"
#include "filelocations.h"
#include "frmmain.h"
#include "qtserialio.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString InstalledBin() { return QString::fromLocal8Bit(qgetenv("KM4706_INSTALLED_BIN")); }
// The same programs in a read-only folder that holds comm.set (4,19200) and
// ModSet.set (5,2,7).
QString PresetBin() { return QString::fromLocal8Bit(qgetenv("KM4706_PRESET_BIN")); }

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// The lock file Qt's serial port keeps for `device` while it is open.
QString LockFile(const QString& device) {
    const QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    return QStringLiteral("/var/lock/LCK..") + QString(name).replace(u'/', u'_');
}

QStringList Entries(const QString& dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

// A home of its own for each test: the per-user folders of this process
// and of the programs it starts.
struct Home {
    Home() {
        qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
        qputenv("XDG_DATA_HOME", data().toLocal8Bit());
    }
    QString config() const { return dir.path() + QStringLiteral("/config"); }
    QString data() const { return dir.path() + QStringLiteral("/share"); }
    QString settingsDir() const { return config() + QStringLiteral("/km4706-soil"); }
    QString dataDir() const { return data() + QStringLiteral("/km4706-soil"); }
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        e.insert(QStringLiteral("XDG_DATA_HOME"), data());
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return e;
    }
    QTemporaryDir dir;
};

// The installed km4706-sim, serving COM4 from the per-user ports.set.
struct Sim {
    explicit Sim(const Home& home, const QStringList& more = {}) {
        p.setProcessEnvironment(home.env());
        p.start(InstalledBin() + QStringLiteral("/km4706-sim"), QStringList{QStringLiteral("--records"), QStringLiteral("25")} + more);
    }
    ~Sim() {
        p.terminate();
        if (!p.waitForFinished(5000)) p.kill();
        p.waitForFinished(5000);
    }
    // The pty it serves, once it says so.
    QString device() {
        QByteArray out;
        const QRegularExpression served(QStringLiteral("serving station \\d+ on (\\S+) as COM4"));
        for (int i = 0; i < 300; ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
            const auto m = served.match(QString::fromLocal8Bit(out));
            if (m.hasMatch()) return m.captured(1);
            if (p.state() == QProcess::NotRunning) break;
        }
        qWarning("km4706-sim: %s %s", out.constData(), p.readAllStandardError().constData());
        return {};
    }
    QProcess p;
};

// The number of a process that has ended (and been reaped).
qint64 EndedPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid < 0 || ::waitpid(pid, nullptr, 0) != pid) return 0;
    return pid;
}

}  // namespace

class TestInstalled : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(!InstalledBin().isEmpty(), "KM4706_INSTALLED_BIN names the installed bin/");
        QVERIFY2(QFileInfo(InstalledBin() + QStringLiteral("/km4706-soil")).isExecutable(), qPrintable(InstalledBin()));
        // Root may write into bin/, and must be kept from it by the install
        // alone; for anyone else a bin/ they could write into would test the
        // portable layout by mistake.
        if (::geteuid() == 0)
            QVERIFY2(settings::IsWritableDir(InstalledBin()), "root can write into the installed bin/");
        else
            QVERIFY2(!settings::IsWritableDir(InstalledBin()), "the installed bin/ must not be writable for this user");
        before_ = Entries(InstalledBin());
    }
    void cleanup() { QCOMPARE(Entries(InstalledBin()), before_); }

    // Ended as a session ends it (SIGTERM) or as its terminal going away
    // does (SIGHUP).
    void installedWindowStarts_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void installedWindowStarts() {
        QFETCH(int, signal);
        Home home;
        Sim sim(home);
        const QString device = sim.device();
        QVERIFY(!device.isEmpty());
        QCOMPARE(Read(home.settingsDir() + QStringLiteral("/ports.set")).trimmed(), QByteArray("4,") + device.toLocal8Bit());

        QProcess window;
        QProcessEnvironment env = home.env();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("km4706.startup.info=true\nkm4706.messages.info=true"));
        window.setProcessEnvironment(env);
        window.start(InstalledBin() + QStringLiteral("/km4706-soil"));
        QByteArray err;
        QVERIFY(QTest::qWaitFor([&] {
            window.waitForReadyRead(50);
            err += window.readAllStandardError();
            return err.contains("km4706.startup: started.") || window.state() == QProcess::NotRunning;
        }, 60000));
        QVERIFY2(err.contains("km4706.startup: started."), err.constData());
        // The window holds the port and its lock; ended as a session ends
        // it, it closes as by its close button and leaves no lock behind.
        const QString lock = LockFile(device);
        QVERIFY2(QFileInfo::exists(lock), qPrintable(lock));
        ::kill(pid_t(window.processId()), signal);
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
        QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
        // No box at start-up: the settings were there and the port opened.
        QVERIFY2(!err.contains("km4706.messages"), err.constData());
        QVERIFY2(err.contains(home.settingsDir().toLocal8Bit()), err.constData());
        QCOMPARE(Read(home.settingsDir() + QStringLiteral("/comm.set")), QByteArray("4,9600\r\n"));
        QCOMPARE(Read(home.settingsDir() + QStringLiteral("/ModSet.set")), QByteArray("3,2,1\r\n"));
    }

    // Started from the read-only folder with settings of its own, the
    // window and km4706 both take the station and the rate from there, and
    // neither writes a per-user copy until the operator saves.
    void presetProgramFolder() {
        if (::geteuid() == 0) QSKIP("root can write into any program folder: it is read-only for other users only");
        QVERIFY2(!PresetBin().isEmpty() && !settings::IsWritableDir(PresetBin()), qPrintable(PresetBin()));
        Home home;
        Sim sim(home, {QStringLiteral("--address"), QStringLiteral("7")});
        QVERIFY(!sim.device().isEmpty());

        if (QFileInfo(PresetBin() + QStringLiteral("/km4706")).isExecutable()) {
            QProcess cli;
            cli.setProcessEnvironment(home.env());
            cli.start(PresetBin() + QStringLiteral("/km4706"), {QStringLiteral("interval"), QStringLiteral("-v")});
            QVERIFY(cli.waitForFinished(30000));
            const QByteArray err = cli.readAllStandardError();
            // Station 7 answers; a request to any other goes unanswered.
            QVERIFY2(cli.exitCode() == 0, err.constData());
            QVERIFY2(err.contains("07 03"), err.constData());
        }

        QProcess window;
        QProcessEnvironment env = home.env();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("km4706.startup.info=true\nkm4706.messages.info=true"));
        window.setProcessEnvironment(env);
        window.start(PresetBin() + QStringLiteral("/km4706-soil"));
        QByteArray err;
        QVERIFY(QTest::qWaitFor([&] {
            window.waitForReadyRead(50);
            err += window.readAllStandardError();
            return err.contains("km4706.startup: started.") || window.state() == QProcess::NotRunning;
        }, 60000));
        window.kill();
        window.waitForFinished(5000);
        QVERIFY2(err.contains("km4706.startup: started."), err.constData());
        QVERIFY2(!err.contains("km4706.messages"), err.constData());
        // The files in use are the program folder's.
        for (const char* name : {"/comm.set", "/ModSet.set"})
            QVERIFY2(err.contains((PresetBin() + QLatin1String(name)).toLocal8Bit()), err.constData());
        QCOMPARE(Read(home.settingsDir() + QStringLiteral("/comm.set")), QByteArray("<absent>"));
        QCOMPARE(Read(home.settingsDir() + QStringLiteral("/ModSet.set")), QByteArray("<absent>"));
        QCOMPARE(Read(PresetBin() + QStringLiteral("/comm.set")), QByteArray("4,19200\r\n"));
    }

    // A lock file in the way of the port: held by a program that runs (a
    // port open in this test), or left behind by one that has ended, where
    // the user may not remove it (another user's lock, here a read-only
    // one). The window and km4706 both name the lock file and its process
    // and say whether that one still runs, and neither calls it a
    // permission error.
    void lockInTheWay_data() {
        QTest::addColumn<bool>("ended");
        QTest::newRow("held by a running program") << false;
        QTest::newRow("left by an ended program") << true;
    }
    void lockInTheWay() {
        QFETCH(bool, ended);
        if (ended && ::geteuid() == 0) QSKIP("root removes the lock of an ended program itself");
        Home home;
        Sim sim(home);
        const QString device = sim.device();
        QVERIFY(!device.isEmpty());
        const QString lock = LockFile(device);
        modbus::QtSerialIO holder;
        qint64 pid = ::getpid();
        // Whatever the outcome, the lock goes: a later test may get the same pty.
        const auto removeLock = qScopeGuard([&] {
            holder.close();
            if (ended) QFile::remove(lock);
        });
        if (ended) {
            pid = EndedPid();
            QVERIFY(pid > 0);
            QFile f(lock);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(lock));
            f.write(QByteArray::number(pid) + "\nkm4706-soil\n" + QSysInfo::machineHostName().toLocal8Bit() + "\n");
            f.close();
            QVERIFY(::chmod(QFile::encodeName(lock).constData(), 0444) == 0);
        } else {
            holder.setPortName(device);
            QString why;
            QVERIFY2(holder.open(&why), qPrintable(why));
        }
        QVERIFY2(QFileInfo::exists(lock), qPrintable(lock));
        const QString state = ended ? QStringLiteral("该进程已不在运行") : QStringLiteral("该进程仍在运行");
        const auto told = [&](const QString& said) {
            return said.contains(QStringLiteral("锁文件 ") + lock) && said.contains(QStringLiteral("属于进程 %1").arg(pid)) &&
                   said.contains(state) && !said.contains(QStringLiteral("权限")) &&
                   !said.contains(QLatin1String("permission"), Qt::CaseInsensitive);
        };
        // The command line says it in English.
        const QString stateWords = ended ? QStringLiteral("which has ended") : QStringLiteral("which still runs");
        const auto toldInEnglish = [&](const QString& said) {
            return said.contains(QStringLiteral("lock file ") + lock) && said.contains(QStringLiteral("process %1").arg(pid)) &&
                   said.contains(stateWords) && !said.contains(QLatin1String("permission"), Qt::CaseInsensitive);
        };

        QProcess cli;
        cli.setProcessEnvironment(home.env());
        cli.start(InstalledBin() + QStringLiteral("/km4706"), {QStringLiteral("info"), QStringLiteral("--port"), QStringLiteral("COM4")});
        QVERIFY(cli.waitForFinished(30000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 3);
        QVERIFY2(toldInEnglish(err), qPrintable(err));

        testsupport::RecordingMessenger messenger;
        modbus::QtSerialIO port;
        app::Deps deps;
        deps.programDir = InstalledBin();
        deps.files = settings::ChooseFileLocations(deps.programDir);
        deps.port = &port;
        deps.messenger = &messenger;
        {
            app::frmMain w(deps);
            w.Load();
            QVERIFY(!port.isOpen());
        }
        QCOMPARE(messenger.texts(), QStringList{QStringLiteral("Selected serial port has been used by other devices!")});
        QVERIFY2(told(messenger.messages[0].detail), qPrintable(messenger.messages[0].detail));
    }

    void downloadAndExport() {
        Home home;
        Sim sim(home);
        const QString device = sim.device();
        QVERIFY(!device.isEmpty());

        testsupport::RecordingMessenger messenger;
        modbus::QtSerialIO port;
        app::Deps deps;
        deps.programDir = InstalledBin();
        deps.files = settings::ChooseFileLocations(deps.programDir);
        QVERIFY(deps.files.installed());
        QCOMPARE(deps.files.settingsDir, home.settingsDir());
        QCOMPARE(deps.files.dataDir, home.dataDir());
        deps.port = &port;
        deps.messenger = &messenger;
        deps.now = [] { return QDateTime(QDate(2019, 3, 7), QTime(14, 5, 30)); };
        app::frmMain w(deps);
        QVERIFY(w.Load());
        QCOMPARE(messenger.texts(), QStringList());
        QVERIFY(port.isOpen());
        QCOMPARE(port.portName(), device);
        // The start-up tick of Timer3 finds no records and switches it off.
        auto* timer3 = w.findChild<QTimer*>(QStringLiteral("Timer3"));
        QVERIFY(QTest::qWaitFor([&] { return !timer3->isActive(); }, 5000));

        auto click = [&](const char* name) { w.findChild<QAbstractButton*>(QLatin1String(name))->click(); };
        click("cmdPoint");
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("txtRecord"))->text(), QStringLiteral("25"));
        click("CmdReadByPage");
        const QString received = w.findChild<records::BigTextBox*>(QStringLiteral("txtReceive"))->text();
        QCOMPARE(received.count(QStringLiteral("5B 5D")), 25);
        QVERIFY(Read(home.dataDir() + QStringLiteral("/page.txt")).count("\r\n") >= 1);
        click("cmdDoWithData");
        const QString exported = home.dataDir() + QStringLiteral("/data/3-7-14-5.xls");
        QCOMPARE(messenger.texts(), QStringList{QStringLiteral("EXCEL数据表已成功生成，文件所在位置为") + exported});
        QVERIFY(QFileInfo(exported).size() > 0);
    }

    // The installed command line reads the same per-user settings as the
    // installed window: the port and baud rate from comm.set, COM4 from
    // ports.set (where the simulated recorder registered itself), and the
    // station from ModSet.set; the recorder answers station 5 only.
    void installedCommandLine() {
        Home home;
        QVERIFY(QDir().mkpath(home.settingsDir()));
        testsupport::WriteFile(home.settingsDir(), QStringLiteral("comm.set"), QStringLiteral("4,9600"));
        testsupport::WriteFile(home.settingsDir(), QStringLiteral("ModSet.set"), QStringLiteral("3,2,5"));
        Sim sim(home, {QStringLiteral("--address"), QStringLiteral("5")});
        QVERIFY(!sim.device().isEmpty());

        QProcess cli;
        cli.setProcessEnvironment(home.env());
        cli.setWorkingDirectory(home.dir.path());
        cli.start(InstalledBin() + QStringLiteral("/km4706"), {QStringLiteral("info"), QStringLiteral("--json")});
        QVERIFY(cli.waitForFinished(60000));
        const QByteArray err = cli.readAllStandardError();
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QVERIFY2(cli.exitCode() == 0, err.constData());
        const QJsonObject info = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
        QCOMPARE(info.value(QLatin1String("records")).toInt(), 25);
        QCOMPARE(info.value(QLatin1String("pointer")).toInt(), 250);
    }

private:
    QStringList before_;
};

QTEST_MAIN(TestInstalled)
#include "tst_installed.moc"
