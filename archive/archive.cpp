/*
 * Keeps recorders, their downloads, their records and conflicting values in an SQLite file through
 * Qt's SQL classes. open checks the file, connects and lets prepare bring the schema up to date;
 * the other methods work on that connection, which they find again by the name in connection_, so
 * open comes first. write and writeImported both end in store, which puts a whole download in one
 * transaction and leaves a value already held as it is: a different one goes to the conflicts
 * table. The reading methods return nothing or false on failure, with a text made by fault.
 */
#include "archive.h"

#include "filelocations.h"
#include "pointtypes.h"
#include "recordlayout.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <cmath>
#include <map>

namespace archive {
namespace {

// Each schema step, from version n - 1 to n (index n - 1).
const QStringList& SchemaSteps() {
    // migrate cuts each step at its semicolons, so none may stand inside a text or a comment of
    // the SQL. A file of version n has run the steps 0 to n - 1: a new step goes at the end, and
    // changing one that files have already run does nothing for those files. The list needs at
    // least kSchemaVersion entries, since migrate indexes it up to that number less one.
    static const QStringList steps{
        QStringLiteral(
            "CREATE TABLE recorders ("
            " id INTEGER PRIMARY KEY,"
            " name VARCHAR(64) NOT NULL UNIQUE,"
            " station INTEGER NOT NULL,"
            " channels INTEGER NOT NULL,"
            " point_types TEXT NOT NULL,"  // codes per channel, "3,2"
            " last_port TEXT NOT NULL,"
            " last_baud INTEGER NOT NULL,"
            " notes TEXT NOT NULL DEFAULT '');"
            "CREATE TABLE downloads ("
            " id INTEGER PRIMARY KEY,"
            " recorder_id INTEGER NOT NULL REFERENCES recorders (id),"
            " started_utc TEXT NOT NULL,"
            " ended_utc TEXT NOT NULL,"
            " pc_utc_offset INTEGER NOT NULL,"
            " pc_zone TEXT NOT NULL,"
            " clock_drift_s INTEGER,"
            " record_pointer INTEGER NOT NULL,"
            " record_count INTEGER NOT NULL,"
            " bytes INTEGER NOT NULL,"
            " blocks_lost INTEGER NOT NULL,"
            " program_version TEXT NOT NULL,"
            " outcome TEXT NOT NULL,"
            " archived INTEGER NOT NULL DEFAULT 0,"
            " added INTEGER NOT NULL DEFAULT 0,"
            " conflicts INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE records ("
            " recorder_id INTEGER NOT NULL REFERENCES recorders (id),"
            " channel INTEGER NOT NULL,"
            " local_time TEXT NOT NULL,"
            " repeat_no INTEGER NOT NULL,"
            " utc_time TEXT NOT NULL,"
            " utc_offset INTEGER NOT NULL,"
            " time_flag TEXT NOT NULL,"
            " raw INTEGER NOT NULL,"
            " value DOUBLE PRECISION NOT NULL,"
            " unit TEXT NOT NULL,"
            " download_id INTEGER NOT NULL REFERENCES downloads (id),"
            " memory_offset INTEGER NOT NULL,"
            " PRIMARY KEY (recorder_id, channel, local_time, repeat_no));"
            "CREATE TABLE conflicts ("
            " id INTEGER PRIMARY KEY,"
            " recorder_id INTEGER NOT NULL REFERENCES recorders (id),"
            " channel INTEGER NOT NULL,"
            " local_time TEXT NOT NULL,"
            " repeat_no INTEGER NOT NULL,"
            " raw INTEGER NOT NULL,"
            " value DOUBLE PRECISION NOT NULL,"
            " download_id INTEGER NOT NULL REFERENCES downloads (id),"
            " memory_offset INTEGER NOT NULL,"
            " UNIQUE (recorder_id, channel, local_time, repeat_no, raw));"
            "CREATE INDEX downloads_by_recorder ON downloads (recorder_id);"
            "CREATE INDEX conflicts_by_key ON conflicts (recorder_id, channel, local_time)"),
        // How much of the memory a download read, and the memory's mark (hex
        // of the record at address 0 and of the one before the pointer; NULL
        // where the download left none).
        QStringLiteral(
            "ALTER TABLE downloads ADD COLUMN read_mode TEXT NOT NULL DEFAULT 'whole';"
            "ALTER TABLE downloads ADD COLUMN read_from INTEGER NOT NULL DEFAULT 0;"
            "ALTER TABLE downloads ADD COLUMN first_record TEXT;"
            "ALTER TABLE downloads ADD COLUMN last_record TEXT"),
        // What the link learned of the recorder's reply times (the text of
        // modbus::Turnaround; NULL while nothing is learned).
        QStringLiteral("ALTER TABLE recorders ADD COLUMN turnaround TEXT"),
    };
    return steps;
}

// Texts bound as texts: an empty one is '', never NULL.
QString Text(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// A whole number written into a statement.
void AppendNumber(QString& out, qint64 v) {
    // The digits come out last first and are then added from the end: -120 gives 0, 2, 1 and is
    // written as "-120". 24 places are enough, as a 64-bit number has at most 20 digits.
    char16_t digits[24];
    int n = 0;
    const bool negative = v < 0;
    // Negated as unsigned, because the smallest qint64 has no positive counterpart and negating it
    // as signed would overflow.
    quint64 m = negative ? 0 - quint64(v) : quint64(v);
    do {
        digits[n++] = char16_t(u'0' + m % 10);
        m /= 10;
    } while (m > 0);
    if (negative) out += u'-';
    while (n > 0) out += QChar(digits[--n]);
}
// A value: hundredths as such ("23.45", "-0.01"), any other number in its
// shortest exact form.
void AppendValue(QString& out, double v) {
    // 23.45 rounds to 2345 hundredths and is written as 23, a point, 4 and 5; -0.01 gives -1 and
    // the text "-0.01". 0.125 gives 12.5, half a hundredth away from 13, so it fails the test
    // below and goes out in full.
    const double hundredths = v * 100;
    const qint64 cents = std::llround(hundredths);
    // The last test divides the hundredths back and asks for the very same double, so the short
    // form loses nothing when the text is read again. The limit of 2^50 keeps them well inside the
    // whole numbers a double holds exactly.
    if (std::abs(hundredths - double(cents)) > 1e-7 || std::abs(cents) > (qint64(1) << 50) ||
        double(cents) / 100.0 != v) {
        out += QString::number(v, 'g', QLocale::FloatingPointShortest);
        return;
    }
    if (cents < 0) out += u'-';
    const quint64 m = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    AppendNumber(out, qint64(m / 100));
    out += u'.';
    out += QChar(char16_t(u'0' + m % 100 / 10));
    out += QChar(char16_t(u'0' + m % 10));
}

// A text written into a statement: between single quotes, each one inside doubled.
QString SqlText(const QString& s) {
    QString q = s;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// An empty file passes, because SQLite takes it as a new database. The 16 bytes compared are the
// 15 characters of the text and its closing zero byte; a shorter file that is not empty fails.
bool IsSqliteHeader(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return true;  // opening says why
    const QByteArray head = f.read(16);
    return head.isEmpty() || head == QByteArray("SQLite format 3", 16);
}

QString PointTypesText(const QList<int>& types) {
    QStringList t;
    for (int v : types) t << QString::number(v);
    return t.join(u',');
}
QList<int> PointTypesOf(const QString& text) {
    QList<int> out;
    for (const QString& s : text.split(u',', Qt::SkipEmptyParts)) out << s.toInt();
    return out;
}

}  // namespace

// These words are stored in downloads.read_mode, where 'whole' is also the default given to rows
// older than that column. Changing one would part new rows from those already stored.
QString ReadModeName(ReadMode m) {
    switch (m) {
    case ReadMode::Whole: return QStringLiteral("whole");
    case ReadMode::New: return QStringLiteral("new");
    case ReadMode::Fresh: return QStringLiteral("fresh");
    }
    return {};
}

QString DefaultArchivePath(const settings::FileLocations& files) { return QDir(files.dataDir).filePath(ArchiveFileName()); }

QString WriteResult::note() const {
    return QStringLiteral("已归档 %1 条，新增 %2 条，冲突 %3 条").arg(archived).arg(added).arg(conflicts);
}

Archive::Archive() {
    // Qt keeps its connections in one list for the whole program, by name. The atomic counter
    // gives each Archive a name of its own, so several can be open at once, even when made in
    // different threads.
    static QAtomicInteger<quint64> serial;
    connection_ = QStringLiteral("km4706-archive-%1").arg(serial.fetchAndAddRelaxed(1));
}

Archive::~Archive() {
    if (QSqlDatabase::contains(connection_)) {
        {
            // This handle must be gone before removeDatabase, or Qt warns that the connection is
            // still in use; the inner block ends its life in time. The false keeps database() from
            // opening the connection again.
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool Archive::isOpen() const { return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen(); }

QString Archive::fault(const QString& what, const QSqlError& e) const {
    // SQLite's extended codes carry the basic one in their low byte: 261, a kind of busy, & 0xFF
    // is 5. A native code that is not a number gives 0 and so the general message.
    const int code = e.nativeErrorCode().toInt() & 0xFF;
    const QString file = Native(path_);
    switch (code) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
        return QStringLiteral("档案 %1 被另一个程序锁定，等了 %2 秒仍未解开（%3）")
            .arg(file).arg(busyTimeout_.count() / 1000.0).arg(what);
    case 8:  // SQLITE_READONLY
        return QStringLiteral("档案 %1 只读，无法写入（%2）").arg(file, what);
    case 13:  // SQLITE_FULL
        return QStringLiteral("档案 %1 所在的磁盘已满，%2未写入").arg(file, what);
    case 14:  // SQLITE_CANTOPEN
        return QStringLiteral("无法打开档案 %1：%2").arg(file, e.text());
    case 26:  // SQLITE_NOTADB
        return QStringLiteral("档案 %1 不是 SQLite 数据库，未改动").arg(file);
    default:
        return QStringLiteral("档案 %1：%2失败（%3）").arg(file, what, e.text());
    }
}

bool Archive::open(const QString& path, QString* error) { return open(path, Options{}, error); }

// The file is judged before SQLite touches it, so a folder, a foreign file or a missing one that
// may not be created is turned down unchanged. A file that exists needs the SQLite header; a new
// one needs its folder, which SQLite does not make. Once connected, prepare has the last word: if
// it fails, the connection is closed and removed, and isOpen says false.
bool Archive::open(const QString& path, const Options& options, QString* error) {
    // Kept before the first check, because fault builds its texts from path_ and busyTimeout_.
    path_ = path;
    busyTimeout_ = options.busyTimeout;
    const QFileInfo fi(path);
    auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (fi.exists() && !fi.isFile()) return refuse(QStringLiteral("档案 %1 不是文件").arg(Native(path)));
    if (!fi.exists()) {
        if (!options.create) return refuse(QStringLiteral("档案 %1 不存在").arg(Native(path)));
        if (!QFileInfo(fi.absolutePath()).isDir())
            return refuse(QStringLiteral("无法建立档案 %1：文件夹 %2 不存在").arg(Native(path), Native(fi.absolutePath())));
    } else if (!IsSqliteHeader(path)) {
        return refuse(QStringLiteral("档案 %1 不是 SQLite 数据库，未改动").arg(Native(path)));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        if (!db.isValid()) return refuse(QStringLiteral("无法打开档案 %1：没有 Qt 的 SQLite 驱动（QSQLITE）").arg(Native(path)));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeout.count()));
        if (!db.open()) return refuse(fault(QStringLiteral("打开"), db.lastError()));
    }
    if (prepare(options, error)) return true;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
    return false;
}

int Archive::schemaVersion() const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) return -1;
    return q.value(0).toInt();
}

// Goes from reading to writing in steps: the version and the tables are checked, then the journal
// mode is set to WAL, then the schema steps still to come are run. A file found too new or
// belonging to another program at the first look is refused before anything is written to it.
bool Archive::prepare(const Options&, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    auto failed = [&](const QString& what, const QSqlError& e) {
        if (error) *error = fault(what, e);
        return false;
    };
    // Read first, before anything is written: a newer file stays as it is.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) return failed(QStringLiteral("读取结构版本"), q.lastError());
    int version = q.value(0).toInt();
    auto tooNew = [&](int v) {
        if (error)
            *error = QStringLiteral("档案 %1 的结构版本 %2 比本程序的 %3 新，未改动：请用更新的程序打开它")
                         .arg(Native(path_)).arg(v).arg(kSchemaVersion);
        return false;
    };
    // Three answers: true or false for tables present or not, and nothing when the query itself
    // failed. SQLite's own tables, whose names begin with sqlite_, do not count.
    auto foreignTables = [&]() -> std::optional<bool> {
        QSqlQuery t(db);
        if (!t.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) || !t.next())
            return std::nullopt;
        return t.value(0).toInt() > 0;
    };
    if (version > kSchemaVersion) return tooNew(version);
    // Version 0 is a fresh file or a database that never set user_version. Tables in it mean the
    // second, since migrate sets the version in the same transaction that makes the archive's
    // tables.
    if (version == 0) {
        const auto foreign = foreignTables();
        if (!foreign) return failed(QStringLiteral("读取表"), q.lastError());
        if (*foreign) {
            if (error) *error = QStringLiteral("档案 %1 中的表不属于记录档案，未改动").arg(Native(path_));
            return false;
        }
    }
    if (version == kSchemaVersion) {
        // An archive of this version: nothing to write unless it is not yet in WAL mode.
        if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next() && q.value(0).toString() == u"wal") return true;
    }
    // Another program that has the file open at the same time keeps the
    // change of journal mode from happening (SQLite answers busy at once,
    // without its busy timeout): it is tried again until the timeout is up,
    // and is nothing to do once that program made the change.
    QDeadlineTimer deadline(busyTimeout_);
    // Busy (5) and locked (6) are tried again; another error ends the loop at once. With a timeout
    // of 500 ms and 20 ms between tries, that is some 25 tries at most.
    while (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) {
        const QSqlError e = q.lastError();
        const int code = e.nativeErrorCode().toInt() & 0xFF;
        if ((code != 5 && code != 6) || deadline.hasExpired()) return failed(QStringLiteral("设置日志方式"), e);
        QThread::msleep(20);
    }
    if (version == kSchemaVersion) return true;

    // Migrated in one transaction; another program may have done it while
    // this one waited, so the version is read again inside it.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) return failed(QStringLiteral("升级结构"), q.lastError());
    // BEGIN IMMEDIATE takes the write lock at once, so of two programs opening a fresh file one
    // waits, then finds the version already raised and has no steps left to run. From here each
    // way out must commit or roll back, or the lock stays.
    auto rollback = [&]() { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); };
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        const QSqlError e = q.lastError();
        rollback();
        return failed(QStringLiteral("读取结构版本"), e);
    }
    version = q.value(0).toInt();
    if (version > kSchemaVersion) {
        rollback();
        return tooNew(version);
    }
    if (version == 0 && foreignTables().value_or(false)) {
        rollback();
        if (error) *error = QStringLiteral("档案 %1 中的表不属于记录档案，未改动").arg(Native(path_));
        return false;
    }
    if (!migrate(version, error)) {
        rollback();
        return false;
    }
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QSqlError e = q.lastError();
        rollback();
        return failed(QStringLiteral("升级结构"), e);
    }
    return true;
}

