#pragma once
// The record archive: every download kept in one database, a record
// downloaded again adding nothing.
//
// The file is archive.sqlite in the data folder (settings/filelocations.h),
// opened through Qt SQL's QSQLITE driver in WAL mode with a busy timeout.
// Its schema version is PRAGMA user_version; an older file is migrated
// forward, step by step, in a transaction. A file that is not SQLite, that
// holds tables of something else, or whose schema is newer than this
// program's is refused and left as it is.
//
// Tables (plain SQL types and INSERT … ON CONFLICT, so that another engine
// can take the same statements):
//   recorders  a name the operator gives (the recorder has no serial
//              number), station, channel count, point type per channel,
//              the last port and baud rate, notes, and what the link
//              learned of its reply times (modbus::Turnaround's text)
//   downloads  recorder, start and end (UTC), the PC's UTC offset and zone
//              name, the recorder clock's drift when it was read, pointer,
//              count, bytes, blocks lost, the program's version, the outcome,
//              and what the archive made of it; how much of the memory
//              it read (all of it, only the new records from a byte on, or
//              all of it as a fresh start), and the memory's mark (the
//              record at address 0 and the one just before the pointer)
//              when every record below the pointer is archived
//   records    keyed on (recorder, channel, local time, repeat): the local
//              time as the recorder stamped it, the UTC time derived with the
//              PC's zone rules and the offset used (flagged when the rules
//              make that local time ambiguous or nonexistent), the raw word,
//              the value as the workbook writes it with the unit of the
//              channel's point type, the download and the memory offset.
//              repeat is 0, or 1, 2 … for a later record of one download
//              with the same local time (the recorder's clock was set back).
//   conflicts  a record whose key is archived with another value: never
//              overwritten, kept here beside it
//   fleet_failures
//              the recorders of km4706 fleet whose last run failed, by
//              the fleet file's name: when, the outcome, the failure and
//              how many runs in a row; the next run tries each once
//              before its retries, and a success takes it out
//
// The same schema lives on a PostgreSQL server instead when the archive is
// named by a URL, postgresql://[user@][host][:port]/dbname (Qt SQL's QPSQL
// driver): the same tables and keys, INSERT … ON CONFLICT so that two
// writers at the same time never make a duplicate, and the schema version
// in a table of its own (schema_version), migrated forward in a
// transaction and never recreated. The password never comes from here:
// libpq takes it from ~/.pgpass (PGPASSFILE) or PGPASSWORD, and a URL that
// holds one is refused.
//
// Nothing here touches a widget.
#include "archiverecords.h"
#include "newrecords.h"
#include "recorderprofile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <chrono>
#include <optional>

class QSqlError;

namespace settings {
struct FileLocations;
}

