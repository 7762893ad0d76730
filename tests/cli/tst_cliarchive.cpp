// km4706 download into the record archive, run as a process against the
// simulated recorder on a pseudo-terminal of the test's own: a download
// made twice holds each record once, two processes writing the same
// download at once add no duplicate, a value read again differently is a
// conflict, a bad recorder name is refused before anything is sent, an
// archive that cannot be written loses nothing of the download's file, and
// the archive's lists; saved files imported give the rows the download
// archived, and files that are none are named. The archive is read back
// with Python's sqlite3.
#include "clitest.h"
#include "openpyxlreader.h"
#include "recorder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

using namespace clitest;

namespace {

// The records of the recorder's memory as (local time, raw word): the BCD
// bytes spell the digits.
QList<QPair<QString, int>> Stored(const std::vector<uint8_t>& m, int n) {
    QList<QPair<QString, int>> out;
    for (int i = 0; i < n; ++i) {
        const size_t at = size_t(10 * i);
        out << qMakePair(QStringLiteral("20%1-%2-%3T%4:%5:%6")
                             .arg(Two(m[at + 2]), Two(m[at + 3]), Two(m[at + 4]), Two(m[at + 5]), Two(m[at + 6]), Two(m[at + 7])),
                         m[at + 8] * 256 + m[at + 9]);
    }
    return out;
}

// A record for the recorder's memory: the mark, the BCD time, the word.
std::vector<uint8_t> RecordAt(const QDateTime& t, int raw) {
    return {0x5B, 0x5D, Bcd(t.date().year() - 2000), Bcd(t.date().month()), Bcd(t.date().day()), Bcd(t.time().hour()),
            Bcd(t.time().minute()), Bcd(t.time().second()), uint8_t(raw >> 8), uint8_t(raw & 0xFF)};
}

}  // namespace

class TestCliArchive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void downloadedTwice_data();
    void downloadedTwice();
    void twoAtOnce();
    void conflict();
    void badRecorder_data();
    void badRecorder();
    void archiveFault_data();
    void archiveFault();
    void noArchive();
    void lists();
    void exported();
    void exportRefused_data();
    void exportRefused();
    void importedLikeDownload_data();
    void importedLikeDownload();
    void importRefused();
    void learnedTimeout_data();
    void learnedTimeout();

private:
    struct Result {
        int code = -1;
        QByteArray out, err;
    };
    std::unique_ptr<sim::Recorder> recorder(int records) const;
    Result run(const QStringList& args) const;
    QStringList link(const sim::Recorder& r) const;
    QString path(const QString& name) const { return QDir(dir_->path()).filePath(name); }
    QString archiveFile() const { return path(QStringLiteral("a.sqlite")); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<sim::Recorder> rec_;
    QTemporaryDir home_;
};

void TestCliArchive::initTestCase() {
    QVERIFY(home_.isValid());
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, QDir(home_.path()).filePath(QString::fromLatin1(v)).toLocal8Bit());
}

void TestCliArchive::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QFile mod(path(QStringLiteral("ModSet.set")));
    QVERIFY(mod.open(QIODevice::WriteOnly));
    mod.write("3,2,1\r\n");
    mod.close();
    rec_ = recorder(25);
    QVERIFY(rec_);
}

void TestCliArchive::cleanup() {
    rec_.reset();
    dir_.reset();
}

// Records an hour apart: none is added while a test runs.
std::unique_ptr<sim::Recorder> TestCliArchive::recorder(int records) const {
    auto r = std::make_unique<sim::Recorder>(sim::Options{1, 38400, 1, records, 3600});
    std::string error;
    if (!r->start(&error)) {
        qWarning("%s", error.c_str());
        return nullptr;
    }
    return r;
}