// Step v takes the file from version v to v + 1: from = 1 begins with SchemaSteps()[1], which adds
// columns to downloads, and then sets user_version to 2. It runs inside prepare's transaction,
// which covers user_version too, so after a failed step the rollback there undoes tables and
// version together.
bool Archive::migrate(int from, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    for (int v = from; v < kSchemaVersion; ++v) {
        // One statement at a time, as Qt's SQLite driver does not run several in one exec.
        for (const QString& statement : SchemaSteps()[v].split(u';', Qt::SkipEmptyParts)) {
            QSqlQuery q(db);
            if (!q.exec(statement)) {
                if (error) *error = fault(QStringLiteral("升级结构到版本 %1").arg(v + 1), q.lastError());
                return false;
            }
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(v + 1))) {
            if (error) *error = fault(QStringLiteral("升级结构到版本 %1").arg(v + 1), q.lastError());
            return false;
        }
    }
    return true;
}

std::optional<WriteResult> Archive::write(const RecorderInfo& info, const DownloadFacts& facts, QString* error,
                                          const QTimeZone& zone) {
    // Turns the download into records first; store then does the writing. keepRecorder is false,
    // so a recorder already known takes over the station, channels, point types, port and baud
    // rate in `info`.
    const ExtractedRecords extracted =
        RecordsOf(facts.result, facts.count, facts.pointer, std::max(1, info.channels), facts.readFrom);
    return store(info, facts, extracted, false, error, zone);
}

