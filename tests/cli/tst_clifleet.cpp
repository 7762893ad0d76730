// km4706 fleet, run as a process against simulated recorders on
// pseudo-terminals of the test's own: three stations on one line (a bus of
// the test's own), a healthy recorder and a silent station on one bus, a healthy one on a port of its own, one whose replies
// carry a wrong CRC, an adapter unplugged during its download (with a
// second station on it), and a device that is not there. Each recorder's
// outcome is named; the healthy ones are complete in the archive, read
// back with Python's sqlite3; a silent recorder is asked for no more than
// its attempts, and no recorder on another port waits for it. A bad fleet
// file sends nothing. A recorder that failed a download is asked once,
// without retries, in the next, and taken off the archive's list when it
// comes through; a fault of that list is named and stops nothing. An
// archive that cannot be written costs no download: it is kept in a file of
// data/ that archive import brings in whole, and the fault and the file are
// named.
//
// The simulated recorder answers one station only; several of them share
// one line through a small bus of the test's own, a pseudo-terminal whose
// every request goes to each recorder and whose every reply comes back.
#include "clitest.h"
#include "openpyxlreader.h"
#include "ptybus.h"
#include "recorder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

constexpr int kBaud = 38400;
constexpr int kTimeoutMs = 300;
constexpr int kRetries = 1;  // two attempts a request

void CloseOnExec() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return;
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        const int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(d);
}

QJsonArray Query(const QString& file, const QString& sql) {
    static const QString script = QStringLiteral(R"(
import json, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
sys.stdout.write(json.dumps([list(r) for r in c.execute(sys.argv[2])], ensure_ascii=False))
)");
    return QJsonDocument::fromJson(openpyxlreader::Run(script, {file, sql})).array();
}

// The raw words of the first `n` records of a recorder's memory, from its bytes.
QJsonArray Words(const sim::Recorder& r, int n) {
    const std::vector<uint8_t> m = r.memory(0, 10 * n);
    QJsonArray out;
    for (int i = 0; i < n; ++i) out.append(QJsonArray{m[size_t(10 * i + 8)] * 256 + m[size_t(10 * i + 9)]});
    return out;
}

// Runs SQL statements on the archive and commits them: a fault planted.
bool Exec(const QString& file, const QString& sql) {
    static const QString script = QStringLiteral(R"(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.executescript(sys.argv[2])
c.commit()
print("done")
)");
    return openpyxlreader::Run(script, {file, sql}).trimmed() == "done";
}

// Requests of the log to `station`.
int RequestsTo(const sim::Recorder& r, int station) {
    int n = 0;
    for (const auto& q : r.requests()) n += !q.empty() && q[0] == station;
    return n;
}

struct Run {
    int code = -1;
    QByteArray out, err;
};

}  // namespace

class TestCliFleet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void complete_data();
    void complete();
    void isolated();
    void info_data();
    void info();
    void table();
    void badFile_data();
    void badFile();
    void noPortOpens();
    void interrupted();
    void clockSetNow();
    void stationsOnOneBus();
    void backOff();
    void secondPass();
    void backOffFaults_data();
    void backOffFaults();
    void archiveFault_data();
    void archiveFault();
    void learnedTimeoutKept();

private:
    Run run(const QStringList& args) const;
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    std::unique_ptr<sim::Recorder> start(int station, int records) const;

    QTemporaryDir dir_, home_;
    std::unique_ptr<sim::Recorder> bus_, own_, badCrc_, unplugged_;
    Run fleet_;
    std::map<QString, QJsonObject> lines_;  // the --json line of each recorder
};

std::unique_ptr<sim::Recorder> TestCliFleet::start(int station, int records) const {
    auto r = std::make_unique<sim::Recorder>(sim::Options{station, kBaud, 1, records, 3600});
    std::string error;
    if (!r->start(&error)) {
        qWarning("%s", error.c_str());
        return nullptr;
    }
    return r;
}

Run TestCliFleet::run(const QStringList& args) const {
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    CloseOnExec();
    p.start(QStringLiteral(KM4706_PROGRAM), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TestCliFleet::initTestCase() {
    QVERIFY(dir_.isValid() && home_.isValid());
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, QDir(home_.path()).filePath(QString::fromLatin1(v)).toLocal8Bit());
    QFile mod(path(QStringLiteral("ModSet.set")));
    QVERIFY(mod.open(QIODevice::WriteOnly));
    mod.write("3,2,1\r\n");
    mod.close();

    bus_ = start(1, 700);       // 7 000 bytes: 35 blocks
    own_ = start(2, 250);
    badCrc_ = start(1, 100);
    unplugged_ = start(1, 400);
    QVERIFY(bus_ && own_ && badCrc_ && unplugged_);
    badCrc_->addFault({sim::Fault::BadCrc});
    // The adapter goes at the first block of records, after the record
    // information, the parameters and the clock came through.
    unplugged_->addFault({sim::Fault::ClosePty, 0x04, 1});

    auto dev = [](const std::unique_ptr<sim::Recorder>& r) { return QString::fromStdString(r->devicePath()); };
    QFile fleet(path(QStringLiteral("fleet.set")));
    QVERIFY(fleet.open(QIODevice::WriteOnly));
    fleet.write(QStringLiteral("# name,port,station,baud\n"
                               "silent,%1,5,38400\n"
                               "bus,%1,1,38400\n"
                               "\n"
                               "own,%2,2,38400\n"
                               "crc,%3,1,38400\n"
                               "unplugged,%4,1,38400\n"
                               "after-unplug,%4,2,38400\n"
                               "absent,/dev/km4706-fleet-absent,1,9600\n")
                    .arg(dev(bus_), dev(own_), dev(badCrc_), dev(unplugged_))
                    .toUtf8());
    fleet.close();
    QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    fleet_ = run({QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("download"), QStringLiteral("--json"),
                  QStringLiteral("--timeout"), QString::number(kTimeoutMs), QStringLiteral("--retries"), QString::number(kRetries),
                  QStringLiteral("--archive"), path(QStringLiteral("a.sqlite")), QStringLiteral("--out-dir"), path(QStringLiteral("out"))});
    for (const QByteArray& line : fleet_.out.split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QVERIFY2(!o.isEmpty(), line.constData());
        lines_[o[QStringLiteral("recorder")].toString()] = o;
    }
}

void TestCliFleet::outcomes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("error");  // a part of the failure named on standard error
    QTest::newRow("healthy, on a bus") << "bus" << "ok" << "";
    QTest::newRow("healthy, on a port of its own") << "own" << "ok" << "";
    QTest::newRow("silent station") << "silent" << "no reply" << "record count read: no reply";
    QTest::newRow("wrong CRC") << "crc" << "bad reply" << "record count read: the reply's CRC is wrong";
    QTest::newRow("unplugged during its download") << "unplugged" << "port lost" << "download cut short after";
    QTest::newRow("after the unplug, on that port") << "after-unplug" << "port lost" << "was lost during the record count read";
    QTest::newRow("absent device") << "absent" << "not opened" << "cannot open /dev/km4706-fleet-absent";
}

