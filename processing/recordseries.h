#pragma once
// Downloaded records as numbers: a time and one value per channel, for the
// chart, the CSV file and the command line. The decoding is the one of
// recorddecoding.h; what it cannot read is a gap here, never a zero.
#include "recorddecoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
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

// The CSV file: UTF-8 with a byte-order mark, CR LF line ends, a header of
// "时间" and `columnTitles` (one per channel), then one line a record: its
// ISO time and each value with two decimals, an empty cell for a gap.
// Cells holding a comma, a quote or a line break are quoted.
QByteArray CsvText(const RecordSeries& series, const QStringList& columnTitles);

}  // namespace processing