std::optional<WriteResult> Archive::writeImported(const RecorderInfo& info, const DownloadFacts& facts,
                                                  const ExtractedRecords& records, QString* error, const QTimeZone& zone) {
    // keepRecorder is true: an import adds a recorder that is new but leaves the row of one
    // already known, with its station, port and point types, as it is.
    return store(info, facts, records, true, error, zone);
}

// Writes one download in a single transaction: the recorder's row, the download's row, the records
// in batches with their conflicts, and last the counts. A failure after BEGIN rolls the whole of
// it back and returns nothing, so no download is left half stored. Storing the same download twice
// adds a second row to downloads but no second copy of its records, because their keys are already
// taken.
std::optional<WriteResult> Archive::store(const RecorderInfo& info, const DownloadFacts& facts, const ExtractedRecords& extracted,
                                          bool keepRecorder, QString* error, const QTimeZone& zone) {
    if (const auto why = RecorderNameProblem(info.name)) {
        if (error) *error = *why;
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.isOpen()) {
        if (error) *error = QStringLiteral("档案 %1 未打开").arg(Native(path_));
        return std::nullopt;
    }
    const int channels = std::max(1, info.channels);
    WriteResult r;
    r.recorder = info.name;
    r.unreadable = extracted.unreadable;
    r.missing = extracted.missing;

    QSqlQuery q(db);
    auto rollback = [&]() { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); };
    QString what = QStringLiteral("本次下载");
    auto failed = [&](const QSqlQuery& failing) -> std::optional<WriteResult> {
        const QSqlError e = failing.lastError();
        rollback();
        if (error) *error = fault(what, e);
        return std::nullopt;
    };
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        if (error) *error = fault(what, q.lastError());
        return std::nullopt;
    }

    // The recorder, made or brought up to date.
    q.prepare(keepRecorder
                  ? QStringLiteral("INSERT INTO recorders (name, station, channels, point_types, last_port, last_baud) "
                                   "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (name) DO NOTHING")
                  : QStringLiteral(
                        "INSERT INTO recorders (name, station, channels, point_types, last_port, last_baud) VALUES (?, ?, ?, ?, ?, ?) "
                        "ON CONFLICT (name) DO UPDATE SET station = excluded.station, channels = excluded.channels, "
                        "point_types = excluded.point_types, last_port = excluded.last_port, last_baud = excluded.last_baud"));
    q.addBindValue(Text(info.name));
    q.addBindValue(info.station);
    q.addBindValue(channels);
    q.addBindValue(Text(PointTypesText(info.pointTypes)));
    q.addBindValue(Text(info.port));
    q.addBindValue(info.baud);
    if (!q.exec()) return failed(q);
    // Read back by name, because the insert may have made the row, changed it or left it alone.
    // The point types come from the stored row, which after an import may differ from those in
    // `info`; the units below follow the stored ones.
    q.prepare(QStringLiteral("SELECT id, point_types FROM recorders WHERE name = ?"));
    q.addBindValue(Text(info.name));
    if (!q.exec() || !q.next()) return failed(q);
    const qint64 recorder = q.value(0).toLongLong();
    const QList<int> pointTypes = PointTypesOf(q.value(1).toString());

    // The download.
    const QDateTime started = facts.started.isValid() ? facts.started : QDateTime::currentDateTimeUtc();
    const QDateTime ended = facts.ended.isValid() ? facts.ended : started;
    // The row must come first, since the records refer to its id. Its columns archived, added and
    // conflicts stay at their default 0 until the records are in and the UPDATE at the end fills
    // them.
    q.prepare(QStringLiteral(
        "INSERT INTO downloads (recorder_id, started_utc, ended_utc, pc_utc_offset, pc_zone, clock_drift_s, record_pointer, "
        "record_count, bytes, blocks_lost, program_version, outcome, read_mode, read_from, first_record, last_record) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    q.addBindValue(recorder);
    q.addBindValue(UtcText(started));
    q.addBindValue(UtcText(ended));
    q.addBindValue(zone.offsetFromUtc(started));
    q.addBindValue(Text(QString::fromUtf8(zone.id())));
    q.addBindValue(facts.clockDriftS ? QVariant(qlonglong(*facts.clockDriftS)) : QVariant(QMetaType(QMetaType::LongLong)));
    q.addBindValue(qlonglong(facts.pointer));
    q.addBindValue(facts.count);
    q.addBindValue(qlonglong(facts.bytes.value_or(facts.result.dataBytes())));
    q.addBindValue(int(facts.result.lost().size()));
    q.addBindValue(Text(facts.programVersion));
    q.addBindValue(Text(facts.outcome));
    q.addBindValue(ReadModeName(facts.mode));
    q.addBindValue(qlonglong(std::max<qint64>(0, facts.readFrom)));
    // The mark stands for the memory only when nothing below the pointer is
    // missing: a later download takes up from here.
    const bool marked = facts.mark && facts.mark->pointer == facts.pointer &&
                        ops::Usable(*facts.mark, records::Layout{channels}) && extracted.missing == 0 &&
                        facts.result.lost().isEmpty();
    // Without a valid mark both columns are NULL, and lastMemory passes such a row over. The mark
    // must also belong to the same pointer and be usable for this number of channels.
    const QVariant noText{QMetaType(QMetaType::QString)};
    q.addBindValue(marked ? QVariant(QString::fromLatin1(facts.mark->first.toHex())) : noText);
    q.addBindValue(marked ? QVariant(QString::fromLatin1(facts.mark->last.toHex())) : noText);
    if (!q.exec() || !q.next()) return failed(q);
    r.download = q.value(0).toLongLong();
    // The RETURNING statement stays active after its first row until it is finished here.
    q.finish();

    // A channel without a stored point type asks for the unit of -1: with 3 channels and "3,2"
    // that is the third.
    QStringList units;
    for (int c = 0; c < channels; ++c)
        units << pointtypes::GetUnit(c < pointTypes.size() ? pointTypes[c] : -1).trimmed();

    // The records go in by statements of many rows each, their values
    // written into the statement (numbers, and texts this program made,
    // quoted): binding each value one by one costs more than the insert. A
    // row whose key the archive holds already is passed over; where a
    // statement added fewer rows than it holds, each of its rows is looked
    // up: the rows of this download were added, the others were there
    // before, with the same value or with another (a conflict).
    constexpr int kRowsPerStatement = 256;
    struct Row {
        size_t record;  // index into extracted.records
        int channel;
        qint64 wall;    // its local time
    };
    std::vector<Row> rows;
    rows.reserve(kRowsPerStatement);
    // One mark per record and not per row, so a record counts once however many of its channels
    // were added or clashed. It can have both marks, for instance when channel 1 is new and
    // channel 2 differs from the archive.
    std::vector<char> added(extracted.records.size(), 0), clashed(extracted.records.size(), 0);
    QString values;  // the rows of the statement, "(…),(…)"
    QSqlQuery batch(db), existing(db), conflict(db);
    existing.prepare(QStringLiteral(
        "SELECT raw, value, download_id FROM records WHERE recorder_id = ? AND channel = ? AND local_time = ? AND repeat_no = ?"));
    // The unique key takes in raw, so the same differing value from a later download is not stored
    // again, while two different values for one key both are.
    conflict.prepare(QStringLiteral(
        "INSERT INTO conflicts (recorder_id, channel, local_time, repeat_no, raw, value, download_id, memory_offset) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"));
    QString flagNames[3];
    for (TimeFlag f : {TimeFlag::None, TimeFlag::Ambiguous, TimeFlag::Nonexistent}) flagNames[int(f)] = SqlText(TimeFlagName(f));
    for (QString& u : units) u = SqlText(u);
    const QString recorderId = QString::number(recorder), downloadId = QString::number(r.download);
    QSqlQuery* failing = nullptr;
    // Sends the pending rows as one statement and empties both `values` and `rows`; with none
    // pending it does nothing, as after an exact multiple of 256 rows. On failure `failing` points
    // to the query that holds the error.
    auto flush = [&]() -> bool {
        if (rows.empty()) return true;
        if (!batch.exec(QStringLiteral(
                            "INSERT INTO records (recorder_id, channel, local_time, repeat_no, utc_time, utc_offset, time_flag, raw, "
                            "value, unit, download_id, memory_offset) VALUES ") +
                        values + QStringLiteral(" ON CONFLICT DO NOTHING"))) {
            failing = &batch;
            return false;
        }
        values.clear();
        // Rows passed over do not count as affected: 256 of 256 means that each one is new, and
        // the lookups are spared. With 250 of 256, all 256 are looked up, as the number does not
        // tell which six were skipped.
        if (batch.numRowsAffected() == int(rows.size())) {
            for (const Row& row : rows) added[row.record] = 1;
            rows.clear();
            return true;
        }
        // Each row of the statement looked up under its key.
        for (const Row& row : rows) {
            const StoredRecord& rec = extracted.records[row.record];
            const ChannelValue& v = rec.values[size_t(row.channel - 1)];
            const QString local = WallText(row.wall);
            existing.addBindValue(recorder);
            existing.addBindValue(row.channel);
            existing.addBindValue(local);
            existing.addBindValue(rec.repeat);
            if (!existing.exec() || !existing.next()) {
                failing = &existing;
                return false;
            }
            const int heldRaw = existing.value(0).toInt();
            const double heldValue = existing.value(1).toDouble();
            const qint64 heldBy = existing.value(2).toLongLong();
            existing.finish();
            // A row held under this download's own id was put there by this download, so it is
            // new.
            if (heldBy == r.download) {
                added[row.record] = 1;
                continue;
            }
            // The same raw value was there before: the held row keeps its first download_id and
            // nothing is added.
            if (heldRaw == v.raw) continue;
            // The first value stays in records and the new one goes to conflicts. The list gets an
            // entry for each clashing channel, even if the conflicts table held that value
            // already, while r.conflicts counts records: two channels of one record give two
            // entries and one conflict.
            clashed[row.record] = 1;
            conflict.addBindValue(recorder);
            conflict.addBindValue(row.channel);
            conflict.addBindValue(local);
            conflict.addBindValue(rec.repeat);
            conflict.addBindValue(v.raw);
            conflict.addBindValue(v.value);
            conflict.addBindValue(r.download);
            conflict.addBindValue(qlonglong(rec.memoryOffset));
            if (!conflict.exec()) {
                failing = &conflict;
                return false;
            }
            r.conflictList << Conflict{info.name, row.channel, local, rec.repeat, heldRaw, heldValue, v.raw, v.value, r.download};
        }
        rows.clear();
        return true;
    };

    const processing::ZoneRules rules(zone);
    for (size_t i = 0; i < extracted.records.size(); ++i) {
        const StoredRecord& rec = extracted.records[i];
        // A record with fewer values than channels is left out and not counted; the loop over the
        // channels would read past the end of its values.
        if (int(rec.values.size()) < channels) continue;
        ++r.archived;
        // A time that came with its offset (an imported CSV's) keeps it.
        const qint64 wall = WallSeconds(rec.local);
        // A given offset counts as unique, so such a record is flagged neither ambiguous nor
        // nonexistent; otherwise the zone's rules decide from the local time.
        const processing::LocalOffset o =
            rec.utcOffsetS ? processing::LocalOffset{*rec.utcOffsetS, processing::LocalOffset::Kind::Unique} : rules.offsetOf(wall);
        const TimeFlag flag = o.kind == processing::LocalOffset::Kind::Ambiguous     ? TimeFlag::Ambiguous
                              : o.kind == processing::LocalOffset::Kind::Nonexistent ? TimeFlag::Nonexistent
                                                                                    : TimeFlag::None;
        if (flag == TimeFlag::Ambiguous) ++r.ambiguous;
        if (flag == TimeFlag::Nonexistent) ++r.nonexistent;
        if (rec.repeat > 0) ++r.repeated;
        // One row for each channel, its fields in the order of the column list in flush; the two
        // must be changed together.
        for (int c = 1; c <= channels; ++c) {
            const ChannelValue& v = rec.values[size_t(c - 1)];
            if (!values.isEmpty()) values += u',';
            values += u'(';
            values += recorderId;
            values += u',';
            AppendNumber(values, c);
            values += QLatin1String(",'");
            AppendWallText(values, wall);
            values += QLatin1String("',");
            AppendNumber(values, rec.repeat);
            values += QLatin1String(",'");
            // UTC is the local time less the offset: at +08:00 the offset is 28800, and the local
            // 2024-05-01T10:00:00 is written as 2024-05-01T02:00:00Z.
            AppendWallText(values, wall - o.seconds);
            values += QLatin1String("Z',");
            AppendNumber(values, o.seconds);
            values += u',';
            values += flagNames[int(flag)];
            values += u',';
            AppendNumber(values, v.raw);
            values += u',';
            AppendValue(values, v.value);
            values += u',';
            values += units[c - 1];
            values += u',';
            values += downloadId;
            values += u',';
            AppendNumber(values, rec.memoryOffset);
            values += u')';
            rows.push_back({i, c, wall});
            // Checked after each channel, so a record may be split over two statements: with 3
            // channels, 85 records fill 255 rows and channel 1 of the next is the 256th. The marks
            // in added and clashed bring its parts together again.
            if (int(rows.size()) == kRowsPerStatement && !flush()) return failed(*failing);
        }
    }
    if (!flush()) return failed(*failing);
    for (size_t i = 0; i < extracted.records.size(); ++i) {
        r.added += added[i];
        r.conflicts += clashed[i];
    }

    q.prepare(QStringLiteral("UPDATE downloads SET archived = ?, added = ?, conflicts = ? WHERE id = ?"));
    q.addBindValue(r.archived);
    q.addBindValue(r.added);
    q.addBindValue(r.conflicts);
    q.addBindValue(r.download);
    if (!q.exec()) return failed(q);
    // Until this succeeds other programs see nothing of the download; a failed COMMIT is rolled
    // back.
    if (!q.exec(QStringLiteral("COMMIT"))) return failed(q);
    return r;
}

// True with `last` empty means that the recorder has no download with a mark; false is kept for a
// failed query. The highest id wins among the marked ones: if download 7 has no mark and 6 has
// one, 6 is given.
bool Archive::lastMemory(const QString& recorder, std::optional<LastMemory>* last, QString* error) const {
    last->reset();
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral(
        "SELECT d.id, d.record_pointer, d.first_record, d.last_record FROM downloads d JOIN recorders r ON r.id = d.recorder_id"
        " WHERE r.name = ? AND d.first_record IS NOT NULL AND d.last_record IS NOT NULL ORDER BY d.id DESC LIMIT 1"));
    q.addBindValue(Text(recorder));
    if (!q.exec()) {
        if (error) *error = fault(QStringLiteral("读取上次下载"), q.lastError());
        return false;
    }
    if (!q.next()) return true;
    LastMemory m;
    m.download = q.value(0).toLongLong();
    m.mark.pointer = q.value(1).toLongLong();
    m.mark.first = QByteArray::fromHex(q.value(2).toString().toLatin1());
    m.mark.last = QByteArray::fromHex(q.value(3).toString().toLatin1());
    *last = m;
    return true;
}