namespace archive {

inline constexpr int kSchemaVersion = 4;

inline QString ArchiveFileName() { return QStringLiteral("archive.sqlite"); }
// archive.sqlite in the data folder.
QString DefaultArchivePath(const settings::FileLocations& files);

// A PostgreSQL server's archive as a URL names it (libpq's form):
//   postgresql://[user@][host][:port]/dbname[?param=value&…]
// host is a name, an address ([::1]) or a folder holding the server's Unix
// socket (postgresql:///soil?host=/run/postgresql, or percent-encoded in
// place of the host). The parameters taken are host, port, user, sslmode
// and connect_timeout. A password, in the user part or as a parameter, is
// refused: it belongs in ~/.pgpass or PGPASSWORD.
struct ServerAddress {
    QString user;      // empty: libpq's default (PGUSER, or the login name)
    QString host;      // empty: libpq's default (PGHOST, or its socket folder)
    int port = 0;      // 0: libpq's default (PGPORT, or 5432)
    QString database;
    QString sslmode;   // empty: libpq's default
    int connectTimeoutS = 10;
    // "host:port/dbname" (with "user@" when one is given), for messages: never a password.
    QString display() const;
};
// Whether `name` is a server's URL (postgresql:// or postgres://) rather than a file.
bool IsServerUrl(const QString& name);
// The URL taken apart; nothing, with the reason in `error`, when it is not
// one this program can use (a password in it among them). The reason never
// repeats the URL.
std::optional<ServerAddress> ParseServerUrl(const QString& url, QString* error);

struct RecorderInfo {
    // The point types of `profile`'s channels as the archive keeps them:
    // a code the point-type table knows, or -1.
    static QList<int> PointTypesOf(const settings::RecorderProfile& profile);
    QString name;
    int station = 1;
    int channels = 1;
    QList<int> pointTypes;  // per channel, channel 1 first
    QString port;           // the last port and baud rate
    int baud = 9600;
};

// How much of the record memory a download read.
enum class ReadMode {
    Whole,  // all of it
    New,    // only the new records: from the pointer of the download before (readFrom) on
    Fresh,  // all of it, because the memory no longer began with the records archived
            // before (cleared, another recorder) or nothing was known of it: a fresh start
};
QString ReadModeName(ReadMode m);  // "whole", "new", "fresh"
// How a download with the plan of only the new records read the memory.
ReadMode ReadModeOf(const ops::NewRecordsPlan& plan);

// A download as the archive takes it: the typed result, never widget text.
struct DownloadFacts {
    ops::DownloadResult result;
    int count = 0;         // 条数: the record count register
    qint64 pointer = 0;    // the record pointer (bytes used)
    QDateTime started, ended;
    std::optional<qint64> clockDriftS;  // recorder - PC, when the clock was read
    QString programVersion;
    QString outcome;       // 完成, 已停止, 串口断开 …
    ReadMode mode = ReadMode::Whole;
    qint64 readFrom = 0;   // records below this byte were not read (only the new records)
    // The memory's mark as read (ops::MarkOf); kept only when every record
    // below the pointer came through, so that a later download can take up
    // from this one.
    std::optional<ops::MemoryMark> mark;
    std::optional<qint64> bytes;  // the bytes taken where the result holds none (an import: the file's size)
};

// The record memory as the last download that left a mark found it.
struct LastMemory {
    qint64 download = 0;
    ops::MemoryMark mark;
};

struct Conflict {
    QString recorder;
    int channel = 1;
    QString localTime;
    int repeat = 0;
    int archivedRaw = 0;
    double archivedValue = 0;
    int newRaw = 0;
    double newValue = 0;
    qint64 download = 0;  // the download that brought the differing value
};

struct WriteResult {
    qint64 download = 0;  // the download's row
    QString recorder;
    int archived = 0;     // records of the download taken (below the pointer, within the count)
    int added = 0;        // of those, new to the archive
    int conflicts = 0;    // of those, archived before with another value
    int repeated = 0;     // of those, a repeated local time within the download
    int ambiguous = 0;    // local times the zone rules make ambiguous
    int nonexistent = 0;  // or nonexistent
    int unreadable = 0;   // below the pointer but not decodable
    int missing = 0;      // below the pointer but not read
    QList<Conflict> conflictList;
    // "已归档 n 条，新增 m 条，冲突 k 条"
    QString note() const;
};

// A recorder of the fleet whose last run failed.
struct FleetFailure {
    QString recorder;   // its name in the fleet file
    QString failedUtc;  // when that run ended, "2026-12-31T02:00:05Z"
    QString outcome;    // "no reply", "bad reply", "port lost" …
    QString reason;     // the failure as it was named
    int runs = 1;       // the runs in a row it failed
};

struct RecorderRow {
    QString name, port, notes;
    int station = 0, channels = 0, baud = 0;
    QList<int> pointTypes;
    qint64 records = 0, downloads = 0;
    QString first, last;  // local times of the first and last record
};

struct DownloadRow {
    qint64 id = 0;
    QString recorder, startedUtc, endedUtc, zone, version, outcome;
    int utcOffsetS = 0;
    std::optional<qint64> clockDriftS;
    qint64 pointer = 0, count = 0, bytes = 0;
    int blocksLost = 0, archived = 0, added = 0, conflicts = 0;
    QString readMode;      // ReadModeName()
    qint64 readFrom = 0;
};

struct Gap {
    QString recorder;
    int channel = 1;
    QString from, to;     // the first and last local time missing
    qint64 missing = 0;   // records missing between them
    int intervalS = 0;    // the recording interval it was judged against
};

class Archive {
public:
    struct Options {
        std::chrono::milliseconds busyTimeout{5000};
        bool create = true;  // a missing file is made (else refused)
    };