TestCliArchive::Result TestCliArchive::run(const QStringList& args) const {
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    CloseOnExec();
    p.start(QStringLiteral(KM4706_PROGRAM), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    Result r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QStringList TestCliArchive::link(const sim::Recorder& r) const {
    return {QStringLiteral("--dir"), dir_->path(), QStringLiteral("--port"), QString::fromStdString(r.devicePath()),
            QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--station"), QStringLiteral("1")};
}

// Downloaded twice: the second adds nothing, and the archive holds each of
// the recorder's records once, with its time and word, under the name made
// from the port and the station. Past the pointer lie five old records (as
// after the pointer was cleared): the fixed waits' page loop reads them, and
// they are not archived.
void TestCliArchive::downloadedTwice_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("verified") << QStringList{};
    QTest::newRow("fixed waits") << QStringList{QStringLiteral("--fixed-waits")};
}

void TestCliArchive::downloadedTwice() {
    QFETCH(QStringList, extra);
    std::vector<uint8_t> old;
    for (int i = 0; i < 5; ++i) {
        const auto r = RecordAt(QDateTime(QDate(2020, 1, 1), QTime(i, 0), Qt::UTC), 4000 + i);
        old.insert(old.end(), r.begin(), r.end());
    }
    rec_->setMemory(250, old);
    const QStringList args = link(*rec_) << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                                         << QStringLiteral("--archive") << archiveFile() << extra;
    const Result first = run(args);
    QCOMPARE(first.code, 0);
    QCOMPARE(first.out, QByteArray());
    // The page loop reads three pages of 200 bytes, the old records among them.
    QVERIFY2(first.err.startsWith(extra.isEmpty() ? "km4706: 25 records, 250 bytes in 2 blocks" : "km4706: 25 records, 600 bytes in 3 blocks"),
             first.err.constData());
    QCOMPARE(Lines(first.err).value(1), QByteArray("km4706: archived 25 records: 25 new, 0 conflicts"));
    const Result second = run(args);
    QCOMPARE(second.code, 0);
    QCOMPARE(Lines(second.err).value(1), QByteArray("km4706: archived 25 records: 0 new, 0 conflicts"));

    const auto want = Stored(rec_->memory(0, 250), 25);
    const QJsonArray rows = Query(archiveFile(), QStringLiteral("SELECT local_time, raw FROM records ORDER BY memory_offset"));
    QCOMPARE(rows.size(), 25);
    for (int i = 0; i < 25; ++i)
        QCOMPARE(rows[i].toArray(), (QJsonArray{want[i].first, want[i].second}));
    const QString name = QString::fromStdString(rec_->devicePath()) + QStringLiteral("-1");
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT name, station, last_baud FROM recorders")),
             (QJsonArray{QJsonArray{name, 1, 38400}}));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT archived, added, conflicts, record_count, record_pointer FROM downloads ORDER BY id")),
             (QJsonArray{QJsonArray{25, 25, 0, 25, 250}, QJsonArray{25, 0, 0, 25, 250}}));
}

// Two recorders holding the same memory, downloaded by two processes at
// once into one archive under one name: each record is there once.
void TestCliArchive::twoAtOnce() {
    auto other = recorder(0);
    QVERIFY(other);
    other->setMemory(0, rec_->memory(0, 250));
    for (int reg : {38, 39, 40}) other->setHolding(reg, rec_->holding(reg));
    QList<std::shared_ptr<QProcess>> processes;
    CloseOnExec();
    for (const sim::Recorder* r : {rec_.get(), other.get()}) {
        auto p = std::make_shared<QProcess>();
        p->setWorkingDirectory(dir_->path());
        p->start(QStringLiteral(KM4706_PROGRAM), link(*r) << QStringLiteral("download") << QStringLiteral("--json") << QStringLiteral("--out")
                                                           << QStringLiteral("r%1.csv").arg(processes.size())
                                                           << QStringLiteral("--archive") << archiveFile()
                                                           << QStringLiteral("--recorder") << QStringLiteral("北坡 3 号"));
        processes << p;
    }
    int added = 0;
    for (const auto& p : processes) {
        QVERIFY(p->waitForFinished(120000));
        const QByteArray err = p->readAllStandardError();
        QVERIFY2(p->exitCode() == 0, err.constData());
        // The summary goes to standard error, the data to the file.
        const QJsonObject a = JsonLine(err)[QLatin1String("archive")].toObject();
        QCOMPARE(a[QLatin1String("archived")].toInt(), 25);
        added += a[QLatin1String("added")].toInt();
    }
    QCOMPARE(added, 25);
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT count(*), count(DISTINCT local_time) FROM records")), (QJsonArray{QJsonArray{25, 25}}));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT count(*) FROM downloads")), (QJsonArray{QJsonArray{2}}));
}

