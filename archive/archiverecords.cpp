/*
 * Extracts the records of a download from its memory blocks and converts between wall times, UTC
 * and their texts. RecordsOf lays the blocks out as one memory image, then checks, decodes and
 * numbers each record in it. Recorder times are held as QDateTime in UTC merely to keep zone rules
 * away from them; ToUtc is the step that applies an offset. The wall-second functions use the same
 * count, so their numbers agree with the times in the records.
 */
#include "archiverecords.h"

#include "hextext.h"
#include "recorddecoding.h"
#include "recordlayout.h"
#include "recordseries.h"

#include <QMap>
#include <algorithm>
#include <map>
#include <set>

namespace archive {

QString TimeFlagName(TimeFlag f) {
    switch (f) {
    case TimeFlag::None: return {};
    case TimeFlag::Ambiguous: return QStringLiteral("ambiguous");
    case TimeFlag::Nonexistent: return QStringLiteral("nonexistent");
    }
    return {};
}

// Builds the zone's rules for this one call; for many times, build them once and use the other
// overload.
UtcTime ToUtc(const QDateTime& local, const QTimeZone& zone) { return ToUtc(local, processing::ZoneRules(zone)); }

UtcTime ToUtc(const QDateTime& local, const processing::ZoneRules& rules) {
    // Built anew from date and time, so that whatever zone local carries has no influence.
    const qint64 wall = QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
    const processing::LocalOffset o = rules.offsetOf(wall);
    UtcTime r;
    r.offsetS = o.seconds;
    r.flag = o.kind == processing::LocalOffset::Kind::Ambiguous     ? TimeFlag::Ambiguous
             : o.kind == processing::LocalOffset::Kind::Nonexistent ? TimeFlag::Nonexistent
                                                                   : TimeFlag::None;
    // The offset is local minus UTC, so it is subtracted: 08:00 at 28800 seconds gives 00:00 UTC.
    r.utc = QDateTime::fromSecsSinceEpoch(wall - r.offsetS, Qt::UTC);
    return r;
}

QString LocalText(const QDateTime& local) { return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }
// Converts first, so that the Z holds even for a time kept in another zone.
QString UtcText(const QDateTime& utc) { return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z'; }

qint64 WallSeconds(const QDateTime& local) {
    // A shortcut with the same result as the line below, which drops the zone of any other time
    // instead of converting it.
    if (local.timeSpec() == Qt::UTC) return local.toSecsSinceEpoch();
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}

QString WallText(qint64 wall) {
    QString out;
    AppendWallText(out, wall);
    return out;
}

namespace {
// Writes exactly 19 characters and no terminating zero, by integer arithmetic alone. Years are
// counted from 1 March, which puts the leap day last: 1551945600 is day 17962 and 28800 seconds,
// the day becomes 737430, era 5 with yoe 19 and doy 6, hence 2019-03-07T08:00:00.
template <typename Char>
void PutWallText(Char* digits, qint64 wall) {
    // The civil date of a day count (proleptic Gregorian, days from 1970-01-01).
    qint64 days = wall >= 0 ? wall / 86400 : -((-wall + 86399) / 86400);
    const qint64 secs = wall - days * 86400;
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the year that began in March, so they belong to the next calendar
    // year.
    const qint64 year = yoe + era * 400 + (month <= 2);
    auto put = [digits](int at, qint64 v, int n) {
        // Fills from the right with leading zeros; digits beyond n are dropped, hence the
        // four-digit limit on years.
        for (int k = n - 1; k >= 0; --k, v /= 10) digits[at + k] = Char('0' + v % 10);
    };
    put(0, year, 4);
    digits[4] = Char('-');
    put(5, month, 2);
    digits[7] = Char('-');
    put(8, day, 2);
    digits[10] = Char('T');
    put(11, secs / 3600, 2);
    digits[13] = Char(':');
    put(14, secs / 60 % 60, 2);
    digits[16] = Char(':');
    put(17, secs % 60, 2);
}
}  // namespace

void AppendWallText(QString& out, qint64 wall) {
    char16_t digits[19];
    PutWallText(digits, wall);
    out.append(reinterpret_cast<const QChar*>(digits), 19);
}

void WallChars(char* out, qint64 wall) { PutWallText(out, wall); }

ExtractedRecords RecordsOf(const ops::DownloadResult& result, int count, qint64 pointer, int channels, qint64 from) {
    const records::Layout layout{channels};
    const qint64 rb = layout.recordBytes();
    // The memory as far as the pointer, and which of its bytes arrived.
    const qint64 span = std::max<qint64>(0, pointer);
    QByteArray memory(span, '\0');
    std::vector<bool> have(size_t(span), false);
    for (const ops::BlockRead& b : result.blocks) {
        const qint64 from = b.span.address;
        // Bytes at or beyond the pointer are left out, as are those at negative addresses. Where
        // blocks overlap, the later one wins.
        for (qint64 k = 0; k < b.data.size() && from + k < span; ++k) {
            if (from + k < 0) continue;
            memory[from + k] = b.data[k];
            have[size_t(from + k)] = true;
        }
    }
    ExtractedRecords out;
    const processing::DecodeRules rules = processing::ProcessRules(channels);
    std::map<QDateTime, int> seen;  // local times of this download so far
    // The division leaves out a record that the pointer cuts: with records of 10 bytes and a
    // pointer of 25, two are considered. A negative count gives none.
    const qint64 last = std::min<qint64>(std::max(0, count), span / rb);
    for (qint64 n = 1; n <= last; ++n) {
        const qint64 at = layout.recordAddress(n);
        if (at < from) continue;
        // One absent byte makes the record missing. This must come before the mark is tested,
        // since bytes that never arrived are zeros in memory and would pass for an unreadable
        // record.
        if (!std::all_of(have.begin() + at, have.begin() + at + rb, [](bool b) { return b; })) {
            ++out.missing;
            continue;
        }
        const QByteArray bytes = memory.mid(at, rb);
        if (uint8_t(bytes[0]) != 0x5B || uint8_t(bytes[1]) != 0x5D) {
            ++out.unreadable;
            continue;
        }
        // The piece after the mark, as the data text spells it.
        const QString piece = modbus::ShowHex(bytes.mid(2)) + u' ';
        const processing::DecodedRecord rec = processing::DecodeRecord(piece, rules);
        // The time stamp as the recorder wrote it, a wall time without a
        // zone (held as UTC, so that no zone rule moves it).
        const QString prepared = processing::PreparePiece(piece);
        const std::vector<QStringView> f = processing::Fields(prepared);
        int field[6] = {};
        bool decimal = f.size() >= 6;
        // The bytes are BCD, so their hex digits are read as a decimal number: 19 is 19, and 1A
        // clears decimal and ends the loop.
        for (int k = 0; decimal && k < 6; ++k) field[k] = processing::DateField(f[size_t(k)]).toInt(&decimal, 10);
        const QDate day(2000 + field[0], field[1], field[2]);
        const QTime time(field[3], field[4], field[5]);
        if (rec.skipped || !decimal || !day.isValid() || !time.isValid() || int(rec.values.size()) < channels) {
            ++out.unreadable;
            continue;
        }
        StoredRecord s;
        s.number = int(n);
        s.memoryOffset = at;
        s.local = QDateTime(day, time, Qt::UTC);
        // The first record of a time gets 0, the next 1. Records with equal values are kept here,
        // and unreadable ones never reach this count.
        s.repeat = seen[s.local]++;
        for (int c = 0; c < channels; ++c) {
            ChannelValue v;
            // The values follow two mark bytes and six time bytes, hence 8. The casts keep bytes
            // from 0x80 up from turning negative where char is signed.
            v.raw = uint8_t(bytes[8 + 2 * c]) * 256 + uint8_t(bytes[9 + 2 * c]);
            const processing::DecodedValue& d = rec.values[size_t(c)];
            // Goes through the text form and back, so that the number has the rounding of that
            // text; a value that was not computed is stored as 0.
            v.value = (d.computed ? processing::ValueText(d.value) : processing::ValueText(0)).toDouble();
            s.values.push_back(v);
        }
        out.records.push_back(std::move(s));
    }
    return out;
}

std::optional<QString> RecorderNameProblem(const QString& name) {
    // Counts code points, so that a character outside the basic plane, two units in a QString,
    // counts once.
    const qsizetype length = name.toUcs4().size();
    if (name.trimmed().isEmpty()) return QStringLiteral("记录仪名称不能为空");
    if (length > kRecorderNameMax)
        return QStringLiteral("记录仪名称最多 %1 个字符，“%2…”有 %3 个").arg(kRecorderNameMax).arg(name.left(16)).arg(length);
    for (QChar c : name)
        if (c.category() == QChar::Other_Control) return QStringLiteral("记录仪名称不能含控制字符");
    return std::nullopt;
}

QString DefaultRecorderName(const QString& port, int station) {
    // Cut in UTF-16 units, which are never fewer than the characters, so the name keeps within the
    // limit.
    return QStringLiteral("%1-%2").arg(port).arg(station).left(kRecorderNameMax);
}

}  // namespace archive
