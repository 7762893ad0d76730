// The record archive: what of a download it takes (below the pointer and
// within the count), what a download added again adds (nothing), a value
// that differs (a conflict, never overwritten), a time repeated within one
// download, local times in the hour the clocks go back or skip (Europe/Berlin,
// set through TZ by the test's environment) and in a zone without DST,
// files that are refused and left as they were, a read-only and a locked
// database, recorder names, and the gaps against the recording interval.
// With KM4706_ARCHIVE_ENGINE=postgresql (the test tst_archive_postgresql)
// every case that is no file's own runs against a PostgreSQL server the test
// starts itself, a database of its own a case, and so does the migration
// forward from the first schema.
#include "archive.h"
#include "pgserver.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using archive::Archive;

namespace {

int Bcd(int v) { return (v / 10) * 16 + v % 10; }

struct Rec {
    QString local;  // "2024-10-27T02:30:00"
    int raw;
};

// One stored record written out by hand: the mark, BCD time, the word high byte first.
QByteArray RecordBytes(const Rec& r) {
    const QDateTime t = QDateTime::fromString(r.local + u'Z', Qt::ISODate);  // a wall time no zone rule moves
    QByteArray b;
    for (int v : {0x5B, 0x5D, Bcd(t.date().year() - 2000), Bcd(t.date().month()), Bcd(t.date().day()),
                  Bcd(t.time().hour()), Bcd(t.time().minute()), Bcd(t.time().second()), r.raw >> 8, r.raw & 0xFF})
        b.append(char(v));
    return b;
}

QByteArray Memory(const QList<Rec>& recs) {
    QByteArray m;
    for (const Rec& r : recs) m += RecordBytes(r);
    return m;
}

// A download that read `memory` in blocks of 200 bytes.
archive::DownloadFacts Facts(const QByteArray& memory, int count, qint64 pointer) {
    archive::DownloadFacts f;
    for (qint64 a = 0; a < memory.size(); a += 200) {
        ops::BlockRead b;
        b.span = {a, int(std::min<qint64>(200, memory.size() - a) / 2)};
        b.sent = true;
        b.data = memory.mid(a, 200);
        f.result.plan << b.span;
        f.result.blocks << b;
    }
    f.count = count;
    f.pointer = pointer;
    f.started = QDateTime(QDate(2024, 11, 1), QTime(9, 0), Qt::UTC);
    f.ended = f.started.addSecs(3);
    f.programVersion = QStringLiteral("test");
    f.outcome = QStringLiteral("完成");
    return f;
}
archive::DownloadFacts Facts(const QList<Rec>& recs) { return Facts(Memory(recs), int(recs.size()), 10 * recs.size()); }

archive::RecorderInfo Recorder(const QString& name = QStringLiteral("COM4-1")) {
    archive::RecorderInfo r;
    r.name = name;
    r.pointTypes = {3};
    r.port = QStringLiteral("COM4");
    return r;
}

// Minute records from `from`, values 1000 + i.
QList<Rec> Minutes(const QString& from, int n) {
    QList<Rec> out;
    const QDateTime t = QDateTime::fromString(from + u'Z', Qt::ISODate);
    for (int i = 0; i < n; ++i) out << Rec{t.addSecs(60 * i).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), 1000 + i};
    return out;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The server of tst_archive_postgresql; none for the files.
testsupport::PgServer* gServer = nullptr;

// A connection of the test's own, to read the file (or the server's
// database) or to hold it.
class Reader {
public:
    explicit Reader(const QString& path) : name_(QStringLiteral("reader-%1").arg(++serial_)) {
        if (archive::IsServerUrl(path)) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
            db.setHostName(gServer->socketDir());
            db.setUserName(testsupport::PgServer::user());
            db.setPassword(gServer->password());
            db.setDatabaseName(path.section(u'/', 3).section(u'?', 0, 0));
            if (!db.open()) qWarning() << db.lastError().text();
            return;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~Reader() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    QList<QVariantList> rows(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        QList<QVariantList> out;
        if (!q.exec(sql)) {
            qWarning() << q.lastError().text();
            return out;
        }
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
            out << row;
        }
        return out;
    }
    qint64 count(const QString& table) const { return rows(QStringLiteral("SELECT count(*) FROM %1").arg(table)).value(0).value(0).toLongLong(); }
    bool exec(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        return q.exec(sql);
    }

private:
    static inline int serial_ = 0;
    QString name_;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Rec>)

class TestArchive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void taken_data();
    void taken();
    void values();
    void downloadedAgain_data();
    void downloadedAgain();
    void repeatedTime();
    void zoneRules_data();
    void zoneRules();
    void zoneStored();
    void made_data();
    void made();
    void refused_data();
    void refused();
    void readOnly();
    void locked();
    void faultWithinRecords_data();
    void faultWithinRecords();
    void names_data();
    void names();
    void rename();
    void gaps();
    void lastMemory_data();
    void lastMemory();
    void migrated();
    void fleetFailures();
    void foreignDatabase();
    void learnedTimeoutKept();

private:
    // The archive: a file, or on the server a database of the case's own.
    QString path(const QString& name = QStringLiteral("archive.sqlite")) const {
        return server_ && name == u"archive.sqlite" ? url_ : QDir(dir_->path()).filePath(name);
    }
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<testsupport::PgServer> server_;
    QString url_;
    int databases_ = 0;
};

