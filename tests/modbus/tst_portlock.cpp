// The serial port's lock file: where Qt keeps it for a device, the process
// it names and whether that one still runs, and what the operator is told.
#include "portlock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using modbus::PortLock;

Q_DECLARE_METATYPE(PortLock::Holder)

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The number of a process that has ended (and been reaped).
qint64 EndedPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid < 0 || ::waitpid(pid, nullptr, 0) != pid) return 0;
    return pid;
}

}  // namespace

class TestPortLock : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }

    // Qt's name of the lock file: the device's path below /dev with "/"
    // made "_".
    void lockFileName_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("file");
        QTest::newRow("USB adapter") << "/dev/ttyUSB0" << "LCK..ttyUSB0";
        QTest::newRow("pseudo-terminal") << "/dev/pts/3" << "LCK..pts_3";
        QTest::newRow("by id") << "/dev/serial/by-id/usb-FTDI-if00" << "LCK..serial_by-id_usb-FTDI-if00";
        QTest::newRow("name only") << "ttyS0" << "LCK..ttyS0";
    }
    void lockFileName() {
        QFETCH(QString, device);
        QFETCH(QString, file);
        QCOMPARE(modbus::SerialLockPath(device, {dir_.path()}), dir_.filePath(file));
    }

    // The first folder that is readable and holds the file or can take it:
    // a lock file in a later folder is not the one Qt looks at.
    void firstUsableFolder() {
        const QString first = dir_.filePath(QStringLiteral("first")), second = dir_.filePath(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        const QString missing = dir_.filePath(QStringLiteral("missing"));
        Write(second + QStringLiteral("/LCK..ttyUSB0"), "1\n");
        QCOMPARE(modbus::SerialLockPath(QStringLiteral("/dev/ttyUSB0"), {missing, first, second}),
                 first + QStringLiteral("/LCK..ttyUSB0"));
        QVERIFY(!modbus::FindPortLock(QStringLiteral("/dev/ttyUSB0"), {missing, first, second}));
        Write(first + QStringLiteral("/LCK..ttyUSB0"), "1\n");
        const auto lock = modbus::FindPortLock(QStringLiteral("/dev/ttyUSB0"), {missing, first, second});
        QVERIFY(lock);
        QCOMPARE(lock->path, first + QStringLiteral("/LCK..ttyUSB0"));
    }

    // The process a lock file names, in Qt's form (number, program, host)
    // or UUCP's (ten characters, right-aligned), and whether it runs.
    void holder_data() {
        QTest::addColumn<QByteArray>("contents");  // %1: the process number
        QTest::addColumn<QString>("whose");        // self, ended, none
        QTest::addColumn<PortLock::Holder>("holder");
        QTest::newRow("Qt's form, running") << QByteArray("%1\ntst_portlock\nhost\n") << "self" << PortLock::Holder::Running;
        QTest::newRow("UUCP form, running") << QByteArray("%1\n") << "self padded" << PortLock::Holder::Running;
        QTest::newRow("Qt's form, ended") << QByteArray("%1\nkm4706-soil\nhost\n") << "ended" << PortLock::Holder::Ended;
        QTest::newRow("no number") << QByteArray("km4706-soil\n") << "none" << PortLock::Holder::Unknown;
        QTest::newRow("empty") << QByteArray() << "none" << PortLock::Holder::Unknown;
        QTest::newRow("negative") << QByteArray("-5\n") << "none" << PortLock::Holder::Unknown;
    }
    void holder() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, whose);
        QFETCH(PortLock::Holder, holder);
        qint64 pid = 0;
        QByteArray number;
        if (whose.startsWith(QLatin1String("self"))) pid = ::getpid();
        if (whose == u"ended") pid = EndedPid();
        QVERIFY(whose == u"none" || pid > 0);
        number = QByteArray::number(pid);
        if (whose == u"self padded") number = number.rightJustified(10, ' ');
        Write(dir_.filePath(QStringLiteral("LCK..ttyUSB0")), QByteArray(contents).replace("%1", number));
        const auto lock = modbus::FindPortLock(QStringLiteral("/dev/ttyUSB0"), {dir_.path()});
        QVERIFY(lock);
        QCOMPARE(lock->pid, whose == u"none" ? 0 : pid);
        QCOMPARE(lock->holder, holder);
        // The running holder by its program's name: this test.
        QCOMPARE(lock->program, holder == PortLock::Holder::Running ? QStringLiteral("tst_portlock") : QString());
    }

    // What the operator reads: the lock file, the process, whether it
    // runs; never a "permission error".
    void description_data() {
        QTest::addColumn<PortLock::Holder>("holder");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("said");
        QTest::newRow("running") << PortLock::Holder::Running << qint64(4321) << "km4706-soil"
                                 << "属于进程 4321（km4706-soil），该进程仍在运行";
        QTest::newRow("ended") << PortLock::Holder::Ended << qint64(4321) << "" << "属于进程 4321，该进程已不在运行";
        QTest::newRow("unknown") << PortLock::Holder::Unknown << qint64(4321) << "" << "属于进程 4321，无法确定该进程是否仍在运行";
        QTest::newRow("no number") << PortLock::Holder::Unknown << qint64(0) << "" << "中没有可识别的进程号";
    }
    void description() {
        QFETCH(PortLock::Holder, holder);
        QFETCH(qint64, pid);
        QFETCH(QString, program);
        QFETCH(QString, said);
        PortLock lock;
        lock.path = QStringLiteral("/var/lock/LCK..ttyUSB0");
        lock.pid = pid;
        lock.holder = holder;
        lock.program = program;
        const QString text = modbus::DescribePortLock(QStringLiteral("/dev/ttyUSB0"), lock);
        QVERIFY2(text.contains(QStringLiteral("/dev/ttyUSB0")) && text.contains(QStringLiteral("锁文件 /var/lock/LCK..ttyUSB0")) &&
                     text.contains(said),
                 qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("权限")) && !text.contains(QStringLiteral("ermission")), qPrintable(text));
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portlock.moc"