// Record 5 reads differently the second time: a conflict, named after the
// note, listed by "archive conflicts", and the first value kept.
void TestCliArchive::conflict() {
    const QStringList args = link(*rec_) << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                                         << QStringLiteral("--archive") << archiveFile();
    QCOMPARE(run(args).code, 0);
    const auto before = Stored(rec_->memory(0, 250), 25);
    rec_->setMemory(48, {0x12, 0x34});  // record 5's word: 0x1234 = 46.60
    const Result r = run(args);
    QCOMPARE(r.code, 0);
    const QList<QByteArray> lines = Lines(r.err);
    QCOMPARE(lines.value(1), QByteArray("km4706: archived 25 records: 0 new, 1 conflicts"));
    QCOMPARE(QString::fromUtf8(lines.value(2)),
             QStringLiteral("km4706: conflict: channel 1 at %1: archived %2, downloaded 46.60")
                 .arg(before[4].first)
                 .arg(QString::asprintf("%05.2f", before[4].second / 100.0)));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT raw FROM records WHERE memory_offset = 40")), (QJsonArray{QJsonArray{before[4].second}}));
    const Result listed = run({QStringLiteral("archive"), QStringLiteral("conflicts"), QStringLiteral("--json"), QStringLiteral("--archive"), archiveFile()});
    QCOMPARE(listed.code, 0);
    QCOMPARE(Lines(listed.out).size(), 1);
    const QJsonObject c = JsonLine(listed.out);
    QCOMPARE(c[QLatin1String("time")].toString(), before[4].first);
    QCOMPARE(c[QLatin1String("archivedRaw")].toInt(), before[4].second);
    QCOMPARE(c[QLatin1String("downloadedRaw")].toInt(), 0x1234);
}

void TestCliArchive::badRecorder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << "" << "不能为空";
    QTest::newRow("spaces") << "  " << "不能为空";
    QTest::newRow("65 characters") << QString(65, u'n') << "最多 64 个字符";
}

// Refused before anything is sent, with exit code 2.
void TestCliArchive::badRecorder() {
    QFETCH(QString, name);
    QFETCH(QString, said);
    rec_->clearRequests();
    const Result r = run(link(*rec_) << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                                     << QStringLiteral("--archive") << archiveFile() << QStringLiteral("--recorder") << name);
    QCOMPARE(r.code, 2);
    QCOMPARE(Lines(r.err).size(), 1);
    QVERIFY2(r.err.startsWith("km4706: --recorder: ") && QString::fromUtf8(r.err).contains(said), r.err.constData());
    QVERIFY(rec_->requests().empty());
    QVERIFY(!QFileInfo::exists(archiveFile()));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("r.csv"))));
}

// An archive that is no archive: the download is written to its file all
// the same, the archive is left as it was, the fault is named and the exit
// code is 1.
void TestCliArchive::archiveFault_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("said");
    QTest::newRow("not SQLite") << QByteArray("\"5B 5D 19 03 07 08 00 00 09 29\"\r\n") << "不是 SQLite 数据库";
    QTest::newRow("a workbook") << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) << "不是 SQLite 数据库";
}

void TestCliArchive::archiveFault() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, said);
    QFile f(archiveFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(contents);
    f.close();
    const Result r = run(link(*rec_) << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                                     << QStringLiteral("--archive") << archiveFile());
    QCOMPARE(r.code, 1);
    // The archive's fault, then the download's summary, both on standard error.
    const QList<QByteArray> lines = Lines(r.err);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("km4706: the download was not archived: ") && QString::fromUtf8(lines[0]).contains(archiveFile()) &&
                 QString::fromUtf8(lines[0]).contains(said),
             r.err.constData());
    QVERIFY2(lines[1].startsWith("km4706: 25 records, 250 bytes in 2 blocks, "), r.err.constData());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(FileBytes(archiveFile()), contents);
    QCOMPARE(int(FileBytes(path(QStringLiteral("r.csv"))).count('\n')), 26);
}

