/*
 * Turns the downloaded data text into time stamps, signed readings and text rows. DecodeText
 * drives a whole run: SplitRecords cuts the text, DecodeRecord reads each piece, and the result
 * goes both into the DecodedTable and, through AppendRow, into the row text under the same record
 * number. Inside DecodeRecord a piece passes through PreparePiece and Fields before its fields are
 * read by position. Fields hands out views, so the prepared string must outlive them. The
 * functions keep no state between calls; what differs between readers comes in through
 * DecodeRules.
 */
#include "recorddecoding.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace processing {
namespace {

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

bool IsDecimalDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Strips leading zeros, then pads to two digits, so "007" gives "07", "-5" gives "-05" and "-0"
// gives "00". A lone "-", an empty field or hex such as "1A" is copied unchanged.
void AppendDateField(QString& out, QStringView field) {
    QStringView digits = field;
    const bool negative = digits.startsWith(u'-');
    if (negative) digits = digits.mid(1);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), IsDecimalDigit)) {
        out += field;  // not a decimal number: as it is
        return;
    }
    while (digits.size() > 1 && digits.front() == u'0') digits = digits.mid(1);
    if (negative && digits != u"0") out += u'-';
    if (digits.size() < 2) out += u'0';
    out += digits;
}

}  // namespace

QStringList SplitRecords(const QString& text) {
    static const QString mark = kRecordMark.toString();
    QStringList parts = text.split(mark);
    // split returns at least one part even for an empty text, so there is always a first element
    // to remove.
    parts.removeFirst();  // whatever stands before the first mark
    return parts;
}

QString PreparePiece(QStringView piece) {
    qsizetype b = 0, e = piece.size();
    while (b < e && piece[b] == u' ') ++b;
    while (e > b && piece[e - 1] == u' ') --e;
    QString out;
    out.reserve(e - b);
    for (qsizetype i = b; i < e; ++i) {
        out += piece[i];
        // Skipping the second space keeps this a single pass. Of three spaces the third is copied
        // by itself, so Fields then finds an empty field there and every later field moves up one
        // index.
        if (piece[i] == u' ' && i + 1 < e && piece[i + 1] == u' ') ++i;  // the pair becomes one
    }
    return out;
}

