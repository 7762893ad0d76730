// km4706 with its record archive on a PostgreSQL 15 server of the test's
// own (initdb and pg_ctl in a temporary folder, a Unix socket there, a
// password login read from a .pgpass): a download written twice adds no
// row, two processes writing the same download at once make no duplicate,
// --new reads only the new records (also in km4706 fleet download), saved
// files imported give the rows the download archived; an unreachable
// server, a refused login, a missing database and a newer schema cost no
// file, end with 1 and name the server; a URL with a password in it is
// refused before anything is sent. The archive is read back with psql.
#include "clitest.h"
#include "pgserver.h"
#include "recorder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace clitest;

namespace {

using Span = QPair<int, int>;  // a record-memory read: byte address, registers

// The records of a memory as psql prints them, "local time|raw word": the
// BCD bytes spell the digits.
QStringList Stored(const std::vector<uint8_t>& m, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) {
        const size_t at = size_t(10 * i);
        out << QStringLiteral("20%1-%2-%3T%4:%5:%6|%7")
                   .arg(Two(m[at + 2]), Two(m[at + 3]), Two(m[at + 4]), Two(m[at + 5]), Two(m[at + 6]), Two(m[at + 7]))
                   .arg(m[at + 8] * 256 + m[at + 9]);
    }
    return out;
}

// What the program said on standard error, without its name.
QList<QByteArray> Said(const QByteArray& err) {
    QList<QByteArray> l = Lines(err);
    for (QByteArray& line : l)
        if (line.startsWith("km4706: ")) line.remove(0, 8);
    return l;
}

QList<Span> MemoryReads(const sim::Recorder& r) {
    QList<Span> out;
    for (const auto& f : r.requests())
        if (f.size() == 8 && f[1] == 0x04) out << Span{f[2] * 256 + f[3], f[4] * 256 + f[5]};
    return out;
}

const QDateTime kStart(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);

}  // namespace

class TestCliPg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void downloadedTwice();
    void twoAtOnce_data();
    void twoAtOnce();
    void onlyNew();
    void imported();
    void fleet();
    void serverFault_data();
    void serverFault();
    void newerSchema();
    void passwordRefused_data();
    void passwordRefused();

private:
    struct Result {
        int code = -1;
        QByteArray out, err;
    };
    Result run(const QStringList& args, const QProcessEnvironment& env) const;
    Result run(const QStringList& args) const { return run(args, server_.clientEnvironment()); }
    QStringList download(const QString& out, const QStringList& extra = {}) const;
    QString path(const QString& name) const { return QDir(dir_->path()).filePath(name); }
    QStringList rows(const QString& sql) const;
    static void append(sim::Recorder& r, const std::vector<uint8_t>& records);

    testsupport::PgServer server_;
    QString db_, url_;
    int serial_ = 0;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<sim::Recorder> rec_;
    QTemporaryDir home_;
};

void TestCliPg::initTestCase() {
    QVERIFY(home_.isValid());
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, QDir(home_.path()).filePath(QString::fromLatin1(v)).toLocal8Bit());
    QString why;
    QVERIFY2(server_.start(&why), qPrintable(QStringLiteral("no PostgreSQL server for the test: ") + why));
}

// Each test on a database of its own, and a recorder of 25 records an hour apart.
void TestCliPg::init() {
    db_ = QStringLiteral("soil%1").arg(++serial_);
    QString why;
    QVERIFY2(server_.createDatabase(db_, &why), qPrintable(why));
    url_ = server_.url(db_);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QFile mod(path(QStringLiteral("ModSet.set")));
    QVERIFY(mod.open(QIODevice::WriteOnly));
    mod.write("3,2,1\r\n");
    mod.close();
    rec_ = std::make_unique<sim::Recorder>(sim::Options{1, 38400, 1, 25, 3600});
    std::string error;
    QVERIFY2(rec_->start(&error), error.c_str());
}

void TestCliPg::cleanup() {
    rec_.reset();
    dir_.reset();
}

