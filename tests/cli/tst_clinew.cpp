// km4706 download --new, run as a process against the simulated recorder on
// a pseudo-terminal of the test's own, with the verified exchange and with
// the fixed waits: after a download, the records stored since are read
// alone (the recorder's request log shows which bytes were asked for), and
// the archive holds every record once; a memory that no longer begins with
// the records archived (cleared, another recorder, a record changed) is
// read whole and the download kept as a fresh start, from which the next
// --new takes up; records to compare that do not come through make the
// download read everything, or, with the adapter unplugged, end it. The
// archive is read back with Python's sqlite3.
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
#include <set>

using namespace clitest;

namespace {

using Span = QPair<int, int>;  // a record-memory read: byte address, registers

// The records of a memory as [local time, raw word]: the BCD bytes spell the digits.
QJsonArray Stored(const std::vector<uint8_t>& m, int n) {
    QJsonArray out;
    for (int i = 0; i < n; ++i) {
        const size_t at = size_t(10 * i);
        out.append(QJsonArray{QStringLiteral("20%1-%2-%3T%4:%5:%6")
                                  .arg(Two(m[at + 2]), Two(m[at + 3]), Two(m[at + 4]), Two(m[at + 5]), Two(m[at + 6]), Two(m[at + 7])),
                              m[at + 8] * 256 + m[at + 9]});
    }
    return out;
}

// The lines a download said on standard error (its summary, then what
// --new read and the archive's note), without the program's name.
QList<QByteArray> Said(const QByteArray& err) {
    QList<QByteArray> l = Lines(err);
    for (QByteArray& line : l)
        if (line.startsWith("km4706: ")) line.remove(0, 8);
    return l;
}

// The record-memory reads (function 04) of the request log, in order.
QList<Span> MemoryReads(const sim::Recorder& r) {
    QList<Span> out;
    for (const auto& f : r.requests())
        if (f.size() == 8 && f[1] == 0x04) out << Span{f[2] * 256 + f[3], f[4] * 256 + f[5]};
    return out;
}

// Reads of `bytes` bytes from `from` on in blocks of 200, the last one as long as needed.
QList<Span> Blocks(int from, int to) {
    QList<Span> out;
    for (int a = from; a < to; a += 200) out << Span{a, (std::min(200, to - a) + 1) / 2};
    return out;
}

// Whether the reads hold every byte below `bytes`.
bool Covers(const QList<Span>& reads, int bytes) {
    std::set<int> have;
    for (const Span& s : reads)
        for (int k = 0; k < 2 * s.second; ++k) have.insert(s.first + k);
    for (int b = 0; b < bytes; ++b)
        if (!have.count(b)) return false;
    return true;
}

const QDateTime kStart(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);

}  // namespace

class TestCliNew : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void onlyNew_data();
    void onlyNew();
    void freshStart_data();
    void freshStart();
    void refused();
    void compareFault_data();
    void compareFault();

private:
    struct Result {
        int code = -1;
        QByteArray out, err;
    };
    std::unique_ptr<sim::Recorder> recorder() const;
    Result run(const QStringList& args) const;
    QStringList download(const sim::Recorder& r, const QString& out, const QStringList& extra) const;
    QString path(const QString& name) const { return QDir(dir_->path()).filePath(name); }
    QString archiveFile() const { return path(QStringLiteral("a.sqlite")); }
    // Records appended after the pointer, the count and pointer moved on.
    static void append(sim::Recorder& r, const std::vector<uint8_t>& records);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<sim::Recorder> rec_;
    QTemporaryDir home_;
};

void TestCliNew::initTestCase() {
    QVERIFY(home_.isValid());
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, QDir(home_.path()).filePath(QString::fromLatin1(v)).toLocal8Bit());
}

void TestCliNew::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QFile mod(path(QStringLiteral("ModSet.set")));
    QVERIFY(mod.open(QIODevice::WriteOnly));
    mod.write("3,2,1\r\n");
    mod.close();
    rec_ = recorder();
    QVERIFY(rec_);
    // 30 minute records: 300 bytes.
    append(*rec_, Minutes(kStart, 30, 1000));
}

void TestCliNew::cleanup() {
    rec_.reset();
    dir_.reset();
}

// An empty recorder that takes no records of its own while the test runs.
std::unique_ptr<sim::Recorder> TestCliNew::recorder() const {
    auto r = std::make_unique<sim::Recorder>(sim::Options{1, 38400, 1, 0, 3600});
    std::string error;
    if (!r->start(&error)) {
        qWarning("%s", error.c_str());
        return nullptr;
    }
    r->setHolding(45, 0);
    return r;
}