void TestArchive::initTestCase() {
    if (qEnvironmentVariable("KM4706_ARCHIVE_ENGINE") != u"postgresql") return;
    server_ = std::make_unique<testsupport::PgServer>();
    gServer = server_.get();
    QString why;
    QVERIFY2(server_->start(&why), qPrintable(QStringLiteral("no PostgreSQL server for the test: ") + why));
    qputenv("PGPASSFILE", server_->passFile().toLocal8Bit());
}

void TestArchive::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    if (server_) {
        const QString db = QStringLiteral("t%1").arg(++databases_);
        QString why;
        QVERIFY2(server_->createDatabase(db, &why), qPrintable(why));
        url_ = server_->url(db);
    }
}

// Records below the pointer and within the count only: the rest of the
// block (old records past the pointer) is never taken.
void TestArchive::taken_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pointer");
    QTest::addColumn<int>("archived");
    // 15 records in memory; a pointer of 100 bytes covers records 1 to 10.
    QTest::newRow("pointer and count agree") << 10 << 100 << 10;
    QTest::newRow("count below the pointer") << 7 << 100 << 7;
    QTest::newRow("count past the pointer") << 15 << 100 << 10;
    QTest::newRow("pointer inside record 10") << 10 << 95 << 9;
    QTest::newRow("cleared: count 0") << 0 << 100 << 0;
    QTest::newRow("cleared: pointer 0") << 10 << 0 << 0;
}

void TestArchive::taken() {
    QFETCH(int, count);
    QFETCH(int, pointer);
    QFETCH(int, archived);
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    const auto r = a.write(Recorder(), Facts(Memory(Minutes(QStringLiteral("2024-05-01T10:00:00"), 15)), count, pointer), &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(r->archived, archived);
    QCOMPARE(r->added, archived);
    Reader reader(path());
    QCOMPARE(reader.count(QStringLiteral("records")), archived);
    // The last one taken is record `archived`, at its memory offset.
    if (archived > 0)
        QCOMPARE(reader.rows(QStringLiteral("SELECT max(local_time), max(memory_offset) FROM records")).value(0),
                 (QVariantList{QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00"), Qt::ISODate).addSecs(60 * (archived - 1)).toString(Qt::ISODate),
                               10 * (archived - 1)}));
}

// The raw word and the value as the workbook writes it: hundredths, a high
// byte above 0x30 negative (0x3100 is -529.92, 0xFFFF is -0.01), with the
// unit of soil moisture (point type 3: "%").
void TestArchive::values() {
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    const QList<Rec> recs{{QStringLiteral("2024-05-01T10:00:00"), 0x0929},
                          {QStringLiteral("2024-05-01T10:01:00"), 0x3100},
                          {QStringLiteral("2024-05-01T10:02:00"), 0xFFFF},
                          {QStringLiteral("2024-05-01T10:03:00"), 0x30FF}};
    QVERIFY2(a.write(Recorder(), Facts(recs), &why), qPrintable(why));
    Reader reader(path());
    const auto rows = reader.rows(QStringLiteral("SELECT raw, value, unit FROM records ORDER BY local_time"));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], (QVariantList{2345, 23.45, QStringLiteral("%")}));
    QCOMPARE(rows[1], (QVariantList{0x3100, -529.92, QStringLiteral("%")}));
    QCOMPARE(rows[2], (QVariantList{0xFFFF, -0.01, QStringLiteral("%")}));
    QCOMPARE(rows[3], (QVariantList{0x30FF, 125.43, QStringLiteral("%")}));
}

// Downloads one after the other, each with what it archived, added and
// found in conflict, then the rows the archive holds.
void TestArchive::downloadedAgain_data() {
    QTest::addColumn<QList<QList<Rec>>>("downloads");
    QTest::addColumn<QList<QList<int>>>("results");  // archived, added, conflicts
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("conflictRows");
    const QList<Rec> five = Minutes(QStringLiteral("2024-05-01T10:00:00"), 5);
    const QList<Rec> eight = Minutes(QStringLiteral("2024-05-01T10:00:00"), 8);
    QList<Rec> changed = five;
    changed[2].raw = 4321;
    QList<Rec> changedOther = five;
    changedOther[2].raw = 4322;
    QTest::newRow("the same twice") << QList<QList<Rec>>{five, five} << QList<QList<int>>{{5, 5, 0}, {5, 0, 0}} << 5 << 0;
    QTest::newRow("the memory grew") << QList<QList<Rec>>{five, eight} << QList<QList<int>>{{5, 5, 0}, {8, 3, 0}} << 8 << 0;
    QTest::newRow("one value differs") << QList<QList<Rec>>{five, changed} << QList<QList<int>>{{5, 5, 0}, {5, 0, 1}} << 5 << 1;
    QTest::newRow("the same difference twice")
        << QList<QList<Rec>>{five, changed, changed} << QList<QList<int>>{{5, 5, 0}, {5, 0, 1}, {5, 0, 1}} << 5 << 1;
    QTest::newRow("two differences") << QList<QList<Rec>>{five, changed, changedOther}
                                     << QList<QList<int>>{{5, 5, 0}, {5, 0, 1}, {5, 0, 1}} << 5 << 2;
}