TestCliPg::Result TestCliPg::run(const QStringList& args, const QProcessEnvironment& env) const {
    QProcess p;
    p.setWorkingDirectory(dir_->path());
    p.setProcessEnvironment(env);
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

QStringList TestCliPg::download(const QString& out, const QStringList& extra) const {
    return QStringList{QStringLiteral("--dir"), dir_->path(), QStringLiteral("--port"), QString::fromStdString(rec_->devicePath()),
                       QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--station"), QStringLiteral("1"),
                       QStringLiteral("download"), QStringLiteral("--out"), path(out), QStringLiteral("--archive"), url_,
                       QStringLiteral("--recorder"), QStringLiteral("北坡 3 号")}
           << extra;
}

QStringList TestCliPg::rows(const QString& sql) const {
    QString why;
    const auto r = server_.query(db_, sql, &why);
    if (!r) qWarning("psql: %s", qPrintable(why));
    return r.value_or(QStringList{QStringLiteral("(psql failed)")});
}

void TestCliPg::append(sim::Recorder& r, const std::vector<uint8_t>& records) {
    const int pointer = r.holding(39);
    r.setMemory(pointer, records);
    r.setHolding(38, uint16_t(r.holding(38) + records.size() / 10));
    r.setHolding(39, uint16_t(pointer + records.size()));
}

// Downloaded twice: the second adds no row; the server holds each record
// once with its time and word, the schema at its version in its own table.
void TestCliPg::downloadedTwice() {
    const Result first = run(download(QStringLiteral("1.csv")));
    QVERIFY2(first.code == 0, first.err.constData());
    QCOMPARE(Said(first.err).value(1), QByteArray("archived 25 records: 25 new, 0 conflicts"));
    const Result second = run(download(QStringLiteral("2.csv")));
    QVERIFY2(second.code == 0, second.err.constData());
    QCOMPARE(Said(second.err).value(1), QByteArray("archived 25 records: 0 new, 0 conflicts"));
    QCOMPARE(rows(QStringLiteral("SELECT local_time, raw FROM records ORDER BY memory_offset")), Stored(rec_->memory(0, 250), 25));
    QCOMPARE(rows(QStringLiteral("SELECT archived, added, conflicts, record_count, record_pointer FROM downloads ORDER BY id")),
             (QStringList{QStringLiteral("25|25|0|25|250"), QStringLiteral("25|0|0|25|250")}));
    QCOMPARE(rows(QStringLiteral("SELECT version FROM schema_version")), QStringList{QStringLiteral("4")});
    // The lists read the server too.
    const Result listed = run({QStringLiteral("archive"), QStringLiteral("recorders"), QStringLiteral("--json"), QStringLiteral("--archive"), url_});
    QVERIFY2(listed.code == 0, listed.err.constData());
    const QJsonObject recorder = JsonLine(Lines(listed.out).value(0));
    QCOMPARE(recorder[QLatin1String("recorder")].toString(), QStringLiteral("北坡 3 号"));
    QCOMPARE(recorder[QLatin1String("records")].toInt(), 25);
}

// Two processes write the same records at the same time, into a database
// that holds no archive yet (both make the schema) or one that does: each
// record is there once, and the two downloads added 25 between them.
void TestCliPg::twoAtOnce_data() {
    QTest::addColumn<bool>("made");
    QTest::newRow("empty database") << false;
    QTest::newRow("archive made") << true;
}

void TestCliPg::twoAtOnce() {
    QFETCH(bool, made);
    if (made) {
        // The archive made by a download under another name.
        QStringList args = download(QStringLiteral("0.csv"));
        args[args.indexOf(QStringLiteral("--recorder")) + 1] = QStringLiteral("东坡");
        QCOMPARE(run(args).code, 0);
        QCOMPARE(rows(QStringLiteral("SELECT version FROM schema_version")), QStringList{QStringLiteral("4")});
    }
    sim::Recorder other(sim::Options{1, 38400, 1, 0, 3600});
    std::string error;
    QVERIFY2(other.start(&error), error.c_str());
    other.setMemory(0, rec_->memory(0, 250));
    for (int reg : {38, 39, 40}) other.setHolding(reg, rec_->holding(reg));
    QList<std::shared_ptr<QProcess>> processes;
    CloseOnExec();
    for (const sim::Recorder* r : {rec_.get(), &other}) {
        auto p = std::make_shared<QProcess>();
        p->setWorkingDirectory(dir_->path());
        p->setProcessEnvironment(server_.clientEnvironment());
        p->start(QStringLiteral(KM4706_PROGRAM),
                 {QStringLiteral("--dir"), dir_->path(), QStringLiteral("--port"), QString::fromStdString(r->devicePath()),
                  QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("download"), QStringLiteral("--json"),
                  QStringLiteral("--out"), path(QStringLiteral("r%1.csv").arg(processes.size())), QStringLiteral("--archive"), url_,
                  QStringLiteral("--recorder"), QStringLiteral("北坡 3 号")});
        processes << p;
    }
    int added = 0;
    for (const auto& p : processes) {
        QVERIFY(p->waitForFinished(120000));
        const QByteArray err = p->readAllStandardError();
        QVERIFY2(p->exitCode() == 0, err.constData());
        const QJsonObject a = JsonLine(err)[QLatin1String("archive")].toObject();
        QCOMPARE(a[QLatin1String("archived")].toInt(), 25);
        added += a[QLatin1String("added")].toInt();
    }
    QCOMPARE(added, 25);
    QCOMPARE(rows(QStringLiteral("SELECT count(*), count(DISTINCT local_time) FROM records x JOIN recorders r ON r.id = x.recorder_id"
                                 " WHERE r.name = '北坡 3 号'")),
             QStringList{QStringLiteral("25|25")});
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM downloads d JOIN recorders r ON r.id = d.recorder_id WHERE r.name = '北坡 3 号'")),
             QStringList{QStringLiteral("2")});
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM schema_version")), QStringList{QStringLiteral("1")});
}