void TestCliNew::append(sim::Recorder& r, const std::vector<uint8_t>& records) {
    const int pointer = r.holding(39);
    r.setMemory(pointer, records);
    r.setHolding(38, uint16_t(r.holding(38) + records.size() / 10));
    r.setHolding(39, uint16_t(pointer + records.size()));
}

TestCliNew::Result TestCliNew::run(const QStringList& args) const {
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

QStringList TestCliNew::download(const sim::Recorder& r, const QString& out, const QStringList& extra) const {
    return QStringList{QStringLiteral("--dir"), dir_->path(), QStringLiteral("--port"), QString::fromStdString(r.devicePath()),
                       QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--station"), QStringLiteral("1"),
                       QStringLiteral("download"), QStringLiteral("--out"), path(out), QStringLiteral("--archive"), archiveFile(),
                       QStringLiteral("--recorder"), QStringLiteral("北坡 3 号")}
           << extra;
}

void TestCliNew::onlyNew_data() {
    QTest::addColumn<QStringList>("policy");
    QTest::newRow("verified") << QStringList{};
    QTest::newRow("fixed waits") << QStringList{QStringLiteral("--fixed-waits")};
}

// A download, 60 records more, then --new: the first record and the one
// before the old pointer are read to compare, then the 600 new bytes from
// byte 300 on and nothing else; the file holds the 60 records read, the
// archive all 90 once. Once more with nothing new: only the two records
// compared are read.
void TestCliNew::onlyNew() {
    QFETCH(QStringList, policy);
    const Result first = run(download(*rec_, QStringLiteral("1.csv"), policy));
    QVERIFY2(first.code == 0, first.err.constData());
    QCOMPARE(Said(first.err).value(1), QByteArray("archived 30 records: 30 new, 0 conflicts"));

    append(*rec_, Minutes(kStart.addSecs(30 * 60), 60, 2000));
    rec_->clearRequests();
    const Result second = run(download(*rec_, QStringLiteral("2.csv"), QStringList(policy) << QStringLiteral("--new")));
    QVERIFY2(second.code == 0, second.err.constData());
    QCOMPARE(second.out, QByteArray());
    const QList<QByteArray> lines = Said(second.err);
    QVERIFY2(lines.value(0).startsWith("60 records, 600 bytes in 3 blocks, "), second.err.constData());
    QCOMPARE(lines.value(1), QByteArray("new records only: bytes 300 to 900 read; the 30 records before them are archived (20 bytes compared)"));
    QCOMPARE(lines.value(2), QByteArray("archived 60 records: 60 new, 0 conflicts"));
    QCOMPARE(MemoryReads(*rec_), QList<Span>({{0, 5}, {290, 5}}) + Blocks(300, 900));

    // The file: the 60 records read this time, the first of them record 31.
    const QList<QByteArray> csv = Lines(FileBytes(path(QStringLiteral("2.csv"))));
    QCOMPARE(csv.size(), 61);
    QVERIFY2(csv.value(1).startsWith("2024-05-01T00:30:00") && csv.value(1).contains(",20.00"), csv.value(1).constData());

    // The archive: every record once, with its time and word.
    const std::vector<uint8_t> memory = rec_->memory(0, 900);
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT local_time, raw FROM records ORDER BY local_time")), Stored(memory, 90));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT read_mode, read_from, archived, added FROM downloads ORDER BY id")),
             (QJsonArray{QJsonArray{QStringLiteral("whole"), 0, 30, 30}, QJsonArray{QStringLiteral("new"), 300, 60, 60}}));

    rec_->clearRequests();
    const Result third = run(download(*rec_, QStringLiteral("3.csv"), QStringList(policy) << QStringLiteral("--new")));
    QVERIFY2(third.code == 0, third.err.constData());
    QVERIFY2(Said(third.err).value(0).startsWith("0 records, 0 bytes in 0 blocks, "), third.err.constData());
    QCOMPARE(MemoryReads(*rec_), (QList<Span>{{0, 5}, {890, 5}}));
    QCOMPARE(Lines(FileBytes(path(QStringLiteral("3.csv")))).size(), 1);
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT count(*) FROM records")), (QJsonArray{QJsonArray{90}}));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT read_mode, read_from, archived FROM downloads ORDER BY id DESC LIMIT 1")),
             (QJsonArray{QJsonArray{QStringLiteral("new"), 900, 0}}));
}