void TestArchive::downloadedAgain() {
    QFETCH(QList<QList<Rec>>, downloads);
    QFETCH(QList<QList<int>>, results);
    QFETCH(int, records);
    QFETCH(int, conflictRows);
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    for (int i = 0; i < downloads.size(); ++i) {
        const auto r = a.write(Recorder(), Facts(downloads[i]), &why);
        QVERIFY2(r, qPrintable(why));
        QCOMPARE((QList<int>{r->archived, r->added, r->conflicts}), results[i]);
        QCOMPARE(r->note(), QStringLiteral("已归档 %1 条，新增 %2 条，冲突 %3 条").arg(results[i][0]).arg(results[i][1]).arg(results[i][2]));
        QCOMPARE(r->conflictList.size(), results[i][2]);
        for (const archive::Conflict& c : r->conflictList) {
            // Named: record 3's time, the value archived first and the one now read.
            QCOMPARE(c.localTime, QStringLiteral("2024-05-01T10:02:00"));
            QCOMPARE(c.archivedRaw, 1002);
            QCOMPARE(c.newRaw, downloads[i][2].raw);
        }
    }
    Reader reader(path());
    QCOMPARE(reader.count(QStringLiteral("records")), records);
    QCOMPARE(reader.count(QStringLiteral("conflicts")), conflictRows);
    QCOMPARE(reader.count(QStringLiteral("downloads")), downloads.size());
    // Never overwritten: record 3 keeps the first value.
    QCOMPARE(reader.rows(QStringLiteral("SELECT raw FROM records WHERE local_time = '2024-05-01T10:02:00'")).value(0).value(0).toInt(), 1002);
    const auto listed = a.conflicts({}, &why);
    QVERIFY2(listed, qPrintable(why));
    QCOMPARE(listed->size(), conflictRows);
}

// The recorder's clock set back: records 2 and 4 carry one time. Both are
// kept, the second as a repeat; downloading them again adds nothing.
void TestArchive::repeatedTime() {
    const QList<Rec> recs{{QStringLiteral("2024-05-01T10:00:00"), 1}, {QStringLiteral("2024-05-01T10:01:00"), 2},
                          {QStringLiteral("2024-05-01T10:02:00"), 3}, {QStringLiteral("2024-05-01T10:01:00"), 4},
                          {QStringLiteral("2024-05-01T10:02:00"), 5}};
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    auto r = a.write(Recorder(), Facts(recs), &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE((QList<int>{r->archived, r->added, r->conflicts, r->repeated}), (QList<int>{5, 5, 0, 2}));
    r = a.write(Recorder(), Facts(recs), &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE((QList<int>{r->archived, r->added, r->conflicts, r->repeated}), (QList<int>{5, 0, 0, 2}));
    Reader reader(path());
    QCOMPARE(reader.rows(QStringLiteral("SELECT local_time, repeat_no, raw FROM records ORDER BY memory_offset")),
             (QList<QVariantList>{{QStringLiteral("2024-05-01T10:00:00"), 0, 1},
                                  {QStringLiteral("2024-05-01T10:01:00"), 0, 2},
                                  {QStringLiteral("2024-05-01T10:02:00"), 0, 3},
                                  {QStringLiteral("2024-05-01T10:01:00"), 1, 4},
                                  {QStringLiteral("2024-05-01T10:02:00"), 1, 5}}));
}

// Local times against the zone rules. Europe/Berlin (the PC's zone here,
// through TZ): +01:00 in winter, +02:00 in summer; on 2024-03-31 the clocks
// go from 02:00 to 03:00, on 2024-10-27 from 03:00 back to 02:00.
// Asia/Shanghai keeps +08:00 all year.
void TestArchive::zoneRules_data() {
    QTest::addColumn<QByteArray>("zone");  // empty: the PC's
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("utc");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("flag");
    using archive::TimeFlag;
    QTest::newRow("winter") << QByteArray() << "2024-01-15T12:00:00" << "2024-01-15T11:00:00Z" << 3600 << int(TimeFlag::None);
    QTest::newRow("summer") << QByteArray() << "2024-07-01T12:00:00" << "2024-07-01T10:00:00Z" << 7200 << int(TimeFlag::None);
    QTest::newRow("just before the skipped hour") << QByteArray() << "2024-03-31T01:59:59" << "2024-03-31T00:59:59Z" << 3600 << int(TimeFlag::None);
    QTest::newRow("in the skipped hour") << QByteArray() << "2024-03-31T02:30:00" << "2024-03-31T01:30:00Z" << 3600 << int(TimeFlag::Nonexistent);
    QTest::newRow("just after the skipped hour") << QByteArray() << "2024-03-31T03:00:00" << "2024-03-31T01:00:00Z" << 7200 << int(TimeFlag::None);
    QTest::newRow("just before the repeated hour") << QByteArray() << "2024-10-27T01:59:59" << "2024-10-26T23:59:59Z" << 7200 << int(TimeFlag::None);
    QTest::newRow("in the repeated hour") << QByteArray() << "2024-10-27T02:30:00" << "2024-10-27T00:30:00Z" << 7200 << int(TimeFlag::Ambiguous);
    QTest::newRow("after the repeated hour") << QByteArray() << "2024-10-27T03:00:00" << "2024-10-27T02:00:00Z" << 3600 << int(TimeFlag::None);
    QTest::newRow("no DST: Berlin's skipped hour") << QByteArray("Asia/Shanghai") << "2024-03-31T02:30:00" << "2024-03-30T18:30:00Z" << 28800 << int(TimeFlag::None);
    QTest::newRow("no DST: Berlin's repeated hour") << QByteArray("Asia/Shanghai") << "2024-10-27T02:30:00" << "2024-10-26T18:30:00Z" << 28800 << int(TimeFlag::None);
    QTest::newRow("no DST: winter") << QByteArray("Asia/Shanghai") << "2024-01-15T12:00:00" << "2024-01-15T04:00:00Z" << 28800 << int(TimeFlag::None);
}

void TestArchive::zoneRules() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, local);
    QFETCH(QString, utc);
    QFETCH(int, offset);
    QFETCH(int, flag);
    QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
    const QTimeZone z = zone.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(zone);
    QVERIFY(z.isValid());
    const archive::UtcTime u = archive::ToUtc(QDateTime::fromString(local, Qt::ISODate), z);
    QCOMPARE(archive::UtcText(u.utc), utc);
    QCOMPARE(u.offsetS, offset);
    QCOMPARE(int(u.flag), flag);
}