// The views point into the caller's string, which must stay alive and unchanged while they are
// used.
std::vector<QStringView> Fields(QStringView prepared) {
    std::vector<QStringView> fields;
    if (prepared.isEmpty()) return fields;
    fields.reserve(prepared.size() / 3 + 1);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= prepared.size(); ++i) {
        // The loop runs one step past the end so that the last field, which has no space after it,
        // is closed too.
        if (i == prepared.size() || prepared[i] == u' ') {
            fields.push_back(prepared.sliced(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

std::optional<qint32> ReadHexField(QStringView field) {
    // Eight digits fill the 32 bits of v exactly; a ninth would shift the first one out.
    if (field.isEmpty() || field.size() > 8) return std::nullopt;
    quint32 v = 0;
    for (QChar c : field) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v = (v << 4) | quint32(d);
    }
    // The length of the field decides the sign, not its value: "FFFF" is -1, while "0FFFF" is
    // 65535.
    if (field.size() <= 4) return qint32(qint16(quint16(v)));
    return qint32(v);
}

QString DateField(QStringView field) {
    QString out;
    AppendDateField(out, field);
    return out;
}

QString TimeStampText(const std::vector<QStringView>& fields) {
    static constexpr QStringView kWords[6] = {u"年", u"月", u"日", u"时", u"分", u"秒"};
    QString out;
    out.reserve(24);
    out += u"20";
    for (size_t k = 0; k < 6; ++k) {
        // A missing field adds nothing, but its unit word is still written, so the stamp keeps its
        // six words.
        AppendDateField(out, k < fields.size() ? fields[k] : QStringView());
        out += kWords[k];
    }
    return out;
}

float RecordValue(qint32 high, qint32 low) {
    // A high byte above 0x30 marks a negative reading on this recorder.
    constexpr qint32 kSignBoundary = 48;
    // Computed in double because a field of five to eight digits can be large enough to overflow a
    // 32-bit product. For the pair FF 9C the word is 255 * 256 + 156 = 65436, less 65536 is -100,
    // which gives -1.00.
    double word = double(high) * 256 + double(low);
    if (high > kSignBoundary) word -= 65536;
    return float(word / 100);
}

void AppendValueText(QString& out, float value) {
    // Rounding to whole hundredths first keeps float error out of the digits, and a value such as
    // -0.001 becomes 0 and so gets no minus sign.
    const long long cents = std::llround(double(value) * 100);
    // Negating in unsigned arithmetic is defined even for the lowest long long.
    const unsigned long long mag = cents < 0 ? 0ULL - (unsigned long long)cents : (unsigned long long)cents;
    if (cents < 0) out += u'-';
    const unsigned long long whole = mag / 100, frac = mag % 100;
    if (whole < 10) out += u'0';
    out += QString::number(whole);
    out += u'.';
    out += QChar(u'0' + char16_t(frac / 10));
    out += QChar(u'0' + char16_t(frac % 10));
}

QString ValueText(float value) {
    QString out;
    AppendValueText(out, value);
    return out;
}

std::optional<double> RecordLimit(const QString& text) {
    bool ok = false;
    // The C locale makes the point the decimal sign whatever the system's language.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    // "2.9" limits the run to 2 records, but "0.5" becomes 0, which BeyondLimit takes as no limit.
    return std::floor(v);
}

DecodeRules ProcessRules(int channelCount) {
    // From two channels on, the highest index is channelCount itself; DecodedTable has room for it
    // with its channelCount + 1 values per record.
    return {7, std::min(2 * channelCount - 2, channelCount) + 1};
}

DecodeRules ExportRules(int channelCount) {
    constexpr int kLastExportChannel = 31;
    return {7, std::min(kLastExportChannel, channelCount) + 1};
}

DecodeRules SeriesRules(int channelCount) { return {7, channelCount}; }

DecodedRecord DecodeRecord(QStringView piece, const DecodeRules& rules) {
    // Both early returns below hand back this record with skipped still true.
    DecodedRecord rec;
    const QString prepared = PreparePiece(piece);
    // A line break inside a piece means it is no record of the recorder.
    if (prepared.contains(QLatin1String("0D0A"))) return rec;
    const std::vector<QStringView> f = Fields(prepared);
    if (int(f.size()) < rules.minFields) return rec;

    rec.skipped = false;
    rec.timeStamp = TimeStampText(f);
    for (int i = 0; i < rules.maxValues; ++i) {
        // Channel i stands in fields 2i + 6 and 2i + 7, right after the six stamp fields: channel
        // 0 in 6 and 7, channel 1 in 8 and 9.
        const size_t p = size_t(2 * i + 6);
        if (p + 1 >= f.size()) break;
        const auto first = ReadHexField(f[p]);
        if (!first) break;
        QStringView high = f[p];
        // Declared outside the branch because high may view into it until the value is read.
        QString cleaned;
        // "0D01" reads as 3329 and is cut to "01", and "0D0D" is cut to nothing. A lone "0D" is
        // only 13 and stays an ordinary high byte.
        if (*first > 255) {  // a CR byte glued to the high byte
            cleaned = high.toString().remove(QLatin1String("0D"));
            high = cleaned;
        }
        DecodedValue v;
        if (!high.isEmpty()) {
            const auto h = ReadHexField(high);
            const auto l = ReadHexField(f[p + 1]);
            if (!h || !l) break;
            v.value = RecordValue(*h, *l);
            v.computed = true;
        }
        // An uncomputed value is pushed as well, so that the position in values remains the
        // channel index.
        rec.values.push_back(v);
    }
    return rec;
}

void AppendRow(QString& out, const DecodedRecord& rec, int n) {
    out += rec.timeStamp;
    out += u' ';
    for (const DecodedValue& v : rec.values) {
        AppendValueText(out, v.value);
        out += u' ';
    }
    out += u'@';
    out += QString::number(n);
    out += u"\r\n";
}

DecodedTable::DecodedTable(int foundRecordCount, int channelCount)
    : count_(foundRecordCount),
      channels_(channelCount),
      dates_(foundRecordCount + 1),
      values_(size_t(foundRecordCount) * size_t(channelCount + 1), 0.0f) {}

float DecodedTable::recordValue(int n, int channel) const {
    if (n < 1 || n > count_ || channel < 0 || channel > channels_) return 0;
    // Each record takes channels_ + 1 places: with 2 channels, record 2 and channel 1 are at 1 * 3
    // + 1 = 4.
    return values_[size_t(n - 1) * size_t(channels_ + 1) + size_t(channel)];
}

void DecodedTable::store(int n, const DecodedRecord& rec) {
    if (n < 1 || n > count_) return;
    dates_[n] = rec.timeStamp;
    const size_t width = size_t(channels_ + 1);
    // Values beyond the table's width are dropped, and uncomputed ones leave the initial 0 in
    // place.
    for (size_t i = 0; i < rec.values.size() && i < width; ++i)
        if (rec.values[i].computed) values_[size_t(n - 1) * width + i] = rec.values[i].value;
}

DecodeResult DecodeText(const QString& text, double limit, int channelCount, const DecodeRules& rules) {
    const QStringList pieces = SplitRecords(text);
    // Sized for every mark found, so records past the limit or skipped keep an empty date and
    // zeros.
    DecodeResult r{DecodedTable(int(pieces.size()), channelCount), {}};
    r.rows.reserve(pieces.size() * 32);
    for (int n = 1; n <= int(pieces.size()); ++n) {
        if (BeyondLimit(n, limit)) break;
        const DecodedRecord rec = DecodeRecord(pieces[n - 1], rules);
        // A skipped record still uses up its number, so the "@" numbers of the rows can have gaps.
        if (rec.skipped) continue;
        r.table.store(n, rec);
        AppendRow(r.rows, rec, n);
    }
    return r;
}

}  // namespace processing
