#pragma once
// Downloaded records as numbers: a time and one value per channel, for the
// chart, the CSV file and the command line. The decoding is the one of
// recorddecoding.h; what it cannot read is a gap here, never a zero.
#include "recorddecoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <limits>
#include <optional>
#include <vector>

namespace processing {

struct SeriesRow {
    int record = 0;                            // its number in the text, from 1
    QDateTime time;                            // local time; invalid when the stamp is no date
    QString timeStamp;                         // the stamp as the rows of 处理数据 show it
    std::vector<std::optional<double>> values; // one per channel; nothing where undecodable
};

struct RecordSeries {
    int channelCount = 1;
    std::vector<SeriesRow> rows;               // in record order; skipped records left out
};

// The records of a data text up to `limit` (0 or less: all), each with
// `channelCount` values.
RecordSeries DecodeSeries(const QString& text, double limit, int channelCount);

// The time of a record from its first six fields (year within the century,
// month, day, hour, minute, second, each written as decimal digits).
QDateTime RecordTime(const std::vector<QStringView>& fields);

// The column title of a channel of point type `typeCode`: "土壤温度 (℃)";
// a code outside the table gives "通道 n" (n from 1). Spaces inside a name
// are kept as the table has them, those around it trimmed.
QString ChannelColumnTitle(int typeCode, int channel);

// "2019-03-07T14:05:00": ISO 8601, local time without a zone.
QString IsoTime(const QDateTime& t);

// The offset from UTC that a zone's rules give a wall time (a date and a
// time as a clock shows them). In the hour repeated when the clocks go back
// the wall time is ambiguous, in the hour skipped when they go forward it
// does not exist: in both the offset before the change is taken (the first
// of the two times; the offset the clock had before it jumped).
struct LocalOffset {
    enum class Kind { Unique, Ambiguous, Nonexistent };
    int seconds = 0;  // local - UTC
    Kind kind = Kind::Unique;
};

// A zone's rules for wall times, quick for records in order: the days
// several days away from any change of offset are answered without asking
// the zone again.
class ZoneRules {
public:
    explicit ZoneRules(const QTimeZone& zone = QTimeZone::systemTimeZone());
    // `wall`: the wall time counted in seconds as if it were UTC.
    LocalOffset offsetOf(qint64 wall) const;
    LocalOffset offsetOf(const QDate& date, const QTime& time) const;
    const QTimeZone& zone() const { return zone_; }

private:
    int offsetAt(qint64 utc) const;
    QTimeZone zone_;
    mutable qint64 day_ = std::numeric_limits<qint64>::min();  // the day whose answer is kept
    mutable std::optional<int> steady_;                       // its offset, when no change is near
};

// "+08:00", "-03:30", "+00:00".
QString OffsetText(int seconds);
// "2019-03-07T14:05:00+08:00": the wall time of `t` and its offset from UTC,
// by `rules` for a local time and by its own offset for a time that carries
// one; empty for an invalid time.
QString IsoTimeWithOffset(const QDateTime& t, const ZoneRules& rules);

// The CSV file: UTF-8 with a byte-order mark, CR LF line ends, a header of
// "时间" and `columnTitles` (one per channel), then one line a record: its
// ISO time with its offset from UTC under the rules of `zone`
// (2019-03-07T14:05:00+08:00) and each value with two decimals, an empty
// cell for a gap. Cells holding a comma, a quote or a line break are quoted.
QByteArray CsvText(const RecordSeries& series, const QStringList& columnTitles,
                   const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace processing