// The same rules as the archive stores them: the UTC time, the offset used
// and the flag beside each record, and the PC's zone beside the download.
void TestArchive::zoneStored() {
    const QList<Rec> recs{{QStringLiteral("2024-10-27T01:30:00"), 1}, {QStringLiteral("2024-10-27T02:30:00"), 2},
                          {QStringLiteral("2024-03-31T02:30:00"), 3}};
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    const auto r = a.write(Recorder(), Facts(recs), &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(r->ambiguous, 1);
    QCOMPARE(r->nonexistent, 1);
    Reader reader(path());
    QCOMPARE(reader.rows(QStringLiteral("SELECT local_time, utc_time, utc_offset, time_flag FROM records ORDER BY memory_offset")),
             (QList<QVariantList>{{QStringLiteral("2024-10-27T01:30:00"), QStringLiteral("2024-10-26T23:30:00Z"), 7200, QString()},
                                  {QStringLiteral("2024-10-27T02:30:00"), QStringLiteral("2024-10-27T00:30:00Z"), 7200, QStringLiteral("ambiguous")},
                                  {QStringLiteral("2024-03-31T02:30:00"), QStringLiteral("2024-03-31T01:30:00Z"), 3600, QStringLiteral("nonexistent")}}));
    // The download began at 2024-11-01 09:00 UTC: winter time in Berlin.
    QCOMPARE(reader.rows(QStringLiteral("SELECT pc_zone, pc_utc_offset, started_utc FROM downloads")).value(0),
             (QVariantList{QStringLiteral("Europe/Berlin"), 3600, QStringLiteral("2024-11-01T09:00:00Z")}));
}

// A new file, an empty one and an SQLite file without tables are made into
// an archive of the current schema, in WAL mode; one of the current schema
// keeps what it holds.
void TestArchive::made_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("no file") << "none";
    QTest::newRow("an empty file") << "empty";
    QTest::newRow("SQLite without tables") << "bare";
    QTest::newRow("an archive") << "archive";
}

void TestArchive::made() {
    if (server_) QSKIP("a file's own case");
    QFETCH(QString, kind);
    const QString file = path();
    if (kind == u"empty") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == u"bare") {
        Reader maker(file);
        QVERIFY(maker.exec(QStringLiteral("PRAGMA application_id = 0")));
        QVERIFY(maker.exec(QStringLiteral("VACUUM")));
    } else if (kind == u"archive") {
        Archive a;
        QString why;
        QVERIFY2(a.open(file, &why), qPrintable(why));
        QVERIFY2(a.write(Recorder(), Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 4)), &why), qPrintable(why));
    }
    Archive a;
    QString why;
    QVERIFY2(a.open(file, &why), qPrintable(why));
    QCOMPARE(a.schemaVersion(), 4);
    Reader reader(file);
    QCOMPARE(reader.rows(QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt(), 4);
    QCOMPARE(reader.rows(QStringLiteral("PRAGMA journal_mode")).value(0).value(0).toString(), QStringLiteral("wal"));
    QCOMPARE(reader.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")),
             (QList<QVariantList>{{QStringLiteral("conflicts")}, {QStringLiteral("downloads")}, {QStringLiteral("fleet_failures")},
                                  {QStringLiteral("recorders")}, {QStringLiteral("records")}}));
    QCOMPARE(reader.count(QStringLiteral("records")), kind == u"archive" ? 4 : 0);
}