bool Archive::turnaround(const QString& recorder, std::optional<QString>* text, QString* error) const {
    text->reset();
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT turnaround FROM recorders WHERE name = ?"));
    q.addBindValue(Text(recorder));
    if (!q.exec()) {
        if (error) *error = fault(QStringLiteral("读取应答超时"), q.lastError());
        return false;
    }
    if (q.next() && !q.value(0).isNull()) *text = q.value(0).toString();
    return true;
}

bool Archive::setTurnaround(const QString& recorder, const QString& text, QString* error) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("UPDATE recorders SET turnaround = ? WHERE name = ?"));
    q.addBindValue(Text(text));
    q.addBindValue(Text(recorder));
    if (!q.exec()) {
        if (error) *error = fault(QStringLiteral("保存应答超时"), q.lastError());
        return false;
    }
    return true;
}

// Changes the name in recorders alone. Downloads, records and conflicts refer to the recorder by
// its id, so they follow without being touched.
bool Archive::rename(const QString& from, const QString& to, QString* error) {
    if (const auto why = RecorderNameProblem(to)) {
        if (error) *error = *why;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM recorders WHERE name = ?"));
    q.addBindValue(to);
    if (!q.exec() || !q.next()) {
        if (error) *error = fault(QStringLiteral("改名"), q.lastError());
        return false;
    }
    if (q.value(0).toInt() > 0 && from != to) {
        if (error) *error = QStringLiteral("档案 %1 中已有记录仪“%2”").arg(Native(path_), to);
        return false;
    }
    q.prepare(QStringLiteral("UPDATE recorders SET name = ? WHERE name = ?"));
    q.addBindValue(to);
    q.addBindValue(from);
    if (!q.exec()) {
        if (error) *error = fault(QStringLiteral("改名"), q.lastError());
        return false;
    }
    if (q.numRowsAffected() != 1) {
        if (error) *error = QStringLiteral("档案 %1 中没有记录仪“%2”").arg(Native(path_), from);
        return false;
    }
    return true;
}

std::optional<QList<RecorderRow>> Archive::recorders(QString* error) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Records are counted on channel 1, so a record with several channels counts once. min and max
    // work on the texts, whose fixed form (year first, leading zeros) sorts like the times. A
    // recorder without records has NULL there, which becomes an empty text.
    if (!q.exec(QStringLiteral(
            "SELECT r.name, r.station, r.channels, r.point_types, r.last_port, r.last_baud, r.notes,"
            " (SELECT count(*) FROM records x WHERE x.recorder_id = r.id AND x.channel = 1),"
            " (SELECT count(*) FROM downloads d WHERE d.recorder_id = r.id),"
            " (SELECT min(local_time) FROM records x WHERE x.recorder_id = r.id),"
            " (SELECT max(local_time) FROM records x WHERE x.recorder_id = r.id)"
            " FROM recorders r ORDER BY r.name"))) {
        if (error) *error = fault(QStringLiteral("读取记录仪"), q.lastError());
        return std::nullopt;
    }
    QList<RecorderRow> out;
    while (q.next()) {
        RecorderRow row;
        row.name = q.value(0).toString();
        row.station = q.value(1).toInt();
        row.channels = q.value(2).toInt();
        row.pointTypes = PointTypesOf(q.value(3).toString());
        row.port = q.value(4).toString();
        row.baud = q.value(5).toInt();
        row.notes = q.value(6).toString();
        row.records = q.value(7).toLongLong();
        row.downloads = q.value(8).toLongLong();
        row.first = q.value(9).toString();
        row.last = q.value(10).toString();
        out << row;
    }
    return out;
}