void TestCliFleet::outcomes() {
    QFETCH(QString, name);
    QFETCH(QString, outcome);
    QFETCH(QString, error);
    // Some failed: 1.
    QCOMPARE(fleet_.code, 1);
    QCOMPARE(int(lines_.size()), 7);
    QVERIFY2(lines_.count(name), qPrintable(QString::fromUtf8(fleet_.out)));
    const QJsonObject o = lines_[name];
    QCOMPARE(o[QStringLiteral("outcome")].toString(), outcome);
    QCOMPARE(o[QStringLiteral("ok")].toBool(), error.isEmpty());
    if (error.isEmpty()) {
        QVERIFY(o[QStringLiteral("error")].isNull());
        QVERIFY(!fleet_.err.contains(QStringLiteral("km4706: %1 (").arg(name).toUtf8()));
    } else {
        QVERIFY2(o[QStringLiteral("error")].toString().contains(error), qPrintable(o[QStringLiteral("error")].toString()));
        // Named on standard error, with its port and station.
        QVERIFY2(fleet_.err.contains(QStringLiteral("km4706: %1 (%2, station %3): ")
                                         .arg(name, o[QStringLiteral("port")].toString())
                                         .arg(o[QStringLiteral("station")].toInt())
                                         .toUtf8()),
                 fleet_.err.constData());
    }
}

void TestCliFleet::complete_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("station");
    QTest::newRow("on the bus") << "bus" << 700 << 1;
    QTest::newRow("on its own port") << "own" << 250 << 2;
}

void TestCliFleet::complete() {
    QFETCH(QString, name);
    QFETCH(int, records);
    QFETCH(int, station);
    const sim::Recorder& r = name == u"bus" ? *bus_ : *own_;
    const QJsonObject o = lines_[name];
    QCOMPARE(o[QStringLiteral("records")].toInt(), records);
    QCOMPARE(o[QStringLiteral("new")].toInt(), records);
    // Every record in the archive under its name, word for word as the memory holds it.
    const QString a = path(QStringLiteral("a.sqlite"));
    QCOMPARE(Query(a, QStringLiteral("SELECT r.raw FROM records r JOIN recorders n ON n.id = r.recorder_id "
                                     "WHERE n.name = '%1' ORDER BY r.memory_offset").arg(name)),
             Words(r, records));
    // The recorder's entry from the fleet file.
    QCOMPARE(Query(a, QStringLiteral("SELECT station, last_port, last_baud FROM recorders WHERE name = '%1'").arg(name)),
             (QJsonArray{QJsonArray{station, QString::fromStdString(r.devicePath()), kBaud}}));
    // Its file in --out-dir: a header and a row a record.
    QFile csv(path(QStringLiteral("out/%1.csv").arg(name)));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QByteArray text = csv.readAll().trimmed();
    QCOMPARE(int(text.count('\n')) + 1, records + 1);
}