// Files that are no archive of this program: refused, named with the
// reason, and left byte for byte as they were, with no file beside them.
void TestArchive::refused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a text file") << "text" << "不是 SQLite 数据库";
    QTest::newRow("a workbook") << "zip" << "不是 SQLite 数据库";
    QTest::newRow("a newer schema") << "newer" << "结构版本 5 比本程序的 4 新";
    QTest::newRow("another program's database") << "foreign" << "不属于记录档案";
}

void TestArchive::refused() {
    if (server_) QSKIP("a file's own case");
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString file = path();
    if (kind == u"text") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\"5B 5D 24 05 01 10 00 00 03 E8\"\r\n");
    } else if (kind == u"zip") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("PK\x03\x04", 4) + QByteArray(200, '\x01'));
    } else {
        Reader maker(file);
        QVERIFY(maker.exec(QStringLiteral("CREATE TABLE t (x INTEGER)")));
        QVERIFY(maker.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        if (kind == u"newer") QVERIFY(maker.exec(QStringLiteral("PRAGMA user_version = 5")));
    }
    const QByteArray before = FileBytes(file);
    const QStringList filesBefore = QDir(dir_->path()).entryList(QDir::Files);
    {
        Archive a;
        QString why;
        QVERIFY(!a.open(file, &why));
        QVERIFY2(why.contains(QDir::toNativeSeparators(file)) && why.contains(reason), qPrintable(why));
        QVERIFY(!a.isOpen());
    }
    QCOMPARE(FileBytes(file), before);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), filesBefore);
}

// A file the program may not write: the download's write fails naming the
// file, and nothing is added. Run as the user nobody for the test's while,
// so that the permission bits hold even for root.
void TestArchive::readOnly() {
    if (server_) QSKIP("a file's own case");
    const QString file = path();
    {
        Archive a;
        QString why;
        QVERIFY2(a.open(file, &why), qPrintable(why));
        QVERIFY2(a.write(Recorder(), Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 3)), &why), qPrintable(why));
    }
    QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0555) == 0);
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
    const bool root = ::geteuid() == 0;
    if (root) QVERIFY(::seteuid(65534) == 0);
    QString why;
    bool opened = false, written = false;
    {
        Archive a;
        opened = a.open(file, &why);
        if (opened) written = bool(a.write(Recorder(), Facts(Minutes(QStringLiteral("2024-05-01T11:00:00"), 3)), &why));
    }
    if (root) QVERIFY(::seteuid(0) == 0);
    ::chmod(QFile::encodeName(dir_->path()).constData(), 0700);
    ::chmod(QFile::encodeName(file).constData(), 0644);
    QVERIFY(!written);
    QVERIFY2(why.contains(QDir::toNativeSeparators(file)) && why.contains(QStringLiteral("只读")), qPrintable(why));
    Reader reader(file);
    QCOMPARE(reader.count(QStringLiteral("records")), 3);
}

// Another program holds the write lock: the write waits out the busy
// timeout, then fails saying the file is locked, and adds nothing; once
// the lock is gone it goes in.
void TestArchive::locked() {
    if (server_) QSKIP("a file's own case");
    const QString file = path();
    Archive a;
    QString why;
    QVERIFY2(a.open(file, Archive::Options{std::chrono::milliseconds(200)}, &why), qPrintable(why));
    const archive::DownloadFacts facts = Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 3));
    {
        Reader holder(file);
        QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(!a.write(Recorder(), facts, &why));
        QVERIFY2(why.contains(QDir::toNativeSeparators(file)) && why.contains(QStringLiteral("锁定")), qPrintable(why));
        QCOMPARE(holder.count(QStringLiteral("records")), 0);
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    }
    const auto r = a.write(Recorder(), facts, &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(r->added, 3);
}

// A fault in the middle of a download's records (planted as a trigger of
// another program's on the third new record): the write fails naming the
// file, nothing of the download stays (not its row, not the records before
// the fault), and once the trigger is gone the same download goes in whole.
// A record the database passes over without a fault yet does not hold is
// such a fault too.
void TestArchive::faultWithinRecords_data() {
    QTest::addColumn<QString>("raise");
    QTest::addColumn<QString>("named");  // what the reason says besides the file
    QTest::newRow("fault") << QStringLiteral("RAISE(ABORT, 'planted fault')") << QStringLiteral("planted fault");
    QTest::newRow("passed over, not there") << QStringLiteral("RAISE(IGNORE)") << QStringLiteral("2024-05-01T10:05:00");
}

void TestArchive::faultWithinRecords() {
    if (server_) QSKIP("a file's own case");
    QFETCH(QString, raise);
    QFETCH(QString, named);
    const QString file = path();
    Archive a;
    QString why;
    QVERIFY2(a.open(file, &why), qPrintable(why));
    QVERIFY2(a.write(Recorder(), Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 3)), &why), qPrintable(why));
    Reader reader(file);
    QVERIFY(reader.exec(QStringLiteral("CREATE TRIGGER planted BEFORE INSERT ON records WHEN NEW.local_time = '2024-05-01T10:05:00'"
                                       " BEGIN SELECT %1; END").arg(raise)));
    const archive::DownloadFacts later = Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 8));
    QVERIFY(!a.write(Recorder(), later, &why));
    QVERIFY2(why.contains(QDir::toNativeSeparators(file)) && why.contains(named), qPrintable(why));
    QCOMPARE(reader.count(QStringLiteral("records")), 3);
    QCOMPARE(reader.count(QStringLiteral("downloads")), 1);
    QVERIFY(reader.exec(QStringLiteral("DROP TRIGGER planted")));
    const auto r = a.write(Recorder(), later, &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE((QList<int>{r->archived, r->added, r->conflicts}), (QList<int>{8, 5, 0}));
    QCOMPARE(reader.count(QStringLiteral("records")), 8);
}