// A download, 60 minute records more, then --new: the two records to
// compare and the 600 new bytes are read, nothing else; the server holds
// all 85 records once.
void TestCliPg::onlyNew() {
    const Result first = run(download(QStringLiteral("1.csv")));
    QVERIFY2(first.code == 0, first.err.constData());
    append(*rec_, Minutes(kStart, 60, 2000));
    rec_->clearRequests();
    const Result second = run(download(QStringLiteral("2.csv"), {QStringLiteral("--new")}));
    QVERIFY2(second.code == 0, second.err.constData());
    const QList<QByteArray> said = Said(second.err);
    QCOMPARE(said.value(1), QByteArray("new records only: bytes 250 to 850 read; the 25 records before them are archived (20 bytes compared)"));
    QCOMPARE(said.value(2), QByteArray("archived 60 records: 60 new, 0 conflicts"));
    QCOMPARE(MemoryReads(*rec_), (QList<Span>{{0, 5}, {240, 5}, {250, 100}, {450, 100}, {650, 100}}));
    QCOMPARE(rows(QStringLiteral("SELECT local_time, raw FROM records ORDER BY memory_offset")), Stored(rec_->memory(0, 850), 85));
    QCOMPARE(rows(QStringLiteral("SELECT read_mode, read_from, added FROM downloads ORDER BY id")),
             (QStringList{QStringLiteral("whole|0|25"), QStringLiteral("new|250|60")}));
}

// The download's page.txt (--raw) and CSV imported into another database,
// twice each: the rows the download archived, once.
void TestCliPg::imported() {
    const Result d = run(download(QStringLiteral("r.csv"), {QStringLiteral("--raw"), path(QStringLiteral("page.txt"))}));
    QVERIFY2(d.code == 0, d.err.constData());
    const QStringList want = rows(QStringLiteral("SELECT channel, local_time, raw, value FROM records ORDER BY local_time, channel"));
    QCOMPARE(want.size(), 25);
    const QString downloaded = db_;
    db_ = QStringLiteral("soil%1").arg(++serial_);
    QString why;
    QVERIFY2(server_.createDatabase(db_, &why), qPrintable(why));
    for (const QString& file : {QStringLiteral("page.txt"), QStringLiteral("r.csv")}) {
        for (int round = 0; round < 2; ++round) {
            const Result r = run({QStringLiteral("--dir"), dir_->path(), QStringLiteral("archive"), QStringLiteral("import"), path(file),
                                  QStringLiteral("--recorder"), QStringLiteral("北坡 3 号"), QStringLiteral("--archive"), server_.url(db_),
                                  QStringLiteral("--json")});
            QVERIFY2(r.code == 0, r.err.constData());
            const QJsonObject o = JsonLine(Lines(r.out).value(0));
            QCOMPARE(o[QLatin1String("archived")].toInt(), 25);
            QCOMPARE(o[QLatin1String("added")].toInt(), file == u"page.txt" && round == 0 ? 25 : 0);
            QCOMPARE(o[QLatin1String("conflicts")].toInt(), 0);
        }
    }
    QCOMPARE(rows(QStringLiteral("SELECT channel, local_time, raw, value FROM records ORDER BY local_time, channel")), want);
    db_ = downloaded;
}