// A block lost through all its attempts is asked for once more after the
// last block, as km4706 download does: the recorder's records all arrive.
void TestCliFleet::secondPass() {
    auto r = start(1, 300);  // 3 000 bytes: 15 blocks
    QVERIFY(r);
    sim::FaultRule rule{sim::Fault::Silence, 4, kRetries + 1};
    rule.address = 400;  // block 2's requests only
    r->addFault(rule);
    const QString file = path(QStringLiteral("second.set")), archive = path(QStringLiteral("second.sqlite"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("again,%1,1,38400\n").arg(QString::fromStdString(r->devicePath())).toUtf8());
    f.close();
    const Run run_ = run({QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("download"), QStringLiteral("--fleet"),
                          file, QStringLiteral("--json"), QStringLiteral("--timeout"), QString::number(kTimeoutMs),
                          QStringLiteral("--retries"), QString::number(kRetries), QStringLiteral("--archive"), archive});
    QVERIFY2(run_.code == 0, run_.err.constData());
    const QJsonObject o = QJsonDocument::fromJson(run_.out.split('\n').first()).object();
    QCOMPARE(o[QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(o[QStringLiteral("records")].toInt(), 300);
    // Block 2 asked for its attempts, then once more.
    int asked = 0;
    for (const auto& q : r->requests())
        if (q.size() >= 6 && q[1] == 0x04 && q[2] * 256 + q[3] == 400) ++asked;
    QCOMPARE(asked, kRetries + 2);
    QCOMPARE(Query(archive, QStringLiteral("SELECT r.raw FROM records r ORDER BY r.memory_offset")), Words(*r, 300));
}

// The silent station costs its attempts once; the recorder after it on
// its bus is asked after those; the one on another port runs meanwhile.
void TestCliFleet::isolated() {
    QCOMPARE(RequestsTo(*bus_, 5), kRetries + 1);
    const auto requests = bus_->requests();
    const auto times = bus_->requestTimes();
    QVERIFY(!requests.empty());
    // One after another on the bus, in the file's order: the silent station's requests, then station 1's.
    size_t firstToOne = requests.size();
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i][0] == 1) {
            firstToOne = i;
            break;
        }
    QCOMPARE(int(firstToOne), kRetries + 1);
    for (size_t i = firstToOne; i < requests.size(); ++i) QCOMPARE(int(requests[i][0]), 1);
    // The recorder on its own port was asked before the silent station's last attempt.
    const auto ownTimes = own_->requestTimes();
    QVERIFY(!ownTimes.empty());
    QVERIFY2(ownTimes.front() < times[size_t(kRetries)], "the recorder on another port waited for the silent one");
    // Nothing went to the unplugged port after it went.
    QVERIFY(!unplugged_->isOpen());
    QCOMPARE(RequestsTo(*unplugged_, 2), 0);
    // No file for what did not complete.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/silent.csv"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/unplugged.csv"))));
}

void TestCliFleet::info_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("records");
    QTest::newRow("on the bus") << "bus" << 700;
    QTest::newRow("on its own port") << "own" << 250;
}