void TestArchive::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("only spaces") << "   " << false;
    QTest::newRow("one character") << "A" << true;
    QTest::newRow("64 characters") << QString(64, u'x') << true;
    QTest::newRow("65 characters") << QString(65, u'x') << false;
    QTest::newRow("64 Chinese characters") << QString(64, QChar(0x571F)) << true;
    QTest::newRow("65 Chinese characters") << QString(65, QChar(0x571F)) << false;
    QTest::newRow("a tab") << "north\tfield" << false;
    QTest::newRow("the default") << "COM4-1" << true;
}

void TestArchive::names() {
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QCOMPARE(!archive::RecorderNameProblem(name).has_value(), ok);
    // The write refuses the same names, before it touches the file.
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    QCOMPARE(a.write(Recorder(name), Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 2)), &why).has_value(), ok);
    Reader reader(path());
    QCOMPARE(reader.count(QStringLiteral("recorders")), ok ? 1 : 0);
    QCOMPARE(archive::DefaultRecorderName(QStringLiteral("COM4"), 1), QStringLiteral("COM4-1"));
}

void TestArchive::rename() {
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    QVERIFY(a.write(Recorder(QStringLiteral("COM4-1")), Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 2)), &why));
    QVERIFY(a.write(Recorder(QStringLiteral("COM5-1")), Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 2)), &why));
    QVERIFY(!a.rename(QStringLiteral("COM4-1"), QStringLiteral("COM5-1"), &why));
    QVERIFY(!a.rename(QStringLiteral("COM4-1"), QString(), &why));
    QVERIFY(!a.rename(QStringLiteral("COM9-1"), QStringLiteral("东坡"), &why));
    QVERIFY2(a.rename(QStringLiteral("COM4-1"), QStringLiteral("东坡"), &why), qPrintable(why));
    // Its records and downloads go with it; a download under the new name adds nothing.
    const auto r = a.write(Recorder(QStringLiteral("东坡")), Facts(Minutes(QStringLiteral("2024-05-01T10:00:00"), 2)), &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(r->added, 0);
    const auto d = a.downloads(QStringLiteral("东坡"), &why);
    QVERIFY(d);
    QCOMPARE(d->size(), 2);
}

// Minute records with 3 missing after 10:04 and 1 missing after 10:09:
// the gaps from the first to the last missing time.
void TestArchive::gaps() {
    QList<Rec> recs = Minutes(QStringLiteral("2024-05-01T10:00:00"), 12);
    recs.remove(10);        // 10:10
    recs.remove(5, 3);      // 10:05, 10:06, 10:07
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    QVERIFY2(a.write(Recorder(), Facts(recs), &why), qPrintable(why));
    for (int interval : {0, 60}) {
        const auto g = a.gaps({}, interval, &why);
        QVERIFY2(g, qPrintable(why));
        QCOMPARE(g->size(), 2);
        QCOMPARE((QStringList{g->at(0).from, g->at(0).to}), (QStringList{QStringLiteral("2024-05-01T10:05:00"), QStringLiteral("2024-05-01T10:07:00")}));
        QCOMPARE(g->at(0).missing, 3);
        QCOMPARE((QStringList{g->at(1).from, g->at(1).to}), (QStringList{QStringLiteral("2024-05-01T10:10:00"), QStringLiteral("2024-05-01T10:10:00")}));
        QCOMPARE(g->at(1).missing, 1);
    }
    // Against a 30 s interval each of the 7 spacings between the 8 records lacks some.
    const auto g = a.gaps({}, 30, &why);
    QVERIFY(g);
    QCOMPARE(g->size(), 7);
}

// A download whose blocks all came through, of the memory from `from` on,
// with the memory's mark (its first record and the one before the pointer).
archive::DownloadFacts Read(const QList<Rec>& recs, qint64 from = 0) {
    const QByteArray memory = Memory(recs);
    archive::DownloadFacts f = Facts(memory.mid(from), int(recs.size()), memory.size());
    for (ops::BlockRead& b : f.result.blocks) {
        b.span.address += from;
        b.verdict = modbus::ReplyVerdict{modbus::ReplyStatus::Answered};
    }
    for (ops::BlockSpan& s : f.result.plan) s.address += from;
    f.readFrom = from;
    f.mode = from > 0 ? archive::ReadMode::New : archive::ReadMode::Whole;
    f.mark = ops::MemoryMark{memory.size(), memory.left(10), memory.right(10)};
    return f;
}

