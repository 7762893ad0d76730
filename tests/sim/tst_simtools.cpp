// The simulated recorder against tools outside this project: mbpoll as an
// independent master, and the km4706-sim program as a user starts it.
#include <QtTest>

#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "rawmaster.h"
#include "recorder.h"
#include "simbytes.h"

using namespace simtest;
using sim::Bytes;

namespace {

// Runs mbpoll on the recorder's port, 0-based references, once.
struct MbpollRun {
    // Stays -1 when mbpoll does not end within its 10 seconds, so a check for 0 fails then too.
    int exitCode = -1;
    QString output;
    std::map<int, QString> values;  // reference -> value as printed
};

// mbpoll is part of the set-up (scripts/packages.txt): a machine without it
// fails these tests rather than skipping them.
#define REQUIRE_MBPOLL()                                                      \
    QVERIFY2(QFileInfo(QStringLiteral(KM4706_MBPOLL)).isExecutable(),          \
             "mbpoll is not installed: install the Debian package mbpoll "      \
             "(scripts/packages.txt lists it)")

// Options come before the port and values to write after it; without values mbpoll reads. Standard
// error is merged into the output, so the tests find mbpoll's exception texts there. The call
// blocks this thread until mbpoll ends, so the recorder has to answer without help from it.
MbpollRun Mbpoll(const sim::Recorder& r, const QStringList& options, const QStringList& values = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args = QStringList{"-m", "rtu", "-a", "1", "-b", "9600", "-P", "none", "-0", "-1", "-o", "1"} +
                             options + QStringList{QString::fromStdString(r.devicePath())} + values;
    p.start(QStringLiteral(KM4706_MBPOLL), args);
    MbpollRun run;
    if (!p.waitForFinished(10000)) return run;
    run.exitCode = p.exitCode();
    run.output = QString::fromLocal8Bit(p.readAll());
    // Picks the reference and the first word after it from each result line, so [45]: 60 becomes
    // the text 60 under key 45. The multiline option lets ^ match at every line and not just at
    // the start of the output.
    static const QRegularExpression line(QStringLiteral(R"(^\[(\d+)\]:\s+(\S+))"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(run.output); it.hasNext();) {
        const auto m = it.next();
        run.values[m.captured(1).toInt()] = m.captured(2);
    }
    return run;
}

// Takes both CRLF and LF endings and drops empty parts, so a final line break adds no entry. A
// file that cannot be opened gives an empty list, the same as an empty file.
QStringList ReadLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
}

}  // namespace

class TestSimTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mbpollReadsClockAndInterval();
    void mbpollWrites();
    void mbpollSeesExceptions();
    void program();
    void programRejectsBadOptions_data();
    void programRejectsBadOptions();

private:
    QTemporaryDir home_;
};

// The per-user folders of every program the test starts lie in a scratch
// folder: a km4706-sim that missed its --dir registers nothing in the real
// user's ports.set, where a window could find it.
void TestSimTools::initTestCase() {
    // Qt Test calls this slot before the tests, and the child processes inherit the environment
    // set here.
    QVERIFY(home_.isValid());
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, QDir(home_.path()).filePath(QString::fromLatin1(v)).toLocal8Bit());
}

void TestSimTools::mbpollReadsClockAndInterval() {
    REQUIRE_MBPOLL();
    sim::Recorder r;
    QVERIFY(r.start());
    std::vector<uint16_t> before, after;
    for (int a = 28; a < 32; ++a) before.push_back(r.holding(a));
    const MbpollRun run = Mbpoll(r, {"-t", "4", "-r", "28", "-c", "4"});
    for (int a = 28; a < 32; ++a) after.push_back(r.holding(a));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QCOMPARE(run.values.size(), size_t(4));
    // The seconds may have ticked while mbpoll ran.
    std::vector<uint16_t> got;
    for (int a = 28; a < 32; ++a) got.push_back(uint16_t(run.values.at(a).toUInt()));
    QVERIFY2(got == before || got == after, qPrintable(run.output));
    // Register 31 holds the year in BCD, so its high byte is 20 hex for any year from 2000 to
    // 2099.
    QCOMPARE(got[3] >> 8, 0x20);

    const MbpollRun interval = Mbpoll(r, {"-t", "4", "-r", "45"});
    QCOMPARE(interval.values.at(45), QStringLiteral("60"));
    // mbpoll's own frames, as the recorder framed them.
    const auto log = r.requests();
    // One request per run: the option -1 makes mbpoll poll once and end.
    QCOMPARE(log.size(), size_t(2));
    QCOMPARE(log[0], HexCrc(QStringLiteral("01 03 00 1C 00 04")));
    QCOMPARE(log[1], HexCrc(QStringLiteral("01 03 00 2D 00 01")));
}