// --no-archive: the download as before, no archive made anywhere.
void TestCliArchive::noArchive() {
    const Result r = run(link(*rec_) << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                                     << QStringLiteral("--no-archive"));
    QCOMPARE(r.code, 0);
    QCOMPARE(Lines(r.err).size(), 1);
    QVERIFY2(r.err.startsWith("km4706: 25 records, 250 bytes in 2 blocks, "), r.err.constData());
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), (QStringList{QStringLiteral("ModSet.set"), QStringLiteral("r.csv")}));
    const Result both = run(link(*rec_) << QStringLiteral("download") << QStringLiteral("--no-archive") << QStringLiteral("--archive")
                                        << archiveFile());
    QCOMPARE(both.code, 2);
}

// The lists: a memory of minute records with 10:10 to 10:12 missing.
void TestCliArchive::lists() {
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    std::vector<uint8_t> memory;
    int n = 0;
    for (int m = 0; m < 23; ++m) {
        if (m >= 10 && m <= 12) continue;
        const auto r = RecordAt(t0.addSecs(60 * m), 1000 + m);
        memory.insert(memory.end(), r.begin(), r.end());
        ++n;
    }
    rec_->setMemory(0, memory);
    rec_->setHolding(38, uint16_t(n));
    rec_->setHolding(39, uint16_t(10 * n));
    QCOMPARE(run(link(*rec_) << QStringLiteral("download") << QStringLiteral("--out") << QStringLiteral("r.csv")
                             << QStringLiteral("--archive") << archiveFile() << QStringLiteral("--recorder") << QStringLiteral("东坡"))
                 .code,
             0);
    const QStringList list{QStringLiteral("archive"), QStringLiteral("--json"), QStringLiteral("--archive"), archiveFile()};

    Result r = run(QStringList(list) << QStringLiteral("recorders"));
    QCOMPARE(r.code, 0);
    QJsonObject o = JsonLine(r.out);
    QCOMPARE(o[QLatin1String("recorder")].toString(), QStringLiteral("东坡"));
    QCOMPARE(o[QLatin1String("records")].toInt(), 20);
    QCOMPARE(o[QLatin1String("downloads")].toInt(), 1);
    QCOMPARE(o[QLatin1String("first")].toString(), QStringLiteral("2024-05-01T10:00:00"));
    QCOMPARE(o[QLatin1String("last")].toString(), QStringLiteral("2024-05-01T10:22:00"));

    r = run(QStringList(list) << QStringLiteral("downloads") << QStringLiteral("--recorder") << QStringLiteral("东坡"));
    QCOMPARE(r.code, 0);
    o = JsonLine(r.out);
    QCOMPARE((QList<int>{o[QLatin1String("count")].toInt(), o[QLatin1String("pointer")].toInt(), o[QLatin1String("archived")].toInt(),
                         o[QLatin1String("added")].toInt()}),
             (QList<int>{20, 200, 20, 20}));
    QCOMPARE(o[QLatin1String("outcome")].toString(), QStringLiteral("完成"));

    for (const QStringList& interval : {QStringList{}, QStringList{QStringLiteral("--interval"), QStringLiteral("60")}}) {
        r = run(QStringList(list) << QStringLiteral("gaps") << interval);
        QCOMPARE(r.code, 0);
        QCOMPARE(Lines(r.out).size(), 1);
        o = JsonLine(r.out);
        QCOMPARE((QStringList{o[QLatin1String("from")].toString(), o[QLatin1String("to")].toString()}),
                 (QStringList{QStringLiteral("2024-05-01T10:10:00"), QStringLiteral("2024-05-01T10:12:00")}));
        QCOMPARE(o[QLatin1String("missing")].toInt(), 3);
    }
    // In text, one line a gap.
    r = run({QStringLiteral("archive"), QStringLiteral("gaps"), QStringLiteral("--archive"), archiveFile()});
    QCOMPARE(r.out, QStringLiteral("东坡  channel 1  2024-05-01T10:10:00 to 2024-05-01T10:12:00  3 records missing (interval 60 s)\n").toUtf8());

    // A recorder the archive does not hold, and an archive that is not there.
    r = run(QStringList(list) << QStringLiteral("downloads") << QStringLiteral("--recorder") << QStringLiteral("西坡"));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("西坡"), r.err.constData());
    r = run({QStringLiteral("archive"), QStringLiteral("recorders"), QStringLiteral("--archive"), path(QStringLiteral("none.sqlite"))});
    QCOMPARE(r.code, 1);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("none.sqlite"))));
    r = run({QStringLiteral("archive"), QStringLiteral("everything")});
    QCOMPARE(r.code, 2);
}