// fleet info: the record information, the interval the recorders were
// started with, and channel 1's parameters as the recorder holds them.
void TestCliFleet::info() {
    QFETCH(QString, name);
    QFETCH(int, records);
    const QString file = path(QStringLiteral("info.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("bus,%1,1,38400\nown,%2,2,38400\n")
                .arg(QString::fromStdString(bus_->devicePath()), QString::fromStdString(own_->devicePath()))
                .toUtf8());
    f.close();
    const Run r = run({QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("info"), QStringLiteral("--fleet"),
                       file, QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    QJsonObject line;
    for (const QByteArray& l : r.out.split('\n'))
        if (const QJsonObject o = QJsonDocument::fromJson(l).object(); o[QStringLiteral("recorder")] == name) line = o;
    QCOMPARE(line[QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(line[QStringLiteral("count")].toInt(), records);
    QCOMPARE(line[QStringLiteral("pointer")].toInt(), 10 * records);
    QCOMPARE(line[QStringLiteral("interval")].toInt(), 3600);
    const sim::Recorder& rec = name == u"bus" ? *bus_ : *own_;
    const QJsonObject params = line[QStringLiteral("channel1")].toObject();
    // Channel 1's block from register 49 on, its point type the last of seven.
    QCOMPARE(params[QStringLiteral("pointType")].toInt(), int(int16_t(rec.holding(55))));
    QCOMPARE(params[QStringLiteral("coefficient")].toInt(), int(int16_t(rec.holding(49))));
}

// The table on standard error: a row a recorder, after a header.
void TestCliFleet::table() {
    const QList<QByteArray> lines = fleet_.err.split('\n');
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].simplified() == "NAME PORT STATION OUTCOME READ NEW TIME DRIFT") header = i;
    QVERIFY2(header >= 0, fleet_.err.constData());
    const QStringList names{QStringLiteral("silent"), QStringLiteral("bus"),          QStringLiteral("own"),   QStringLiteral("crc"),
                            QStringLiteral("unplugged"), QStringLiteral("after-unplug"), QStringLiteral("absent")};
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QStringList cells = QString::fromUtf8(lines.value(header + 1 + k)).simplified().split(u' ');
        QCOMPARE(cells.value(0), names[k]);
    }
    const QString bus = QString::fromUtf8(lines.value(header + 2)).simplified();
    QVERIFY2(bus.contains(QStringLiteral(" 1 ok 700 700 ")), qPrintable(bus));
}

void TestCliFleet::badFile_data() {
    QTest::addColumn<QString>("text");  // %1: the recorder's device
    QTest::addColumn<QString>("said");
    QTest::newRow("two baud rates on one port") << "a,%1,1,38400\n# b\nb,%1,2,9600\n" << "line 3: the port";
    QTest::newRow("a station out of range") << "a,%1,1,38400\n\nb,%1,300,38400\n" << "line 3: the station";
    QTest::newRow("three fields") << "a,%1,1\n" << "line 1: 3 fields";
    QTest::newRow("a name twice") << "a,%1,1,38400\na,%1,2,38400\n" << "line 2: the name \"a\"";
}

void TestCliFleet::badFile() {
    QFETCH(QString, text);
    QFETCH(QString, said);
    const auto r = start(1, 10);
    QVERIFY(r);
    const QString file = path(QStringLiteral("bad.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.arg(QString::fromStdString(r->devicePath())).toUtf8());
    f.close();
    for (const char* action : {"check", "download"}) {
        QStringList args{QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QString::fromLatin1(action),
                         QStringLiteral("--fleet"), file};
        if (qstrcmp(action, "download") == 0) args << QStringLiteral("--archive") << path(QStringLiteral("bad.sqlite"));
        const Run run = this->run(args);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(QStringLiteral("%1: %2").arg(file, said).toUtf8()), run.err.constData());
        QVERIFY(run.err.contains("nothing was sent"));
        QVERIFY(run.out.isEmpty());
    }
    QTest::qWait(50);
    QVERIFY(r->requests().empty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("bad.sqlite"))));
}

void TestCliFleet::noPortOpens() {
    const QString file = path(QStringLiteral("absent.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("a,/dev/km4706-fleet-absent-1,1,9600\nb,/dev/km4706-fleet-absent-2,1,9600\n");
    f.close();
    const Run run = this->run({QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("check"),
                               QStringLiteral("--fleet"), file});
    QCOMPARE(run.code, 3);
    QVERIFY(run.err.contains("km4706: a (/dev/km4706-fleet-absent-1, station 1): cannot open"));
    QVERIFY(run.err.contains("km4706: b (/dev/km4706-fleet-absent-2, station 1): cannot open"));
}

// Ctrl-C during two downloads on two paced lines ends both with 130 and
// keeps what each had read in the archive, every record as its memory holds
// it; a recorder waiting for its turn on one of the buses is asked nothing.
void TestCliFleet::interrupted() {
    std::unique_ptr<sim::Recorder> paced[2];
    for (int k = 0; k < 2; ++k) {
        paced[k] = std::make_unique<sim::Recorder>(sim::Options{1, kBaud, 1, 3000, 3600, 1.0, 0, true});
        std::string error;
        QVERIFY2(paced[k]->start(&error), error.c_str());
    }
    const QString file = path(QStringLiteral("paced.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("p0,%1,1,38400\np1,%2,1,38400\nnext,%1,2,38400\n")
                .arg(QString::fromStdString(paced[0]->devicePath()), QString::fromStdString(paced[1]->devicePath()))
                .toUtf8());
    f.close();
    const QString a = path(QStringLiteral("interrupted.sqlite"));
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    CloseOnExec();
    p.start(QStringLiteral(KM4706_PROGRAM), {QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("download"),
                                             QStringLiteral("--fleet"), file, QStringLiteral("--archive"), a, QStringLiteral("--json")});
    QVERIFY(p.waitForStarted());
    // 30 000 bytes each: 150 blocks. Ctrl-C once both have read a few.
    auto blocks = [](const sim::Recorder& r) {
        int n = 0;
        for (const auto& q : r.requests()) n += q.size() == 8 && q[1] == 0x04;
        return n;
    };
    QVERIFY(QTest::qWaitFor([&] { return blocks(*paced[0]) >= 3 && blocks(*paced[1]) >= 3; }, 60000));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 130);
    const QByteArray out = p.readAllStandardOutput();
    for (int k = 0; k < 2; ++k) {
        const QString name = QStringLiteral("p%1").arg(k);
        QJsonObject line;
        for (const QByteArray& l : out.split('\n'))
            if (const QJsonObject o = QJsonDocument::fromJson(l).object(); o[QStringLiteral("recorder")] == name) line = o;
        QCOMPARE(line[QStringLiteral("outcome")].toString(), QStringLiteral("interrupted"));
        QCOMPARE(line[QStringLiteral("pointer")].toInt(), 30000);
        const QJsonArray kept = Query(a, QStringLiteral("SELECT r.raw FROM records r JOIN recorders n ON n.id = r.recorder_id "
                                                        "WHERE n.name = '%1' ORDER BY r.memory_offset").arg(name));
        QVERIFY2(kept.size() >= 3 * 20 && kept.size() < 3000, qPrintable(QString::number(kept.size())));
        QCOMPARE(kept, Words(*paced[k], int(kept.size())));
    }
    QJsonObject next;
    for (const QByteArray& l : out.split('\n'))
        if (const QJsonObject o = QJsonDocument::fromJson(l).object(); o[QStringLiteral("recorder")].toString() == u"next") next = o;
    QCOMPARE(next[QStringLiteral("outcome")].toString(), QStringLiteral("interrupted"));
    QCOMPARE(RequestsTo(*paced[0], 2), 0);
}

// The recorder's clock as its registers hold it (BCD: 28 min<<8|sec, 29
// day<<8|hour, 30 weekday<<8|month, 31 0x20<<8|year).
QDateTime SimClock(const sim::Recorder& r) {
    auto bcd = [](int b) { return (b >> 4) * 10 + (b & 15); };
    const int minSec = r.holding(28), dayHour = r.holding(29), month = r.holding(30), year = r.holding(31);
    return QDateTime(QDate(2000 + bcd(year & 0xFF), bcd(month & 0xFF), bcd(dayHour >> 8)),
                     QTime(bcd(dayHour & 0xFF), bcd(minSec >> 8), bcd(minSec & 0xFF)));
}

// fleet clock --set-now: the recorders on two ports, one ahead and one
// behind, set to the PC's time; a silent station on one of the buses fails
// alone.
void TestCliFleet::clockSetNow() {
    std::unique_ptr<sim::Recorder> ahead =
        std::make_unique<sim::Recorder>(sim::Options{1, kBaud, 1, 0, 3600, 1.0, 0, false, 120});
    std::unique_ptr<sim::Recorder> behind =
        std::make_unique<sim::Recorder>(sim::Options{3, kBaud, 1, 0, 3600, 1.0, 0, false, -300});
    std::string error;
    QVERIFY2(ahead->start(&error) && behind->start(&error), error.c_str());
    QVERIFY(std::abs(QDateTime::currentDateTime().secsTo(SimClock(*ahead)) - 120) <= 2);
    const QString file = path(QStringLiteral("clock.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("ahead,%1,1,38400\nsilent,%1,7,38400\nbehind,%2,3,38400\n")
                .arg(QString::fromStdString(ahead->devicePath()), QString::fromStdString(behind->devicePath()))
                .toUtf8());
    f.close();
    const Run r = run({QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("clock"), QStringLiteral("--set-now"),
                       QStringLiteral("--fleet"), file, QStringLiteral("--json"), QStringLiteral("--timeout"),
                       QString::number(kTimeoutMs), QStringLiteral("--retries"), QString::number(kRetries)});
    QCOMPARE(r.code, 1);
    std::map<QString, QJsonObject> lines;
    for (const QByteArray& l : r.out.split('\n'))
        if (const QJsonObject o = QJsonDocument::fromJson(l).object(); !o.isEmpty()) lines[o[QStringLiteral("recorder")].toString()] = o;
    QCOMPARE(lines[QStringLiteral("ahead")][QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(lines[QStringLiteral("behind")][QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(lines[QStringLiteral("silent")][QStringLiteral("outcome")].toString(), QStringLiteral("no reply"));
    QCOMPARE(lines[QStringLiteral("ahead")][QStringLiteral("differenceBefore")].toInt(), 120);
    QCOMPARE(lines[QStringLiteral("behind")][QStringLiteral("differenceBefore")].toInt(), -300);
    // Each recorder's clock now keeps the PC's time.
    for (const sim::Recorder* rec : {ahead.get(), behind.get()})
        QVERIFY2(std::abs(QDateTime::currentDateTime().secsTo(SimClock(*rec))) <= 2, qPrintable(SimClock(*rec).toString()));
}

// Three recorders at stations 1, 2 and 3 on one line, and a silent
// station 4 among them: each healthy one complete in the archive, read one
// after the other, each request to its own station.
void TestCliFleet::stationsOnOneBus() {
    std::unique_ptr<sim::Recorder> r[3];
    const int sizes[3] = {300, 120, 450};
    for (int k = 0; k < 3; ++k) {
        r[k] = std::make_unique<sim::Recorder>(sim::Options{k + 1, kBaud, 1, sizes[k], 3600});
        std::string error;
        QVERIFY2(r[k]->start(&error), error.c_str());
    }
    testsupport::PtyBus bus({r[0].get(), r[1].get(), r[2].get()});
    QVERIFY(bus.ok());
    const QString file = path(QStringLiteral("bus.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("s1,%1,1,38400\ns4,%1,4,38400\ns2,%1,2,38400\ns3,%1,3,38400\n").arg(bus.path()).toUtf8());
    f.close();
    const QString a = path(QStringLiteral("bus.sqlite"));
    const Run run = this->run({QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("download"),
                               QStringLiteral("--fleet"), file, QStringLiteral("--archive"), a, QStringLiteral("--json"),
                               QStringLiteral("--timeout"), QString::number(kTimeoutMs), QStringLiteral("--retries"),
                               QString::number(kRetries)});
    QCOMPARE(run.code, 1);
    std::map<QString, QJsonObject> lines;
    for (const QByteArray& l : run.out.split('\n'))
        if (const QJsonObject o = QJsonDocument::fromJson(l).object(); !o.isEmpty()) lines[o[QStringLiteral("recorder")].toString()] = o;
    QCOMPARE(lines[QStringLiteral("s4")][QStringLiteral("outcome")].toString(), QStringLiteral("no reply"));
    for (int k = 0; k < 3; ++k) {
        const QString name = QStringLiteral("s%1").arg(k + 1);
        QCOMPARE(lines[name][QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
        QCOMPARE(lines[name][QStringLiteral("records")].toInt(), sizes[k]);
        QCOMPARE(Query(a, QStringLiteral("SELECT r.raw FROM records r JOIN recorders n ON n.id = r.recorder_id "
                                         "WHERE n.name = '%1' ORDER BY r.memory_offset").arg(name)),
                 Words(*r[k], sizes[k]));
    }
    // Every recorder heard every request; one station at a time, in the file's order.
    const auto heard = r[0]->requests();
    QList<int> order;
    for (const auto& q : heard)
        if (order.isEmpty() || order.last() != q[0]) order << q[0];
    QCOMPARE(order, (QList<int>{1, 4, 2, 3}));
    QCOMPARE(RequestsTo(*r[0], 4), kRetries + 1);
}

// The lines of a fleet run's --json output, by recorder.
std::map<QString, QJsonObject> Lines(const QByteArray& out) {
    std::map<QString, QJsonObject> lines;
    for (const QByteArray& l : out.split('\n'))
        if (const QJsonObject o = QJsonDocument::fromJson(l).object(); !o.isEmpty()) lines[o[QStringLiteral("recorder")].toString()] = o;
    return lines;
}

// A recorder that failed a download is asked once, without retries, in the
// next one: a silent one costs a single request and is failed at once,
// one that answers again is read whole and taken off the archive's list.
// check tries it with its retries and names it; --no-archive knows nothing
// of it.
void TestCliFleet::backOff() {
    const auto r = start(1, 40);
    QVERIFY(r);
    r->addFault({sim::Fault::Silence});
    const QString file = path(QStringLiteral("backoff.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("quiet,%1,1,38400\n").arg(QString::fromStdString(r->devicePath())).toUtf8());
    f.close();
    const QString a = path(QStringLiteral("backoff.sqlite"));
    auto fleet = [&](const char* action, const QStringList& more = {}) {
        r->clearRequests();
        return run(QStringList{QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QString::fromLatin1(action),
                               QStringLiteral("--fleet"), file, QStringLiteral("--json"), QStringLiteral("--timeout"),
                               QString::number(kTimeoutMs), QStringLiteral("--retries"), QString::number(kRetries)} +
                   (more.isEmpty() ? QStringList{QStringLiteral("--archive"), a} : more));
    };
    const QString kept = QStringLiteral("SELECT recorder, outcome, runs FROM fleet_failures");

    // The first run: every attempt of its first request.
    Run first = fleet("download");
    QCOMPARE(first.code, 1);
    QJsonObject line = Lines(first.out)[QStringLiteral("quiet")];
    QCOMPARE(line[QStringLiteral("outcome")].toString(), QStringLiteral("no reply"));
    QCOMPARE(line[QStringLiteral("failedLastRun")], QJsonValue(false));
    QCOMPARE(line[QStringLiteral("singleAttempt")], QJsonValue(false));
    QCOMPARE(RequestsTo(*r, 1), kRetries + 1);
    QCOMPARE(Query(a, kept), (QJsonArray{QJsonArray{QStringLiteral("quiet"), QStringLiteral("no reply"), 1}}));

    // The second: one request, and failed at once.
    Run second = fleet("download");
    QCOMPARE(second.code, 1);
    line = Lines(second.out)[QStringLiteral("quiet")];
    QCOMPARE(RequestsTo(*r, 1), 1);
    QCOMPARE(line[QStringLiteral("outcome")].toString(), QStringLiteral("no reply"));
    QCOMPARE(line[QStringLiteral("singleAttempt")], QJsonValue(true));
    QCOMPARE(line[QStringLiteral("failedLastRun")], QJsonValue(true));
    const QString said = QStringLiteral("failed last run, tried once this run without retries: record count read: no reply");
    QVERIFY2(line[QStringLiteral("error")].toString().startsWith(said), qPrintable(line[QStringLiteral("error")].toString()));
    QVERIFY2(second.err.contains(QStringLiteral("km4706: quiet (%1, station 1): %2").arg(QString::fromStdString(r->devicePath()), said).toUtf8()),
             second.err.constData());
    QVERIFY2(second.err.contains("no reply (failed last run)"), second.err.constData());
    QCOMPARE(Query(a, kept), (QJsonArray{QJsonArray{QStringLiteral("quiet"), QStringLiteral("no reply"), 2}}));

    // check: its retries, and the failure named; the list stays as it is.
    Run check = fleet("check");
    QCOMPARE(check.code, 1);
    QCOMPARE(RequestsTo(*r, 1), kRetries + 1);
    line = Lines(check.out)[QStringLiteral("quiet")];
    QCOMPARE(line[QStringLiteral("failedLastRun")], QJsonValue(true));
    QCOMPARE(line[QStringLiteral("lastFailure")].toObject()[QStringLiteral("runs")].toInt(), 2);
    QCOMPARE(line[QStringLiteral("lastFailure")].toObject()[QStringLiteral("outcome")].toString(), QStringLiteral("no reply"));
    QVERIFY2(check.err.contains("quiet: failed the last fleet download ("), check.err.constData());
    QVERIFY2(check.err.contains(", 2 runs in a row): no reply;"), check.err.constData());
    QCOMPARE(Query(a, kept), (QJsonArray{QJsonArray{QStringLiteral("quiet"), QStringLiteral("no reply"), 2}}));

    // --no-archive: no list read, none written.
    Run loose = fleet("download", {QStringLiteral("--no-archive")});
    QCOMPARE(loose.code, 1);
    QCOMPARE(RequestsTo(*r, 1), kRetries + 1);
    line = Lines(loose.out)[QStringLiteral("quiet")];
    QVERIFY(line[QStringLiteral("failedLastRun")].isNull());
    QCOMPARE(line[QStringLiteral("singleAttempt")], QJsonValue(false));
    QCOMPARE(Query(a, kept), (QJsonArray{QJsonArray{QStringLiteral("quiet"), QStringLiteral("no reply"), 2}}));

    // It answers again: its one attempt, then its whole run, and off the list.
    r->clearFaults();
    Run back = fleet("download");
    QCOMPARE(back.code, 0);
    line = Lines(back.out)[QStringLiteral("quiet")];
    QCOMPARE(line[QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(line[QStringLiteral("singleAttempt")], QJsonValue(true));
    QCOMPARE(line[QStringLiteral("records")].toInt(), 40);
    QCOMPARE(line[QStringLiteral("new")].toInt(), 40);
    QCOMPARE(Query(a, kept), QJsonArray());
    QCOMPARE(Query(a, QStringLiteral("SELECT r.raw FROM records r JOIN recorders n ON n.id = r.recorder_id "
                                     "WHERE n.name = 'quiet' ORDER BY r.memory_offset")),
             Words(*r, 40));
    // The next run knows of no failure.
    Run after = fleet("download");
    QCOMPARE(after.code, 0);
    line = Lines(after.out)[QStringLiteral("quiet")];
    QCOMPARE(line[QStringLiteral("failedLastRun")], QJsonValue(false));
    QCOMPARE(line[QStringLiteral("singleAttempt")], QJsonValue(false));
    QVERIFY(!after.err.contains("failed last run"));
}

void TestCliFleet::backOffFaults_data() {
    QTest::addColumn<QString>("sql");       // planted after a first run, in which the silent one failed
    QTest::addColumn<bool>("readable");     // the list can still be read
    QTest::addColumn<QString>("named");     // a part of what standard error says
    QTest::newRow("the list's table gone") << "DROP TABLE fleet_failures" << false << "no such table";
    QTest::newRow("the list takes no row")
        << "CREATE TRIGGER planted BEFORE INSERT ON fleet_failures BEGIN SELECT RAISE(ABORT, 'planted fault'); END" << true
        << "planted fault";
}

// A fault of the archive's list of failed recorders is named, and the run
// goes on: the healthy recorder read whole and archived, the silent one
// asked as the list allows, the exit code the recorders'.
void TestCliFleet::backOffFaults() {
    QFETCH(QString, sql);
    QFETCH(bool, readable);
    QFETCH(QString, named);
    const auto healthy = start(1, 30);
    const auto silent = start(1, 10);
    QVERIFY(healthy && silent);
    silent->addFault({sim::Fault::Silence});
    const QString file = path(QStringLiteral("faults.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("healthy,%1,1,38400\nsilent,%2,1,38400\n")
                .arg(QString::fromStdString(healthy->devicePath()), QString::fromStdString(silent->devicePath()))
                .toUtf8());
    f.close();
    const QString a = path(QStringLiteral("faults-%1.sqlite").arg(QTest::currentDataTag()).replace(u' ', u'-'));
    const QStringList args{QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("download"),
                           QStringLiteral("--fleet"), file, QStringLiteral("--json"), QStringLiteral("--timeout"),
                           QString::number(kTimeoutMs), QStringLiteral("--retries"), QString::number(kRetries),
                           QStringLiteral("--archive"), a};
    QCOMPARE(run(args).code, 1);
    QVERIFY(Exec(a, sql));
    silent->clearRequests();
    const Run r = run(args);
    QCOMPARE(r.code, 1);
    const auto lines = Lines(r.out);
    const QJsonObject h = lines.at(QStringLiteral("healthy"));
    QCOMPARE(h[QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(h[QStringLiteral("records")].toInt(), 30);
    QCOMPARE(h[QStringLiteral("archive")].toObject()[QStringLiteral("archived")].toInt(), 30);
    QCOMPARE(lines.at(QStringLiteral("silent"))[QStringLiteral("outcome")].toString(), QStringLiteral("no reply"));
    QVERIFY2(r.err.contains(named.toUtf8()), r.err.constData());
    QCOMPARE(r.err.contains("km4706: the archive cannot tell which recorders failed the last run ("), !readable);
    QVERIFY2(r.err.contains("km4706: the archive cannot keep which recorders failed this run ("), r.err.constData());
    // Without the list, every attempt; with it, one.
    QCOMPARE(RequestsTo(*silent, 1), readable ? 1 : kRetries + 1);
    QCOMPARE(lines.at(QStringLiteral("silent"))[QStringLiteral("failedLastRun")], readable ? QJsonValue(true) : QJsonValue());
}

// The page.txt line of a recorder's first `n` records, from its memory's
// bytes: the data text (" XX" a byte) between double quotes, then CR LF.
static QByteArray PageLine(const sim::Recorder& r, int n) {
    QByteArray line = "\"";
    for (const uint8_t b : r.memory(0, 10 * n)) line += ' ' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    return line + "\"\r\n";
}

void TestCliFleet::archiveFault_data() {
    QTest::addColumn<QString>("name");   // the recorder's name in the fleet file
    QTest::addColumn<QString>("safe");   // the name its file is given
    QTest::addColumn<QString>("fault");  // "junk", "read-only"
    QTest::addColumn<bool>("noFolder");  // data/ is a file: nothing can be kept either
    QTest::addColumn<QString>("named");  // a part of the archive's fault
    // As root the permission bits stop no write: a schema newer than the program's is refused instead.
    const bool root = ::geteuid() == 0;
    QTest::newRow("not SQLite, a name unsafe in a file name") << "field:1*?" << "field_1__" << "junk" << false << "不是 SQLite 数据库";
    QTest::newRow(root ? "newer schema" : "read-only") << "ro" << "ro" << "read-only" << false
                                                       << (root ? "比本程序的" : "只读");
    QTest::newRow("not SQLite, and no folder to keep it in") << "lost" << "lost" << "junk" << true << "不是 SQLite 数据库";
}

// A fault of the archive costs no download: what was read is kept in a file
// of its own in the data folder's data/, in page.txt's line form, and the
// summary names the fault and the file; the file brought in by archive
// import gives every record. When even that file cannot be written, both
// faults are named.
void TestCliFleet::archiveFault() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QFETCH(QString, fault);
    QFETCH(bool, noFolder);
    QFETCH(QString, named);
    constexpr int kRecords = 30;
    const auto rec = start(1, kRecords);
    QVERIFY(rec);
    QTemporaryDir home;  // the data folder of --dir: the fleet file, ModSet.set, data/
    QVERIFY(home.isValid());
    const QDir dir(home.path());
    QFile mod(dir.filePath(QStringLiteral("ModSet.set")));
    QVERIFY(mod.open(QIODevice::WriteOnly));
    mod.write("3,2,1\r\n");
    mod.close();
    const QString file = dir.filePath(QStringLiteral("fleet.set"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("%1,%2,1,38400\n").arg(name, QString::fromStdString(rec->devicePath())).toUtf8());
    f.close();
    const QString data = dir.filePath(QStringLiteral("data"));
    if (noFolder) {
        QFile blocker(data);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    // The archive, in a folder of its own.
    QVERIFY(dir.mkdir(QStringLiteral("arch")));
    const QString folder = dir.filePath(QStringLiteral("arch"));
    const QString a = QDir(folder).filePath(QStringLiteral("a.sqlite"));
    if (fault == u"junk") {
        QFile j(a);
        QVERIFY(j.open(QIODevice::WriteOnly));
        j.write(QByteArray("\x01\x02junk, not a database\xff\xfe").repeated(64));
    } else if (::geteuid() == 0) {
        QVERIFY(Exec(a, QStringLiteral("PRAGMA user_version = 99")));
    } else {
        QVERIFY(Exec(a, QStringLiteral("CREATE TABLE planted (x)")));
        QVERIFY(Exec(a, QStringLiteral("DROP TABLE planted")));
        QVERIFY(::chmod(QFile::encodeName(a).constData(), 0444) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    }
    const QByteArray archiveBefore = clitest::FileBytes(a);
    const Run r = run({QStringLiteral("--dir"), home.path(), QStringLiteral("fleet"), QStringLiteral("download"), QStringLiteral("--json"),
                       QStringLiteral("--timeout"), QString::number(kTimeoutMs), QStringLiteral("--retries"), QString::number(kRetries),
                       QStringLiteral("--archive"), a});
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(a).constData(), 0644);
    QCOMPARE(r.code, 1);
    QCOMPARE(clitest::FileBytes(a), archiveBefore);  // the archive left as it was
    const QJsonObject o = clitest::JsonLine(clitest::Lines(r.out).value(0));
    QCOMPARE(o[QStringLiteral("recorder")].toString(), name);
    QCOMPARE(o[QStringLiteral("outcome")].toString(), QStringLiteral("not archived"));
    QCOMPARE(o[QStringLiteral("records")].toInt(), kRecords);
    const QString error = o[QStringLiteral("error")].toString();
    QVERIFY2(error.contains(named), qPrintable(error));
    // The summary line names the same.
    QVERIFY2(r.err.contains(QStringLiteral("km4706: %1 (%2, station 1): %3\n").arg(name, QString::fromStdString(rec->devicePath()), error).toUtf8()),
             r.err.constData());
    QVERIFY2(r.err.contains(QStringLiteral(" not archived ").toUtf8()), r.err.constData());

    if (noFolder) {
        // Both faults named; nothing kept.
        QVERIFY2(error.contains(QStringLiteral("; nor could it be kept in %1").arg(QDir(data).absoluteFilePath(safe))), qPrintable(error));
        QVERIFY(o[QStringLiteral("kept")].isNull());
        QVERIFY(QFileInfo(data).isFile());
        return;
    }
    // The file: <name>-<yyyyMMdd-HHmmss>.txt in data/, named in the summary.
    const QStringList files = QDir(data).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^%1-\\d{8}-\\d{6}\\.txt$").arg(QRegularExpression::escape(safe))).match(files[0]).hasMatch(),
             qPrintable(files[0]));
    const QString kept = QDir(data).absoluteFilePath(files[0]);
    QVERIFY2(error.endsWith(QStringLiteral("; kept in %1").arg(kept)), qPrintable(error));
    QCOMPARE(o[QStringLiteral("kept")].toString(), kept);
    // Its bytes: the page.txt line of every record the recorder holds.
    QCOMPARE(clitest::FileBytes(kept), PageLine(*rec, kRecords));
    // Brought into a fresh archive: every record.
    const QString fresh = dir.filePath(QStringLiteral("fresh.sqlite"));
    const Run in = run({QStringLiteral("archive"), QStringLiteral("import"), kept, QStringLiteral("--recorder"), name,
                        QStringLiteral("--archive"), fresh, QStringLiteral("--dir"), home.path()});
    QVERIFY2(in.code == 0, in.err.constData());
    QCOMPARE(Query(fresh, QStringLiteral("SELECT r.raw FROM records r JOIN recorders n ON n.id = r.recorder_id "
                                         "WHERE n.name = '%1' ORDER BY r.local_time").arg(name)),
             Words(*rec, kRecords));
}

// fleet download with --timeout auto (the default) keeps what it learned of
// each recorder's reply times in that recorder's entry; a second run starts
// from it and keeps it up to date.
void TestCliFleet::learnedTimeoutKept() {
    std::unique_ptr<sim::Recorder> paced[2];
    for (int k = 0; k < 2; ++k) {
        paced[k] = std::make_unique<sim::Recorder>(sim::Options{k + 1, kBaud, 1, 50, 3600, 1.0, 0, true});
        std::string error;
        QVERIFY2(paced[k]->start(&error), error.c_str());
    }
    const QString file = path(QStringLiteral("learned.fleet"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("l1,%1,1,38400\nl2,%2,2,38400\n")
                .arg(QString::fromStdString(paced[0]->devicePath()), QString::fromStdString(paced[1]->devicePath()))
                .toUtf8());
    f.close();
    const QString a = path(QStringLiteral("learned.sqlite"));
    const QStringList args{QStringLiteral("--dir"), dir_.path(), QStringLiteral("fleet"), QStringLiteral("download"),
                           QStringLiteral("--fleet"), file, QStringLiteral("--archive"), a};
    const QString kept = QStringLiteral("SELECT name, substr(turnaround, 1, 3) FROM recorders ORDER BY name");
    const QJsonArray both{QJsonArray{QStringLiteral("l1"), QStringLiteral("v1 ")}, QJsonArray{QStringLiteral("l2"), QStringLiteral("v1 ")}};
    const Run first = run(args);
    QCOMPARE(first.code, 0);
    QCOMPARE(Query(a, kept), both);
    const Run second = run(args);
    QCOMPARE(second.code, 0);
    QCOMPARE(Query(a, kept), both);
}

QTEST_GUILESS_MAIN(TestCliFleet)
#include "tst_clifleet.moc"