// km4706 fleet download of two recorders on ports of their own, at the
// same time, into the server, then again with --new: each record once
// under each name, the second run reading only the records to compare.
void TestCliPg::fleet() {
    sim::Recorder other(sim::Options{1, 38400, 1, 0, 3600});
    std::string error;
    QVERIFY2(other.start(&error), error.c_str());
    append(other, Minutes(kStart, 40, 3000));
    QFile file(path(QStringLiteral("fleet.set")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("north,%1,1,38400\nsouth,%2,1,38400\n")
                   .arg(QString::fromStdString(rec_->devicePath()), QString::fromStdString(other.devicePath()))
                   .toUtf8());
    file.close();
    const QStringList args{QStringLiteral("--dir"), dir_->path(), QStringLiteral("fleet"), QStringLiteral("download"),
                           QStringLiteral("--fleet"), path(QStringLiteral("fleet.set")), QStringLiteral("--archive"), url_};
    const Result first = run(args);
    QVERIFY2(first.code == 0, first.err.constData());
    rec_->clearRequests();
    other.clearRequests();
    const Result second = run(QStringList(args) << QStringLiteral("--new"));
    QVERIFY2(second.code == 0, second.err.constData());
    QCOMPARE(MemoryReads(*rec_), (QList<Span>{{0, 5}, {240, 5}}));
    QCOMPARE(MemoryReads(other), (QList<Span>{{0, 5}, {390, 5}}));
    QCOMPARE(rows(QStringLiteral("SELECT r.name, count(*), count(DISTINCT x.local_time) FROM records x JOIN recorders r"
                                 " ON r.id = x.recorder_id GROUP BY r.name ORDER BY r.name")),
             (QStringList{QStringLiteral("north|25|25"), QStringLiteral("south|40|40")}));
    QCOMPARE(rows(QStringLiteral("SELECT r.name, d.read_mode, d.added FROM downloads d JOIN recorders r ON r.id = d.recorder_id"
                                 " ORDER BY r.name, d.id")),
             (QStringList{QStringLiteral("north|whole|25"), QStringLiteral("north|new|0"), QStringLiteral("south|whole|40"),
                          QStringLiteral("south|new|0")}));
}

// The server cannot take the download: the file is written all the same,
// the exit code is 1, and the message names the server (socket folder or
// host, port, database) and the reason, never the password.
void TestCliPg::serverFault_data() {
    QTest::addColumn<QString>("url");  // {sock}: the socket folder, {db}: the database
    QTest::addColumn<QString>("password");  // PGPASSWORD; empty: the .pgpass
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no server on the socket") << "postgresql://km4706@/{db}?host={sock}/none" << "" << QStringList{"{sock}/none:5432/{db}"}
                                             << "No such file or directory";
    QTest::newRow("no server on the port") << "postgresql://km4706@127.0.0.1:1/{db}" << "" << QStringList{"127.0.0.1:1/{db}"}
                                           << "Connection refused";
    QTest::newRow("wrong password") << "postgresql://km4706@/{db}?host={sock}" << "wrong-secret" << QStringList{"{sock}:5432/{db}"}
                                    << "password authentication failed";
    QTest::newRow("unknown user") << "postgresql://nobody-here@/{db}?host={sock}" << "" << QStringList{"nobody-here@{sock}:5432/{db}"}
                                  << "password";
    QTest::newRow("no such database") << "postgresql://km4706@/{db}x?host={sock}" << "" << QStringList{"{sock}:5432/{db}x"}
                                      << "does not exist";
}

void TestCliPg::serverFault() {
    QFETCH(QString, url);
    QFETCH(QString, password);
    QFETCH(QStringList, named);
    QFETCH(QString, reason);
    auto filled = [&](QString t) { return t.replace(QLatin1String("{sock}"), server_.socketDir()).replace(QLatin1String("{db}"), db_); };
    url = filled(url);
    QProcessEnvironment env = server_.clientEnvironment();
    if (!password.isEmpty()) {
        env.insert(QStringLiteral("PGPASSWORD"), password);
        env.insert(QStringLiteral("PGPASSFILE"), path(QStringLiteral("no-pgpass")));
    }
    QStringList args = download(QStringLiteral("r.csv"));
    args[args.indexOf(QStringLiteral("--archive")) + 1] = url;
    const Result r = run(args, env);
    QCOMPARE(r.code, 1);
    const QString err = QString::fromUtf8(r.err);
    const QString fault = QString::fromUtf8(Said(r.err).value(0));
    QVERIFY2(fault.startsWith(QStringLiteral("the download was not archived: 无法连接 PostgreSQL 服务器 ")), qPrintable(err));
    for (const QString& n : named) QVERIFY2(fault.contains(filled(n)), qPrintable(err));
    QVERIFY2(fault.contains(reason), qPrintable(err));
    QVERIFY2(!err.contains(server_.password()) && (password.isEmpty() || !err.contains(password)), qPrintable(err));
    QVERIFY2(Said(r.err).value(1).startsWith("25 records, 250 bytes in 2 blocks, "), r.err.constData());
    QCOMPARE(int(FileBytes(path(QStringLiteral("r.csv"))).count('\n')), 26);
}

// An archive of a later version on the server: refused and left as it is,
// the download written to its file.
void TestCliPg::newerSchema() {
    QVERIFY2(run(download(QStringLiteral("1.csv"))).code == 0, "first download");
    rows(QStringLiteral("UPDATE schema_version SET version = 5"));
    QCOMPARE(rows(QStringLiteral("SELECT version FROM schema_version")), QStringList{QStringLiteral("5")});
    const Result r = run(download(QStringLiteral("2.csv")));
    QCOMPARE(r.code, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("结构版本 5 比本程序的 4 新")) &&
                 QString::fromUtf8(r.err).contains(server_.socketDir() + QStringLiteral(":5432/") + db_),
             r.err.constData());
    QCOMPARE(int(FileBytes(path(QStringLiteral("2.csv"))).count('\n')), 26);
    QCOMPARE(rows(QStringLiteral("SELECT version FROM schema_version")), QStringList{QStringLiteral("5")});
    QCOMPARE(rows(QStringLiteral("SELECT count(*), (SELECT count(*) FROM downloads) FROM records")), QStringList{QStringLiteral("25|1")});
}