// A recorder's archived records exported for a time range are the records
// the download itself writes for that range, byte for byte in CSV, cell for
// cell in the workbook; JSON Lines carry the same times and values. The
// memory has a gap of three minutes inside the range.
void TestCliArchive::exported() {
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    std::vector<uint8_t> memory;
    int n = 0;
    for (int m = 0; m < 23; ++m) {
        if (m >= 10 && m <= 12) continue;
        const auto r = RecordAt(t0.addSecs(60 * m), 1000 + 37 * m);
        memory.insert(memory.end(), r.begin(), r.end());
        ++n;
    }
    rec_->setMemory(0, memory);
    rec_->setHolding(38, uint16_t(n));
    rec_->setHolding(39, uint16_t(10 * n));
    const QStringList range{QStringLiteral("--from"), QStringLiteral("2024-05-01 10:05"), QStringLiteral("--to"),
                            QStringLiteral("2024-05-01 10:15")};
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("d")) && QDir(dir_->path()).mkpath(QStringLiteral("e")));
    for (const char* f : {"d/r.csv", "d/r.xlsx"}) {
        const Result d = run(link(*rec_) << QStringLiteral("download") << QStringLiteral("--out") << path(QLatin1String(f)) << range
                                         << QStringLiteral("--archive") << archiveFile() << QStringLiteral("--recorder")
                                         << QStringLiteral("东坡"));
        QVERIFY2(d.code == 0, d.err.constData());
    }
    const QStringList exporting = QStringList{QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--archive"),
                                              archiveFile(), QStringLiteral("--recorder"), QStringLiteral("东坡")}
                                  << range;
    Result r = run(QStringList(exporting) << QStringLiteral("--out") << path(QStringLiteral("e/r.csv")));
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(r.err, QStringLiteral("km4706: 8 records of 东坡 written to %1\n").arg(path(QStringLiteral("e/r.csv"))).toUtf8());
    const QByteArray csv = FileBytes(path(QStringLiteral("d/r.csv")));
    QCOMPARE(Lines(csv).size(), 1 + 8);
    QCOMPARE(FileBytes(path(QStringLiteral("e/r.csv"))), csv);

    r = run(QStringList(exporting) << QStringLiteral("--out") << path(QStringLiteral("e/r.xlsx")));
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(openpyxlreader::FirstSheetCells(path(QStringLiteral("e/r.xlsx"))),
             openpyxlreader::FirstSheetCells(path(QStringLiteral("d/r.xlsx"))));

    // To standard output: the CSV without its byte-order mark, nothing else.
    r = run(exporting);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, csv.mid(3));

    r = run(QStringList(exporting) << QStringLiteral("--format") << QStringLiteral("json"));
    QCOMPARE(r.code, 0);
    const QList<QByteArray> rows = Lines(csv.mid(3)).mid(1), lines = Lines(r.out);
    QCOMPARE(lines.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QList<QByteArray> cells = rows[i].trimmed().split(',');
        const QJsonObject o = JsonLine(lines[i]);
        QCOMPARE(o[QLatin1String("recorder")].toString(), QStringLiteral("东坡"));
        QCOMPARE(o[QLatin1String("time")].toString().toUtf8(), cells[0]);
        QCOMPARE(o[QLatin1String("values")].toArray(), (QJsonArray{cells[1].toDouble()}));
    }
}