// Which download a later one takes up from: the last whose every record
// below the pointer is archived; none where a record is missing, a block
// was lost or the mark is not the pointer's, and none for another recorder.
void TestArchive::lastMemory_data() {
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("archived");  // by the second download
    QTest::addColumn<int>("taken");     // the download taken up from: 1, 2 or 0 for none
    QTest::newRow("the new records") << "new" << 10 << 2;
    QTest::newRow("the new records, the last block lost") << "new, lost" << 10 << 1;
    QTest::newRow("the new records, one missing") << "new, short" << 9 << 1;
    QTest::newRow("a mark of another pointer") << "other pointer" << 10 << 1;
    QTest::newRow("all again") << "whole" << 35 << 2;
    QTest::newRow("another recorder") << "another recorder" << 35 << 1;
}

void TestArchive::lastMemory() {
    QFETCH(QString, second);
    QFETCH(int, archived);
    QFETCH(int, taken);
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    std::optional<archive::LastMemory> last;
    QVERIFY2(a.lastMemory(QStringLiteral("COM4-1"), &last, &why), qPrintable(why));
    QVERIFY(!last);

    const QList<Rec> recs = Minutes(QStringLiteral("2024-05-01T10:00:00"), 35);
    QVERIFY2(a.write(Recorder(), Read(recs.mid(0, 25)), &why), qPrintable(why));
    archive::DownloadFacts f = Read(recs, second.startsWith(u"new") || second == u"other pointer" ? 250 : 0);
    if (second == u"new, lost") f.result.blocks.last().verdict = modbus::ReplyVerdict{};
    if (second == u"new, short") f.result.blocks.last().data.chop(10);
    if (second == u"other pointer") f.mark->pointer = 340;
    const auto r = a.write(Recorder(second == u"another recorder" ? QStringLiteral("COM5-1") : QStringLiteral("COM4-1")), f, &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(r->archived, archived);
    QCOMPARE(r->missing, 10 - qMin(archived, 10));

    QVERIFY2(a.lastMemory(QStringLiteral("COM4-1"), &last, &why), qPrintable(why));
    QVERIFY(last);
    QCOMPARE(last->download, qint64(taken));
    const int records = taken == 1 ? 25 : 35;
    QCOMPARE(last->mark.pointer, qint64(10 * records));
    QCOMPARE(last->mark.first, RecordBytes(recs[0]));
    QCOMPARE(last->mark.last, RecordBytes(recs[records - 1]));
    Reader reader(path());
    QCOMPARE(reader.rows(QStringLiteral("SELECT read_mode, read_from FROM downloads WHERE id = 2")),
             (QList<QVariantList>{{f.readFrom > 0 ? QStringLiteral("new") : QStringLiteral("whole"), f.readFrom}}));
}

// An archive of the first schema: migrated forward, its downloads kept as
// downloads of the whole memory without a mark, so that nothing is taken
// up from them.
void TestArchive::migrated() {
    const QString file = path();
    {
        Archive a;
        QString why;
        QVERIFY2(a.open(file, &why), qPrintable(why));
        QVERIFY2(a.write(Recorder(), Read(Minutes(QStringLiteral("2024-05-01T10:00:00"), 4)), &why), qPrintable(why));
    }
    {
        Reader old(file);
        for (const char* column : {"read_mode", "read_from", "first_record", "last_record"})
            QVERIFY(old.exec(QStringLiteral("ALTER TABLE downloads DROP COLUMN %1").arg(QLatin1String(column))));
        QVERIFY(old.exec(QStringLiteral("DROP TABLE fleet_failures")));
        QVERIFY(old.exec(QStringLiteral("ALTER TABLE recorders DROP COLUMN turnaround")));
        QVERIFY(old.exec(server_ ? QStringLiteral("UPDATE schema_version SET version = 1") : QStringLiteral("PRAGMA user_version = 1")));
    }
    Archive a;
    QString why;
    QVERIFY2(a.open(file, &why), qPrintable(why));
    QCOMPARE(a.schemaVersion(), 4);
    // No recorder of the fleet failed in it yet, and none has learned reply times.
    QList<archive::FleetFailure> failures;
    QVERIFY2(a.fleetFailures(&failures, &why), qPrintable(why));
    QVERIFY(failures.isEmpty());
    std::optional<QString> learned = QStringLiteral("stale");
    QVERIFY2(a.turnaround(QStringLiteral("COM4-1"), &learned, &why), qPrintable(why));
    QVERIFY(!learned);
    std::optional<archive::LastMemory> last;
    QVERIFY2(a.lastMemory(QStringLiteral("COM4-1"), &last, &why), qPrintable(why));
    QVERIFY(!last);
    Reader reader(file);
    QCOMPARE(reader.rows(QStringLiteral("SELECT read_mode, read_from, first_record IS NULL, archived FROM downloads")),
             (QList<QVariantList>{{QStringLiteral("whole"), 0, 1, 4}}));
    QCOMPARE(reader.count(QStringLiteral("records")), 4);
}

// The recorders of the fleet whose last run failed: kept with their
// outcome and the runs in a row they failed, taken out by a success, and
// left alone by a run that did not name them.
void TestArchive::fleetFailures() {
    Archive a;
    QString why;
    QVERIFY2(a.open(path(), &why), qPrintable(why));
    using archive::FleetFailure;
    const FleetFailure silent{QStringLiteral("silent"), QStringLiteral("2026-12-30T02:00:05Z"), QStringLiteral("no reply"),
                              QStringLiteral("record count read: no reply"), 1};
    const FleetFailure crc{QStringLiteral("北坡 3 号"), QStringLiteral("2026-12-30T02:00:06Z"), QStringLiteral("bad reply"),
                           QStringLiteral("the reply's CRC is wrong"), 1};
    QVERIFY2(a.keepFleetRun({silent, crc}, {QStringLiteral("healthy")}, &why), qPrintable(why));
    // The next night: the silent one fails again, the other is back, a third fails for the first time.
    FleetFailure again = silent;
    again.failedUtc = QStringLiteral("2026-12-31T02:00:04Z");
    const FleetFailure lost{QStringLiteral("field"), QStringLiteral("2026-12-31T02:00:09Z"), QStringLiteral("port lost"),
                            QStringLiteral("the port was lost"), 1};
    QVERIFY2(a.keepFleetRun({again, lost}, {crc.recorder}, &why), qPrintable(why));
    QList<FleetFailure> kept;
    QVERIFY2(a.fleetFailures(&kept, &why), qPrintable(why));
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept[0].recorder, QStringLiteral("field"));
    QCOMPARE(kept[0].runs, 1);
    QCOMPARE(kept[0].outcome, QStringLiteral("port lost"));
    QCOMPARE(kept[1].recorder, QStringLiteral("silent"));
    QCOMPARE(kept[1].runs, 2);
    QCOMPARE(kept[1].failedUtc, QStringLiteral("2026-12-31T02:00:04Z"));
    QCOMPARE(kept[1].reason, QStringLiteral("record count read: no reply"));
    // A run that names neither leaves them as they are.
    QVERIFY2(a.keepFleetRun({}, {QStringLiteral("healthy")}, &why), qPrintable(why));
    QVERIFY2(a.fleetFailures(&kept, &why), qPrintable(why));
    QCOMPARE(kept.size(), 2);
}