std::optional<QList<DownloadRow>> Archive::downloads(const QString& recorder, QString* error) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // An empty name lists the downloads of all recorders. It is bound twice, once for the test and
    // once for the comparison, and passed through Text, since a NULL would make neither of them
    // true.
    q.prepare(QStringLiteral(
        "SELECT d.id, r.name, d.started_utc, d.ended_utc, d.pc_utc_offset, d.pc_zone, d.clock_drift_s, d.record_pointer,"
        " d.record_count, d.bytes, d.blocks_lost, d.program_version, d.outcome, d.archived, d.added, d.conflicts,"
        " d.read_mode, d.read_from"
        " FROM downloads d JOIN recorders r ON r.id = d.recorder_id WHERE (? = '' OR r.name = ?) ORDER BY d.id"));
    q.addBindValue(Text(recorder));
    q.addBindValue(Text(recorder));
    if (!q.exec()) {
        if (error) *error = fault(QStringLiteral("读取下载"), q.lastError());
        return std::nullopt;
    }
    QList<DownloadRow> out;
    while (q.next()) {
        DownloadRow d;
        d.id = q.value(0).toLongLong();
        d.recorder = q.value(1).toString();
        d.startedUtc = q.value(2).toString();
        d.endedUtc = q.value(3).toString();
        d.utcOffsetS = q.value(4).toInt();
        d.zone = q.value(5).toString();
        if (!q.value(6).isNull()) d.clockDriftS = q.value(6).toLongLong();
        d.pointer = q.value(7).toLongLong();
        d.count = q.value(8).toLongLong();
        d.bytes = q.value(9).toLongLong();
        d.blocksLost = q.value(10).toInt();
        d.version = q.value(11).toString();
        d.outcome = q.value(12).toString();
        d.archived = q.value(13).toInt();
        d.added = q.value(14).toInt();
        d.conflicts = q.value(15).toInt();
        d.readMode = q.value(16).toString();
        d.readFrom = q.value(17).toLongLong();
        out << d;
    }
    return out;
}