// What an export cannot do is refused before the archive is opened.
void TestCliArchive::exportRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("named");
    const QString out = QStringLiteral("--out"), file = QStringLiteral("e.csv"), rec = QStringLiteral("--recorder");
    QTest::newRow("no recorder") << QStringList{out, file} << 2 << "--recorder";
    QTest::newRow("rows of 处理数据") << QStringList{rec, QStringLiteral("东坡"), out, file, QStringLiteral("--format"), QStringLiteral("txt")} << 2 << "txt";
    QTest::newRow("workbook to a terminal") << QStringList{rec, QStringLiteral("东坡"), QStringLiteral("--format"), QStringLiteral("xlsx")} << 2 << "--out";
    QTest::newRow("from after to") << QStringList{rec, QStringLiteral("东坡"), out, file, QStringLiteral("--from"), QStringLiteral("2024-05-02"), QStringLiteral("--to"), QStringLiteral("2024-05-01")} << 2 << "later";
    QTest::newRow("unknown recorder") << QStringList{rec, QStringLiteral("西坡"), out, file} << 1 << "西坡";
}

void TestCliArchive::exportRefused() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, named);
    QCOMPARE(run(link(*rec_) << QStringLiteral("download") << QStringLiteral("--out") << path(QStringLiteral("r.csv"))
                             << QStringLiteral("--archive") << archiveFile() << QStringLiteral("--recorder") << QStringLiteral("东坡"))
                 .code,
             0);
    const QByteArray archived = FileBytes(archiveFile());
    const Result r = run(QStringList{QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--archive"), archiveFile()} << args);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.code, code);
    QVERIFY2(QString::fromUtf8(r.err).contains(named), r.err.constData());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("e.csv"))));
    QCOMPARE(FileBytes(archiveFile()), archived);
}

// The records of a memory as the window's record-by-record download writes
// them into data.txt: one snapshot of the whole text after each record,
// "YY年MM月DD日hh时mm分ss秒：" and the word in hundredths.
QByteArray DataTxt(const std::vector<uint8_t>& m, int n) {
    QByteArray out, text;
    for (int i = 0; i < n; ++i) {
        const size_t at = size_t(10 * i);
        const int w = m[at + 8] * 256 + m[at + 9];
        text += QStringLiteral("%1年%2月%3日%4时%5分%6秒：%7.%8  \r\n")
                    .arg(Two(m[at + 2]), Two(m[at + 3]), Two(m[at + 4]), Two(m[at + 5]), Two(m[at + 6]), Two(m[at + 7]))
                    .arg(w / 100, 2, 10, QLatin1Char('0'))
                    .arg(w % 100, 2, 10, QLatin1Char('0'))
                    .toUtf8();
        out += '"' + text + "\"\r\n";
    }
    return out;
}

// A download's file, imported twice into an archive of its own, gives the
// rows the download archived: recorder, channel, local time, repeat, word,
// value and unit, each once. The memory holds words of both signs and, at
// its end, the clock set back (record 25 has the time of record 24).
void TestCliArchive::importedLikeDownload_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::newRow("page.txt") << "page.txt" << "page.txt";
    QTest::newRow("CSV") << "r.csv" << "CSV";
    QTest::newRow("workbook") << "r.xls" << "workbook";
    QTest::newRow("rows of 处理数据") << "r.txt" << "data.txt";
    QTest::newRow("data.txt") << "data.txt" << "data.txt";
}