// A password in the URL: refused with exit code 2 before anything is sent,
// and never repeated.
void TestCliPg::passwordRefused_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("user:password@") << "postgresql://km4706:s3cr3t-x@localhost/soil";
    QTest::newRow("an empty password") << "postgresql://km4706:@localhost/soil";
    QTest::newRow("password parameter") << "postgresql://km4706@localhost/soil?password=s3cr3t-x";
    QTest::newRow("postgres://") << "postgres://km4706:s3cr3t-x@/soil?host=/tmp";
}

void TestCliPg::passwordRefused() {
    QFETCH(QString, url);
    rec_->clearRequests();
    QStringList args = download(QStringLiteral("r.csv"));
    args[args.indexOf(QStringLiteral("--archive")) + 1] = url;
    for (const QStringList& a : {args, QStringList{QStringLiteral("archive"), QStringLiteral("recorders"), QStringLiteral("--archive"), url}}) {
        const Result r = run(a);
        QCOMPARE(r.code, 2);
        QCOMPARE(Lines(r.err).size(), 1);
        QVERIFY2(r.err.startsWith("km4706: --archive: ") && QString::fromUtf8(r.err).contains(QStringLiteral("不能写密码")) &&
                     r.err.contains("~/.pgpass") && r.err.contains("PGPASSWORD") && !r.err.contains("s3cr3t"),
                 r.err.constData());
    }
    QVERIFY(rec_->requests().empty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("r.csv"))));
}

QTEST_GUILESS_MAIN(TestCliPg)
#include "tst_clipg.moc"
