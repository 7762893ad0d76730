#pragma once
// The records a download hands to the archive, and the time rules they are
// stored with. Nothing here touches a database or a widget.
//
// The archive takes a download's result (its blocks with their addresses
// and bytes), the record count (条数) and the record pointer. Only records
// that lie wholly below the pointer and whose number is within the count
// are taken: a page loop reads past the pointer, and after the pointer was
// cleared those bytes can still hold old records.
#include "download.h"
#include "recordseries.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace archive {

// How a recorder's local time stood in the PC's zone rules.
enum class TimeFlag {
    None,
    Ambiguous,    // the hour repeated when the clocks go back: the first of the two is taken
    Nonexistent,  // the hour skipped when the clocks go forward: the offset before it is taken
};
QString TimeFlagName(TimeFlag f);  // "", "ambiguous", "nonexistent"

struct UtcTime {
    QDateTime utc;     // in UTC
    int offsetS = 0;   // local - UTC, the offset used
    TimeFlag flag = TimeFlag::None;
};

// The UTC time of a local time (a date and a time without a zone) under the
// rules of `zone` (processing's ZoneRules: the offset before the change for
// a time in the hour repeated or skipped).
UtcTime ToUtc(const QDateTime& local, const QTimeZone& zone);
UtcTime ToUtc(const QDateTime& local, const processing::ZoneRules& rules);

// "2019-03-07T08:00:00" (local) and "2019-03-07T00:00:00Z" (UTC).
QString LocalText(const QDateTime& local);
QString UtcText(const QDateTime& utc);
// A wall time (a date and a time without a zone) in seconds, counted as if
// it were UTC, and back to "2019-03-07T08:00:00" (years 0 to 9999).
qint64 WallSeconds(const QDateTime& local);
QString WallText(qint64 wall);
void AppendWallText(QString& out, qint64 wall);
// The same 19 characters into `out` (no terminating zero).
void WallChars(char* out, qint64 wall);

// One value of one stored record.
struct ChannelValue {
    int raw = 0;         // the 16-bit word as stored, high byte first (0..65535)
    double value = 0;    // as the workbook writes it: the processing's value rule, in hundredths
};

struct StoredRecord {
    int number = 0;          // record n, from 1
    qint64 memoryOffset = 0; // its byte address in record memory
    QDateTime local;         // the recorder's time stamp (no zone)
    int repeat = 0;          // 0; 1, 2 … for a later record of the same download with the same local time
    std::vector<ChannelValue> values;  // channel 1 first
    std::optional<int> utcOffsetS;     // the offset a file gave with the time; else the zone rules give it
};

struct ExtractedRecords {
    std::vector<StoredRecord> records;
    int unreadable = 0;  // wholly read and below the pointer, but not decodable (no mark, no valid time)
    int missing = 0;     // below the pointer and within the count, but not wholly read
};

// The records of a download whose memory lies below `pointer` bytes and
// whose number is at most `count`, decoded as the processing decodes them.
// Records that begin below `from` were not to be read (only the new ones
// were): they are neither taken nor missing.
ExtractedRecords RecordsOf(const ops::DownloadResult& result, int count, qint64 pointer, int channels, qint64 from = 0);

// Recorder names: 1 to 64 characters, not only spaces, no control
// characters. Nothing when the name is fine, else the reason.
inline constexpr int kRecorderNameMax = 64;
std::optional<QString> RecorderNameProblem(const QString& name);
// The name of a recorder where none was chosen: port and station, "COM4-1".
QString DefaultRecorderName(const QString& port, int station);

}  // namespace archive