void TestCliArchive::importedLikeDownload() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    const int words[] = {0x0929, 0xFFFF, 0x3100, 0x30FF, 0x0000, 0xFF38, 0x1234};
    std::vector<uint8_t> memory;
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < 25; ++i) {
        const auto r = RecordAt(t0.addSecs(60 * std::min(i, 23)), words[i % 7]);
        memory.insert(memory.end(), r.begin(), r.end());
    }
    rec_->setMemory(0, memory);
    const QString name = QStringLiteral("北坡 3 号");
    const QString downloaded = path(QStringLiteral("d.sqlite")), imported = path(QStringLiteral("i.sqlite"));
    // The download writes the file asked for (a workbook under the .xls
    // name of the window's exports) and page.txt.
    const QString suffix = QFileInfo(file).suffix();
    QStringList args = link(*rec_) << QStringLiteral("download") << QStringLiteral("--archive") << downloaded << QStringLiteral("--recorder")
                                   << name << QStringLiteral("--raw") << path(QStringLiteral("page.txt"));
    if (file.startsWith(u"r."))
        args << QStringLiteral("--out") << path(file) << QStringLiteral("--format") << (suffix == u"xls" ? QStringLiteral("xlsx") : suffix);
    const Result d = run(args);
    QVERIFY2(d.code == 0, d.err.constData());
    if (file == u"data.txt") {
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(DataTxt(memory, 25));
    }
    const QByteArray before = FileBytes(path(file));
    QVERIFY(!before.isEmpty());

    for (int round = 0; round < 2; ++round) {
        const Result r = run({QStringLiteral("archive"), QStringLiteral("import"), path(file), QStringLiteral("--recorder"), name,
                              QStringLiteral("--archive"), imported, QStringLiteral("--dir"), dir_->path()});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("%1 (%2): 25 records%3; 已归档 25 条，新增 %4 条，冲突 0 条\n")
                                               .arg(path(file), kind,
                                                    file == u"data.txt" ? QStringLiteral(" (300 held more than once, taken once)") : QString())
                                               .arg(round == 0 ? 25 : 0));
    }
    QCOMPARE(FileBytes(path(file)), before);  // only read

    const QString rows = QStringLiteral(
        "SELECT r.name, x.channel, x.local_time, x.repeat_no, x.raw, x.value, x.unit FROM records x"
        " JOIN recorders r ON r.id = x.recorder_id ORDER BY x.local_time, x.repeat_no, x.channel");
    const QJsonArray want = Query(downloaded, rows);
    QCOMPARE(want.size(), 25);
    QCOMPARE(want[24].toArray()[3].toInt(), 1);  // the repeated time
    QCOMPARE(Query(imported, rows), want);
    // Each import is a download of its own, named after its file.
    const QString outcome = QStringLiteral("导入：") + QFileInfo(path(file)).absoluteFilePath();
    QCOMPARE(Query(imported, QStringLiteral("SELECT outcome, record_count, archived, added, bytes FROM downloads ORDER BY id")),
             (QJsonArray{QJsonArray{outcome, 25, 25, 25, int(before.size())}, QJsonArray{outcome, 25, 25, 0, int(before.size())}}));
}

// Files that are none the program wrote are named, one line each, and
// left as they were; the others come in. Nothing imported exits with 1;
// --json gives a line for every file.
void TestCliArchive::importRefused() {
    QFile page(path(QStringLiteral("page.txt")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("\" 5B 5D 19 03 07 14 05 00 09 29\"\r\n");
    page.close();
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
    const QString modSet = path(QStringLiteral("ModSet.set"));
    const QByteArray modSetBytes = FileBytes(modSet);
    const QStringList files{path(QStringLiteral("page.txt")), modSet, path(QStringLiteral("missing.txt")), path(QStringLiteral("folder"))};
    const QStringList import{QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--recorder"), QStringLiteral("东坡"),
                             QStringLiteral("--archive"), archiveFile(), QStringLiteral("--dir"), dir_->path()};

    Result r = run(QStringList(import) << files);
    QCOMPARE(r.code, 0);
    QCOMPARE(Lines(r.out).size(), 1);
    const QList<QByteArray> err = Lines(r.err);
    QCOMPARE(err.size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(err[i].startsWith(QStringLiteral("km4706: cannot import %1: ").arg(files[i + 1]).toUtf8()), err[i].constData());
    QVERIFY2(QString::fromUtf8(err[0]).contains(QStringLiteral("不是本程序写的")), err[0].constData());
    QCOMPARE(FileBytes(modSet), modSetBytes);

    r = run(QStringList(import) << QStringLiteral("--json") << files);
    QCOMPARE(r.code, 0);
    const QList<QByteArray> lines = Lines(r.out);
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject o = JsonLine(lines[i]);
        QCOMPARE(o[QLatin1String("file")].toString(), files[i]);
        QCOMPARE(o.contains(QLatin1String("error")), i > 0);
    }
    QCOMPARE(JsonLine(lines[0])[QLatin1String("added")].toInt(), 0);  // imported before

    // Nothing imported: exit code 1.
    r = run(QStringList(import) << modSet);
    QCOMPARE(r.code, 1);
    // Usage: the recorder and a file are needed; nothing is made.
    const QString none = path(QStringLiteral("none.sqlite"));
    r = run({QStringLiteral("archive"), QStringLiteral("import"), path(QStringLiteral("page.txt")), QStringLiteral("--archive"), none});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("--recorder"), r.err.constData());
    r = run({QStringLiteral("archive"), QStringLiteral("import"), QStringLiteral("--recorder"), QStringLiteral("东坡"),
             QStringLiteral("--archive"), none});
    QCOMPARE(r.code, 2);
    QVERIFY(!QFileInfo::exists(none));
    // An archive that is no archive is left as it was.
    r = run({QStringLiteral("archive"), QStringLiteral("import"), path(QStringLiteral("page.txt")), QStringLiteral("--recorder"),
             QStringLiteral("东坡"), QStringLiteral("--archive"), modSet});
    QCOMPARE(r.code, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("不是 SQLite 数据库")), r.err.constData());
    QCOMPARE(FileBytes(modSet), modSetBytes);
}