void TestCliNew::freshStart_data() {
    QTest::addColumn<QStringList>("policy");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("compared");   // records read to compare, up to the first that differs (none when the pointer went back)
    QTest::addColumn<int>("count");      // the records the recorder then holds
    QTest::addColumn<int>("added");      // of those, new to the archive
    for (const auto& [name, policy] : {std::pair{"verified", QStringList{}}, std::pair{"fixed waits", QStringList{QStringLiteral("--fixed-waits")}}}) {
        auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s, %s", name, what) << policy; };
        row("cleared, fewer records since") << "cleared" << 0 << 12 << 12;
        row("cleared, more records since") << "cleared" << 1 << 45 << 45;
        row("another recorder") << "other" << 1 << 40 << 40;
        row("the first record differs") << "first" << 1 << 50 << 21;
        row("the record before the old pointer differs") << "last" << 2 << 50 << 21;
    }
}

// A download, then a memory that no longer begins with the records
// archived, then --new: everything is read (from byte 0, the whole
// pointer), no record is archived twice, the download is kept as a fresh
// start; 10 records later, --new takes up from it.
void TestCliNew::freshStart() {
    QFETCH(QStringList, policy);
    QFETCH(QString, change);
    QFETCH(int, compared);
    QFETCH(int, count);
    QFETCH(int, added);
    QCOMPARE(run(download(*rec_, QStringLiteral("1.csv"), policy)).code, 0);

    const QDateTime later(QDate(2025, 2, 1), QTime(8, 0), Qt::UTC);
    std::unique_ptr<sim::Recorder> other;
    sim::Recorder* rec = rec_.get();
    if (change == u"cleared") {
        // The pointer and the count written to 0, the old bytes left where they are.
        rec_->setHolding(38, 0);
        rec_->setHolding(39, 0);
        append(*rec_, Minutes(later, count, 3000));
    } else if (change == u"other") {
        other = recorder();
        QVERIFY(other);
        append(*other, Minutes(later, count, 3000));
        rec = other.get();
    } else {
        // One record of the 30 rewritten with another time and word, 20 appended.
        const int at = change == u"first" ? 0 : 290;
        rec_->setMemory(at, Minutes(QDateTime(QDate(2023, 1, 1), QTime(12, 0), Qt::UTC), 1, 77));
        append(*rec_, Minutes(kStart.addSecs(30 * 60), 20, 2000));
    }
    const int pointer = 10 * count;
    const std::vector<uint8_t> memory = rec->memory(0, pointer);
    rec->clearRequests();
    const Result r = run(download(*rec, QStringLiteral("2.csv"), QStringList(policy) << QStringLiteral("--new")));
    QVERIFY2(r.code == 0, r.err.constData());
    const QList<QByteArray> lines = Said(r.err);
    QVERIFY2(lines.value(0).startsWith(QByteArray::number(count) + " records, "), r.err.constData());
    QCOMPARE(lines.value(1), QByteArray("the recorder's memory no longer begins with the records archived (cleared, or another recorder): "
                                        "everything read, a fresh start"));
    QCOMPARE(lines.value(2), QStringLiteral("archived %1 records: %2 new, 0 conflicts").arg(count).arg(added).toUtf8());

    QList<Span> reads = MemoryReads(*rec);
    const QList<Span> fingerprint{{0, 5}, {290, 5}};
    QCOMPARE(reads.mid(0, compared), fingerprint.mid(0, compared));
    reads = reads.mid(compared);
    QVERIFY(!reads.isEmpty());
    QCOMPARE(reads.first().first, 0);
    QVERIFY(Covers(reads, pointer));
    if (policy.isEmpty()) QCOMPARE(reads, Blocks(0, pointer));
    QCOMPARE(Lines(FileBytes(path(QStringLiteral("2.csv")))).size(), count + 1);

    // Every record of the memory archived, none twice.
    const QJsonArray all = Query(archiveFile(), QStringLiteral("SELECT count(*), count(DISTINCT local_time) FROM records"));
    QCOMPARE(all, (QJsonArray{QJsonArray{30 + added, 30 + added}}));
    const QJsonArray want = Stored(memory, count);
    const QJsonArray rows = Query(archiveFile(), QStringLiteral("SELECT local_time, raw FROM records"));
    for (const QJsonValue& w : want) QVERIFY2(rows.contains(w), qPrintable(w.toArray()[0].toString()));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT read_mode, read_from, archived, added FROM downloads ORDER BY id")),
             (QJsonArray{QJsonArray{QStringLiteral("whole"), 0, 30, 30}, QJsonArray{QStringLiteral("fresh"), 0, count, added}}));

    // The fresh start is what the next --new takes up from.
    append(*rec, Minutes(QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC), 10, 4000));
    rec->clearRequests();
    const Result next = run(download(*rec, QStringLiteral("3.csv"), QStringList(policy) << QStringLiteral("--new")));
    QVERIFY2(next.code == 0, next.err.constData());
    QVERIFY2(Said(next.err).value(0).startsWith("10 records, 100 bytes in 1 blocks, "), next.err.constData());
    QCOMPARE(MemoryReads(*rec), (QList<Span>{{0, 5}, {pointer - 10, 5}, {pointer, 50}}));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT count(*) FROM records")), (QJsonArray{QJsonArray{30 + added + 10}}));
}