std::optional<QList<Conflict>> Archive::conflicts(const QString& recorder, QString* error) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Joined with records to show both sides: x is the value held in the archive, c the one that
    // differed. The columns stand in the order in which Conflict is filled below.
    q.prepare(QStringLiteral(
        "SELECT r.name, c.channel, c.local_time, c.repeat_no, x.raw, x.value, c.raw, c.value, c.download_id"
        " FROM conflicts c JOIN recorders r ON r.id = c.recorder_id"
        " JOIN records x ON x.recorder_id = c.recorder_id AND x.channel = c.channel AND x.local_time = c.local_time"
        " AND x.repeat_no = c.repeat_no"
        " WHERE (? = '' OR r.name = ?) ORDER BY r.name, c.local_time, c.channel, c.id"));
    q.addBindValue(Text(recorder));
    q.addBindValue(Text(recorder));
    if (!q.exec()) {
        if (error) *error = fault(QStringLiteral("读取冲突"), q.lastError());
        return std::nullopt;
    }
    QList<Conflict> out;
    while (q.next())
        out << Conflict{q.value(0).toString(),      q.value(1).toInt(),    q.value(2).toString(),
                        q.value(3).toInt(),         q.value(4).toInt(),    q.value(5).toDouble(),
                        q.value(6).toInt(),         q.value(7).toDouble(), q.value(8).toLongLong()};
    return out;
}