void TestSimTools::mbpollWrites() {
    REQUIRE_MBPOLL();
    sim::Recorder r;
    QVERIFY(r.start());
    MbpollRun run = Mbpoll(r, {"-t", "4", "-r", "45"}, {"300"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QCOMPARE(r.holding(45), uint16_t(300));
    run = Mbpoll(r, {"-t", "4", "-r", "49"}, {"10000", "0", "0", "5000", "0", "5000", "6"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    const std::vector<uint16_t> block{10000, 0, 0, 5000, 0, 5000, 6};
    for (int i = 0; i < 7; ++i) QCOMPARE(r.holding(49 + i), block[size_t(i)]);
    run = Mbpoll(r, {"-t", "4", "-r", "49", "-c", "7"});
    QCOMPARE(run.values.at(52), QStringLiteral("5000"));
    // One value goes with function 0x06, several with 0x10.
    const auto log = r.requests();
    // The third request is the read that fetched the block back.
    QCOMPARE(log.size(), size_t(3));
    QCOMPARE(log[0][1], uint8_t(0x06));
    QCOMPARE(log[1][1], uint8_t(0x10));
}

void TestSimTools::mbpollSeesExceptions() {
    REQUIRE_MBPOLL();
    sim::Recorder r;
    QVERIFY(r.start());
    // Reference 100 lies past register 63, the last of the map, so the recorder answers with
    // exception 2.
    MbpollRun run = Mbpoll(r, {"-t", "4", "-r", "100"});
    QVERIFY2(run.output.contains(QStringLiteral("Illegal data address")), qPrintable(run.output));
    // The rule hits function 3 once. The first poll uses it up, so the same poll repeated below
    // gets the interval again.
    r.addFault({sim::Fault::Exception, 3, 1});
    run = Mbpoll(r, {"-t", "4", "-r", "45"});
    QVERIFY2(run.output.contains(QStringLiteral("Slave device or server failure")), qPrintable(run.output));
    run = Mbpoll(r, {"-t", "4", "-r", "45"});
    QCOMPARE(run.values.at(45), QStringLiteral("60"));
}

void TestSimTools::program() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString portsSet = dir.filePath(QStringLiteral("ports.set"));
    {
        QFile f(portsSet);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An entry of another port is there beforehand: the program has to add its line next to it
        // and take only its own line away at the end.
        f.write("3,/dev/ttyUSB0\r\n");
    }
    QProcess p;
    p.start(QStringLiteral(KM4706_SIM_PROGRAM),
            {"--dir", dir.path(), "--port", "7", "--address", "3", "--records", "20", "--fault",
             "exception:fn=4:code=2:count=1"});
    QVERIFY(p.waitForReadyRead(5000));
    const QString first = QString::fromLocal8Bit(p.readLine()).trimmed();
    const auto m = QRegularExpression(QStringLiteral("^km4706-sim: serving station 3 on (/dev/pts/\\d+) as COM7$"))
                       .match(first);
    QVERIFY2(m.hasMatch(), qPrintable(first));
    const QString device = m.captured(1);
    QCOMPARE(ReadLines(portsSet), (QStringList{"3,/dev/ttyUSB0", QStringLiteral("7,") + device}));

    RawMaster master(device.toStdString());
    // 20 records of 10 bytes give the count 14 hex and the pointer C8 hex (200). The expected 9
    // bytes are 3 of header, 4 of data and 2 of CRC. The fault is set for function 4 and leaves
    // this request alone.
    QCOMPARE(master.ask(HexCrc(QStringLiteral("03 03 00 26 00 02")), 9), HexCrc(QStringLiteral("03 03 04 00 14 00 C8")));
    // The fault's single use goes to this request, so the identical one after it gets the first
    // record's 5B 5D.
    QCOMPARE(master.ask(HexCrc(QStringLiteral("03 04 00 00 00 01")), 5), HexCrc(QStringLiteral("03 84 02")));
    QCOMPARE(master.ask(HexCrc(QStringLiteral("03 04 00 00 00 01")), 7), HexCrc(QStringLiteral("03 04 02 5B 5D")));
    master.close();

    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(5000));
    // A process ended by a signal it does not handle is reported as CrashExit, so this and exit
    // code 0 show that the program caught SIGTERM and ended by itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(ReadLines(portsSet), QStringList{"3,/dev/ttyUSB0"});

    // Ctrl-C and SIGHUP (its terminal gone) end it the same way.
    for (const int signal : {SIGINT, SIGHUP}) {
        // The same QProcess can start again because the previous run has finished. Without --port
        // the program takes COM4.
        p.start(QStringLiteral(KM4706_SIM_PROGRAM), {"--dir", dir.path()});
        QVERIFY(p.waitForReadyRead(5000));
        QVERIFY(QString::fromLocal8Bit(p.readLine()).endsWith(QStringLiteral(" as COM4\n")));
        QCOMPARE(ReadLines(portsSet).size(), 2);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(ReadLines(portsSet), QStringList{"3,/dev/ttyUSB0"});
    }
}

void TestSimTools::programRejectsBadOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{"--colour", "red"};
    QTest::newRow("channels out of range") << QStringList{"--channels", "9"};
    QTest::newRow("address not a number") << QStringList{"--address", "x"};
    QTest::newRow("unknown fault") << QStringList{"--fault", "lost"};
    // The option comes last on the command line, so nothing follows that could be its value.
    QTest::newRow("missing value") << QStringList{"--records"};
    QTest::newRow("busy without a time per register") << QStringList{"--busy", "50"};
    QTest::newRow("busy negative") << QStringList{"--busy", "-5,10"};
}

void TestSimTools::programRejectsBadOptions() {
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(KM4706_SIM_PROGRAM), QStringList{"--dir", dir.path()} + args);
    // A program that took the option would go on serving and run into this time limit.
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!p.readAllStandardError().isEmpty());
    // A refused start must leave no ports.set behind, or a port would be listed that no program
    // serves.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ports.set"))));
}

QTEST_GUILESS_MAIN(TestSimTools)
#include "tst_simtools.moc"