// --new goes by the archive: with --no-archive it is refused before
// anything is sent. A first download with --new reads everything.
void TestCliNew::refused() {
    rec_->clearRequests();
    const Result r = run(download(*rec_, QStringLiteral("1.csv"), {QStringLiteral("--new")}).mid(0, 11)
                         << QStringLiteral("--no-archive") << QStringLiteral("--new"));
    QCOMPARE(r.code, 2);
    QCOMPARE(r.err, QByteArray("km4706: --no-archive and --new do not go together\n"));
    QVERIFY(rec_->requests().empty());

    const Result first = run(download(*rec_, QStringLiteral("1.csv"), {QStringLiteral("--new")}));
    QVERIFY2(first.code == 0, first.err.constData());
    QCOMPARE(Said(first.err).value(1),
             QStringLiteral("the archive holds no earlier download of \"北坡 3 号\" to take up from: everything read, a fresh start").toUtf8());
    QCOMPARE(MemoryReads(*rec_), Blocks(0, 300));
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT read_mode, archived FROM downloads")),
             (QJsonArray{QJsonArray{QStringLiteral("fresh"), 30}}));
}

// The records to compare do not come through: lost through their retries,
// everything is read (a download of the whole memory, not a fresh start);
// the adapter unplugged during them, the download ends there and nothing
// more is archived.
void TestCliNew::compareFault_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");     // the line after the summary, or the start of the error
    QTest::addColumn<QJsonArray>("modes");  // read_mode of the downloads
    QTest::newRow("lost through the retries") << int(sim::Fault::Silence) << 0
                                              << "the records to compare could not be read: everything read"
                                              << QJsonArray{QJsonArray{QStringLiteral("whole")}, QJsonArray{QStringLiteral("whole")}};
    QTest::newRow("the adapter unplugged") << int(sim::Fault::ClosePty) << 1
                                           << "km4706: the port %1 was lost during the read of the records to compare"
                                           << QJsonArray{QJsonArray{QStringLiteral("whole")}};
}

void TestCliNew::compareFault() {
    QFETCH(int, fault);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(QJsonArray, modes);
    QCOMPARE(run(download(*rec_, QStringLiteral("1.csv"), {})).code, 0);
    append(*rec_, Minutes(kStart.addSecs(30 * 60), 60, 2000));
    rec_->addFault({sim::Fault(fault), 4, 3});  // the first record compared, asked three times
    const Result r = run(download(*rec_, QStringLiteral("2.csv"), {QStringLiteral("--new"), QStringLiteral("--retries"), QStringLiteral("2"),
                                                                    QStringLiteral("--timeout"), QStringLiteral("100")}));
    QCOMPARE(r.code, code);
    if (code == 0) {
        QVERIFY2(Said(r.err).value(0).startsWith("90 records, 900 bytes in 5 blocks, "), r.err.constData());
        QCOMPARE(QString::fromUtf8(Said(r.err).value(1)), said);
        QCOMPARE(Lines(FileBytes(path(QStringLiteral("2.csv")))).size(), 91);
    } else {
        QVERIFY2(QString::fromUtf8(r.err).startsWith(said.arg(QString::fromStdString(rec_->devicePath()))), r.err.constData());
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("2.csv"))));
    }
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT read_mode FROM downloads ORDER BY id")), modes);
    QCOMPARE(Query(archiveFile(), QStringLiteral("SELECT count(*) FROM records")), (QJsonArray{QJsonArray{code == 0 ? 90 : 30}}));
}

QTEST_GUILESS_MAIN(TestCliNew)
#include "tst_clinew.moc"