    Archive();
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens (and makes or migrates) the archive at `path`, a file or a
    // server's URL (IsServerUrl). False with the reason, naming the file or
    // the server (host, port and database), in `error`; the file or the
    // database is then left as it was. On a server the database must exist;
    // its tables are made when it holds none (unless !options.create).
    bool open(const QString& path, QString* error);
    bool open(const QString& path, const Options& options, QString* error);
    QString path() const { return path_; }
    bool isOpen() const;
    bool onServer() const { return server_; }  // PostgreSQL rather than SQLite
    // The last open() was refused only because there is no archive yet (a
    // database without its tables, opened with !options.create).
    bool foundNone() const { return foundNone_; }

    // Puts a download under the recorder `info.name` (made when it is new,
    // its station, channels, port and baud rate brought up to date), in one
    // transaction. `zone`: the PC's zone rules for the UTC times.
    std::optional<WriteResult> write(const RecorderInfo& info, const DownloadFacts& facts, QString* error,
                                     const QTimeZone& zone = QTimeZone::systemTimeZone());
    // Records read from a file (archiveimport.h) as a download of their
    // own, in one transaction. The recorder is made from `info` when it is
    // new; one the archive knows keeps its station, port, baud rate and
    // point types (the units are its own).
    std::optional<WriteResult> writeImported(const RecorderInfo& info, const DownloadFacts& facts, const ExtractedRecords& records,
                                             QString* error, const QTimeZone& zone = QTimeZone::systemTimeZone());

    bool rename(const QString& from, const QString& to, QString* error);

    // The recorders whose last fleet run failed, by name. False on a fault,
    // with the reason.
    bool fleetFailures(QList<FleetFailure>* out, QString* error) const;
    // What a fleet run leaves for the next, in one transaction: each of
    // `failed` kept (its runs counted on), each of `succeeded` taken out.
    bool keepFleetRun(const QList<FleetFailure>& failed, const QStringList& succeeded, QString* error);
    // What the link learned of `recorder`'s reply times (the text of
    // modbus::Turnaround): into `text`, nothing when it holds none or there
    // is no such recorder. False on a fault, with the reason.
    bool turnaround(const QString& recorder, std::optional<QString>* text, QString* error) const;
    // Keeps it with the recorder (one the archive does not hold is left
    // alone). False on a fault, with the reason.
    bool setTurnaround(const QString& recorder, const QString& text, QString* error);

    // The mark of `recorder`'s last download after which every record below
    // its pointer was archived: into `last`, nothing when there is none (or
    // no such recorder). False on a fault, with the reason.
    bool lastMemory(const QString& recorder, std::optional<LastMemory>* last, QString* error) const;

    // An empty recorder name lists every recorder.
    std::optional<QList<RecorderRow>> recorders(QString* error) const;
    std::optional<QList<DownloadRow>> downloads(const QString& recorder, QString* error) const;
    std::optional<QList<Conflict>> conflicts(const QString& recorder, QString* error) const;
    // Gaps between consecutive records of each channel longer than the
    // recording interval (`intervalS`, or where that is 0 the most common
    // spacing of that recorder's records).
    std::optional<QList<Gap>> gaps(const QString& recorder, int intervalS, QString* error) const;

    // The records of `recorder` with local times from `from` to `to` (both
    // included; invalid: open), as the chart and the exports take them: in
    // order of local time, a repeated time after the first, one value per
    // channel (a gap where a channel has none). Each time is the record's
    // instant with the offset it was archived with, so it shows the
    // recorder's local time; `timeStamp` is left empty.
    std::optional<processing::RecordSeries> series(const QString& recorder, const QDateTime& from, const QDateTime& to,
                                                   QString* error) const;

    // The schema version of the file (PRAGMA user_version), or of the
    // server's database (its table schema_version).
    int schemaVersion() const;

private:
    bool openFile(const QString& path, const Options& options, QString* error);
    bool openServer(const QString& url, const Options& options, QString* error);
    void drop();
    bool prepare(const Options& options, QString* error);
    bool prepareServer(const Options& options, QString* error);
    std::optional<int> readVersion(QString* error) const;
    bool migrate(int from, QString* error);
    std::optional<WriteResult> store(const RecorderInfo& info, const DownloadFacts& facts, const ExtractedRecords& extracted,
                                     bool keepRecorder, QString* error, const QTimeZone& zone);
    QString fault(const QString& what, const QSqlError& e) const;

    QString connection_;
    QString path_;
    bool server_ = false;
    bool foundNone_ = false;
    QString where_;  // the file, or the server as ServerAddress::display() gives it, for messages
    std::chrono::milliseconds busyTimeout_{5000};
};

}  // namespace archive