namespace {
// "2024-05-01T10:00:00" (its bytes) as the seconds WallText makes it from;
// nothing for any other text.
std::optional<qint64> WallOfText(const QByteArray& t) {
    // Length and separators are checked first, then each digit, then the ranges, so
    // 2024-02-30T10:00:00 passes here and gives nothing further down, where QDate refuses the day.
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
    int f[6];
    const int at[6] = {0, 5, 8, 11, 14, 17}, digits[6] = {4, 2, 2, 2, 2, 2};
    for (int k = 0; k < 6; ++k) {
        f[k] = 0;
        for (int i = at[k]; i < at[k] + digits[k]; ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            f[k] = f[k] * 10 + (t[i] - '0');
        }
    }
    const QDate d(f[0], f[1], f[2]);
    if (!d.isValid() || f[3] > 23 || f[4] > 59 || f[5] > 59) return std::nullopt;
    // 2440588 is the Julian day of 1970-01-01: 1970-01-02T00:00:05 gives 1 * 86400 + 5 = 86405. No
    // time zone is involved; the seconds count the local clock as if it were UTC.
    return (d.toJulianDay() - 2440588) * 86400 + f[3] * 3600 + f[4] * 60 + f[5];
}
}  // namespace

// Builds the rows from channel 1 and fills in the other channels by looking up the same local time
// and repeat number, so channel 1 must be read first. Both ends of the range are included and
// compared as texts; an invalid date leaves its end open. A recorder that is not in the archive is
// an error, one without records in the range gives a series without rows.
std::optional<processing::RecordSeries> Archive::series(const QString& recorder, const QDateTime& from, const QDateTime& to,
                                                        QString* error) const {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, channels FROM recorders WHERE name = ?"));
    q.addBindValue(Text(recorder));
    if (!q.exec()) {
        if (error) *error = fault(QStringLiteral("读取记录仪"), q.lastError());
        return std::nullopt;
    }
    if (!q.next()) {
        if (error) *error = QStringLiteral("档案 %1 中没有记录仪“%2”").arg(Native(path_), recorder);
        return std::nullopt;
    }
    const qint64 id = q.value(0).toLongLong();
    processing::RecordSeries out;
    out.channelCount = std::max(1, q.value(1).toInt());
    q.finish();
    // For an open end, "0000" sorts before and "9999" after a text such as "2024-05-01T10:00:00".
    const QString lo = from.isValid() ? LocalText(from) : QStringLiteral("0000"), hi = to.isValid() ? LocalText(to) : QStringLiteral("9999");
    // Each channel in order of its key; the rows by local time and repeat.
    std::map<std::pair<qint64, int>, size_t> rowOf;
    for (int c = 1; c <= out.channelCount; ++c) {
        // Channel 1 gives the rows; the others find theirs by time and repeat.
        // The local time as its bytes: no conversion into a QString a row.
        q.prepare(QStringLiteral("SELECT CAST(local_time AS BLOB), utc_offset, value%1 FROM records"
                                 " WHERE recorder_id = ? AND channel = ? AND local_time >= ? AND local_time <= ?"
                                 " ORDER BY local_time, repeat_no")
                      .arg(out.channelCount > 1 ? QStringLiteral(", repeat_no") : QString()));
        q.addBindValue(id);
        q.addBindValue(c);
        q.addBindValue(lo);
        q.addBindValue(hi);
        if (!q.exec()) {
            if (error) *error = fault(QStringLiteral("读取记录"), q.lastError());
            return std::nullopt;
        }
        while (q.next()) {
            const auto wall = WallOfText(q.value(0).toByteArray());
            if (!wall) continue;
            // The fourth column is selected only with more than one channel; a single channel
            // needs no matching, so its repeat is left at 0.
            const int offset = q.value(1).toInt(), repeat = out.channelCount > 1 ? q.value(3).toInt() : 0;
            size_t row;
            if (c == 1) {
                row = out.rows.size();
                processing::SeriesRow r;
                r.record = int(row) + 1;
                // Wall time less offset is the moment in UTC; given back with the same offset, the
                // time shows the stored local clock again.
                r.time = QDateTime::fromMSecsSinceEpoch((*wall - offset) * 1000, Qt::OffsetFromUTC, offset);
                r.values.resize(size_t(out.channelCount));
                out.rows.push_back(std::move(r));
                if (out.channelCount > 1) rowOf[{*wall, repeat}] = row;
            } else {
                const auto it = rowOf.find({*wall, repeat});
                if (it == rowOf.end()) continue;  // a channel without channel 1 is no record of the series
                row = it->second;
            }
            out.rows[row].values[size_t(c - 1)] = q.value(2).toDouble();
        }
        q.finish();
    }
    return out;
}