// --timeout auto (the default) learns the recorder's reply times and keeps
// them in its entry; the next download starts from them. A fixed timeout
// and the fixed waits learn nothing and keep nothing.
void TestCliArchive::learnedTimeout_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("learns");
    QTest::newRow("the default") << QStringList{} << true;
    QTest::newRow("auto") << QStringList{QStringLiteral("--timeout"), QStringLiteral("auto")} << true;
    QTest::newRow("a fixed timeout") << QStringList{QStringLiteral("--timeout"), QStringLiteral("300")} << false;
    QTest::newRow("fixed waits") << QStringList{QStringLiteral("--fixed-waits")} << false;
}

void TestCliArchive::learnedTimeout() {
    QFETCH(QStringList, extra);
    QFETCH(bool, learns);
    // A paced line: a reply takes its wire time, as on a real one (one that
    // came sooner could not be to the request, and would teach nothing).
    sim::Options o{1, 38400, 1, 25, 3600};
    o.pace = true;
    rec_ = std::make_unique<sim::Recorder>(o);
    std::string error;
    QVERIFY2(rec_->start(&error), error.c_str());
    const QStringList args = link(*rec_) << QStringLiteral("download") << QStringLiteral("-v") << QStringLiteral("--out")
                                         << QStringLiteral("r.csv") << QStringLiteral("--archive") << archiveFile() << extra;
    auto firstRequest = [](const QByteArray& err) {
        for (const QByteArray& l : Lines(err))
            if (l.contains("TX ")) return l;
        return QByteArray();
    };
    const Result first = run(args);
    QCOMPARE(first.code, 0);
    const QJsonArray kept = Query(archiveFile(), QStringLiteral("SELECT turnaround FROM recorders"));
    QCOMPARE(kept.size(), 1);
    const QJsonValue text = kept[0].toArray()[0];
    if (!learns) {
        QVERIFY(text.isNull());
        QVERIFY2(!first.err.contains("(timeout"), first.err.constData());  // -v shows the frames as before
        return;
    }
    // Nothing was known: the first request waited the ceiling (link.set's
    // default); the record memory's kinds were learned.
    QVERIFY2(firstRequest(first.err).endsWith("(timeout 1000 ms)"), first.err.constData());
    QVERIFY2(text.toString().startsWith(u"v1 ") && text.toString().contains(u" k4."), qPrintable(text.toString()));
    const Result second = run(args);
    QCOMPARE(second.code, 0);
    QVERIFY2(firstRequest(second.err).endsWith(" ms, learned)"), second.err.constData());
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT count(*) FROM recorders"))[0].toArray()[0].toInt(), 1);
}

QTEST_GUILESS_MAIN(TestCliArchive)
#include "tst_cliarchive.moc"