// A server's database that holds another program's tables: refused, and
// nothing made or changed in it.
void TestArchive::foreignDatabase() {
    if (!server_) QSKIP("a server's own case (the file's is in refused)");
    {
        Reader other(path());
        QVERIFY(other.exec(QStringLiteral("CREATE TABLE readings (t TEXT, v DOUBLE PRECISION)")));
        QVERIFY(other.exec(QStringLiteral("INSERT INTO readings VALUES ('x', 1.5)")));
    }
    Archive a;
    QString why;
    QVERIFY(!a.open(path(), &why));
    QVERIFY2(why.contains(QStringLiteral("不属于记录档案")) && why.contains(server_->socketDir()), qPrintable(why));
    Reader reader(path());
    QCOMPARE(reader.rows(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public'")),
             (QList<QVariantList>{{QStringLiteral("readings")}}));
    QCOMPARE(reader.count(QStringLiteral("readings")), 1);
}

// An archive of the third schema gains the recorders' learned reply
// times, none yet; what is kept comes back, for that recorder alone.
void TestArchive::learnedTimeoutKept() {
    const QString file = path();
    {
        Archive a;
        QString why;
        QVERIFY2(a.open(file, &why), qPrintable(why));
        QVERIFY2(a.write(Recorder(), Read(Minutes(QStringLiteral("2024-05-01T10:00:00"), 4)), &why), qPrintable(why));
    }
    {
        Reader old(file);
        QVERIFY(old.exec(QStringLiteral("ALTER TABLE recorders DROP COLUMN turnaround")));
        QVERIFY(old.exec(server_ ? QStringLiteral("UPDATE schema_version SET version = 3") : QStringLiteral("PRAGMA user_version = 3")));
    }
    Archive a;
    QString why;
    QVERIFY2(a.open(file, &why), qPrintable(why));
    QCOMPARE(a.schemaVersion(), 4);
    std::optional<QString> text = QStringLiteral("stale");
    QVERIFY2(a.turnaround(QStringLiteral("COM4-1"), &text, &why), qPrintable(why));
    QVERIFY(!text);
    const QString learned = QStringLiteral("v1 k4.7=31.5,2.25,100,40");
    QVERIFY2(a.setTurnaround(QStringLiteral("COM4-1"), learned, &why), qPrintable(why));
    QVERIFY2(a.setTurnaround(QStringLiteral("nobody"), learned, &why), qPrintable(why));  // no such recorder: nothing
    QVERIFY2(a.turnaround(QStringLiteral("COM4-1"), &text, &why), qPrintable(why));
    QCOMPARE(text.value_or(QString()), learned);
    QVERIFY2(a.turnaround(QStringLiteral("nobody"), &text, &why), qPrintable(why));
    QVERIFY(!text);
    Reader reader(file);
    QCOMPARE(reader.count(QStringLiteral("recorders")), 1);
    QCOMPARE(reader.count(QStringLiteral("records")), 4);
}

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
