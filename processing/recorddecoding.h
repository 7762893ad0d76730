#pragma once
// Downloaded record text into dated rows.
//
// txtReceive holds the data texts of the downloads back to back: every byte
// as a space and two hex digits, every stored record opened by the mark
// 5B 5D, then six BCD bytes (year within the century to second) and one
// 16-bit value per channel, high byte first. The text is split at each mark;
// the n-th piece after a mark is record n, decoded or skipped on its own.
// Nothing here touches a widget.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace processing {

// The record mark as the data text spells it.
inline constexpr QStringView kRecordMark = u"5B 5D ";

// The pieces after each mark, in order; the text before the first mark is
// dropped. The number of pieces is the number of marks found.
QStringList SplitRecords(const QString& text);

// Trims the spaces at both ends, then replaces each two spaces by one in a
// single pass (three spaces become two).
QString PreparePiece(QStringView piece);

// The prepared piece cut at every space (empty fields kept); an empty piece
// has no fields.
std::vector<QStringView> Fields(QStringView prepared);

// A field read as hexadecimal: up to four digits as a 16-bit two's-complement
// number, five to eight as a 32-bit one. Nothing for an empty field, a
// non-hex character or more than eight digits.
std::optional<qint32> ReadHexField(QStringView field);

// One time stamp field: a decimal number written with at least two digits,
// anything else as it is.
QString DateField(QStringView field);
// "20" 19 "年" 03 "月" 07 "日" 14 "时" 05 "分" 00 "秒" from fields 0 to 5.
QString TimeStampText(const std::vector<QStringView>& fields);

// The value of a high/low field pair: a high byte above 48 (0x30) makes the
// word negative, so 0x0000..0x30FF give 0.00..125.43 and 0x3100..0xFFFF
// give -529.92..-0.01.
float RecordValue(qint32 high, qint32 low);
// "00.00": at least two integer digits, two decimals, rounded to the
// nearest hundredth.
QString ValueText(float value);
void AppendValueText(QString& out, float value);

// The record limit typed in txtRecord: the number taken down to an integer
// (towards minus infinity). Nothing when the box does not hold a number;
// a limit of 0 or less means no limit.
std::optional<double> RecordLimit(const QString& text);
inline bool BeyondLimit(int n, double limit) { return limit > 0 && n > limit; }

// What one record piece must look like and how many values it gives.
struct DecodeRules {
    int minFields = 7;  // the six time stamp fields and one more
    int maxValues = 1;  // channel indexes 0 .. maxValues - 1
};
// How many values a record gives, for each reader of the records. They
// differ on purpose, and this is the one place that says how:
//
//   channels               1   2   8
//   "处理数据"             1   3   9   indexes up to 2 × channelCount − 2 and channelCount
//   the export             2   3   9   indexes up to 31 and channelCount (at one
//                                      channel the workbook's columns B and C)
//   the chart, CSV, JSON   1   2   8   one value per channel
DecodeRules ProcessRules(int channelCount);
DecodeRules ExportRules(int channelCount);
DecodeRules SeriesRules(int channelCount);

struct DecodedValue {
    float value = 0;
    bool computed = false;  // false: its high field held only "0D", shown as 00.00
};

struct DecodedRecord {
    bool skipped = true;  // holds "0D0A" or too few fields: no row at all
    QString timeStamp;
    std::vector<DecodedValue> values;  // in channel order; stops at the first unreadable field
};

DecodedRecord DecodeRecord(QStringView piece, const DecodeRules& rules);

// The processed row of record n: the time stamp, each value text followed
// by a space, "@" n and CR LF.
void AppendRow(QString& out, const DecodedRecord& rec, int n);

// The decoded table of a run: dates by record number (entry 0 unused),
// values by (record number − 1, channel index 0 .. channelCount).
class DecodedTable {
public:
    DecodedTable() = default;
    DecodedTable(int foundRecordCount, int channelCount);

    int foundRecordCount() const { return count_; }
    int channelCount() const { return channels_; }
    const QStringList& recordDates() const { return dates_; }
    QString recordDate(int n) const { return dates_.value(n); }
    // 0 where nothing was decoded.
    float recordValue(int n, int channel) const;

    // Stores the time stamp and the computed values of record n.
    void store(int n, const DecodedRecord& rec);

private:
    int count_ = 0;
    int channels_ = 0;
    QStringList dates_;
    std::vector<float> values_;
};

// A whole run with a fixed record limit, as "处理数据" makes it: the table,
// and the rows of txtHaveDone.
struct DecodeResult {
    DecodedTable table;
    QString rows;
};
DecodeResult DecodeText(const QString& text, double limit, int channelCount, const DecodeRules& rules);

}  // namespace processing