// Looks for stretches without records in each channel, either at the interval given or, for 0 or
// less, at one worked out from the recorder's own times. repeat_no = 0 leaves repeated records
// out, so a channel's times rise without doubles.
std::optional<QList<Gap>> Archive::gaps(const QString& recorder, int intervalS, QString* error) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral(
        "SELECT r.name, x.channel, x.local_time FROM records x JOIN recorders r ON r.id = x.recorder_id"
        " WHERE x.repeat_no = 0 AND (? = '' OR r.name = ?) ORDER BY r.name, x.channel, x.local_time"));
    q.addBindValue(Text(recorder));
    q.addBindValue(Text(recorder));
    if (!q.exec()) {
        if (error) *error = fault(QStringLiteral("读取记录"), q.lastError());
        return std::nullopt;
    }
    // The local times of each recorder and channel, in order.
    std::map<std::pair<QString, int>, std::vector<qint64>> series;
    while (q.next()) {
        const QDateTime t = QDateTime::fromString(q.value(2).toString(), Qt::ISODate);
        if (!t.isValid()) continue;
        // The local times are counted as if they were UTC, so the differences are plain clock
        // differences; the text lambda below turns them back in the same way.
        series[{q.value(0).toString(), q.value(1).toInt()}].push_back(
            QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch());
    }
    // Where no interval is given, each recorder's most common spacing.
    std::map<QString, int> intervals;
    if (intervalS <= 0) {
        std::map<QString, std::map<qint64, qint64>> spacings;
        for (const auto& [key, times] : series)
            for (size_t i = 1; i < times.size(); ++i)
                if (times[i] > times[i - 1]) ++spacings[key.first][times[i] - times[i - 1]];
        for (const auto& [name, counts] : spacings) {
            // The map runs from the shortest spacing up and only a higher count replaces the best,
            // so a tie goes to the shorter one. 500 times 60 s and 2 times 3600 s give 60.
            qint64 best = 0, seen = 0;
            for (const auto& [spacing, n] : counts)
                if (n > seen) best = spacing, seen = n;
            intervals[name] = int(best);
        }
    }
    QList<Gap> out;
    for (const auto& [key, times] : series) {
        const int interval = intervalS > 0 ? intervalS : intervals[key.first];
        // Still 0 where no channel of the recorder has two times to compare; there is nothing to
        // measure a gap by.
        if (interval <= 0) continue;
        for (size_t i = 1; i < times.size(); ++i) {
            const qint64 step = times[i] - times[i - 1];
            // Rounds the step to whole intervals and takes off one. At 60 s, a step of 240 gives
            // 270 / 60 - 1 = 3; 85 gives 115 / 60 - 1 = 0, so a little lateness is no gap; 90
            // gives 120 / 60 - 1 = 1.
            const qint64 missing = (step + interval / 2) / interval - 1;
            if (missing < 1) continue;
            auto text = [](qint64 s) { return LocalText(QDateTime::fromSecsSinceEpoch(s, Qt::UTC)); };
            // The ends are the first and last missing times: between 10:00:00 and 10:04:00 at 60 s
            // they are 10:01:00 and 10:03:00.
            out << Gap{key.first, key.second, text(times[i - 1] + interval), text(times[i] - interval), missing, interval};
        }
    }
    return out;
}

}  // namespace archive
