/*
 * Decodes the data text into rows of a date and optional numbers, and writes such rows as CSV.
 * DecodeSeries uses the same splitting and record decoding as the text rows, then adds a real
 * QDateTime and leaves unread channels empty. CsvText writes those rows, asking one ZoneRules
 * object for the UTC offset of each local time. That object remembers its last day, so rows in
 * time order seldom need a new search of the zone's changes.
 */
#include "recordseries.h"

#include "pointtypes.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace processing {
namespace {

// Stricter than the stamp text: signs and hex letters are refused, and four digits at most keep v
// below 10000.
std::optional<int> DecimalField(QStringView f) {
    if (f.isEmpty() || f.size() > 4) return std::nullopt;
    int v = 0;
    for (QChar c : f) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

QString CsvCell(const QString& s) {
    if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r')) return s;
    QString q = s;
    q.replace(u'"', QStringLiteral("\"\""));
    // A quote inside the cell is doubled before the outer ones are added: a"b becomes "a""b".
    return u'"' + q + u'"';
}

}  // namespace

QDateTime RecordTime(const std::vector<QStringView>& fields) {
    if (fields.size() < 6) return {};
    int f[6];
    for (int k = 0; k < 6; ++k) {
        const auto v = DecimalField(fields[size_t(k)]);
        if (!v) return {};
        f[k] = *v;
    }
    const QDate d(2000 + f[0], f[1], f[2]);
    const QTime t(f[3], f[4], f[5]);
    // Digits alone do not make a date: month 13, 30 February or hour 24 ends here as an invalid
    // time, while the row keeps its stamp text.
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t);
}

RecordSeries DecodeSeries(const QString& text, double limit, int channelCount) {
    RecordSeries s;
    // At least one channel, so that the rules and the row width below are never zero or negative.
    s.channelCount = std::max(1, channelCount);
    const DecodeRules rules = SeriesRules(s.channelCount);
    const QStringList pieces = SplitRecords(text);
    s.rows.reserve(size_t(pieces.size()));
    for (int n = 1; n <= int(pieces.size()); ++n) {
        if (BeyondLimit(n, limit)) break;
        const DecodedRecord rec = DecodeRecord(pieces[n - 1], rules);
        if (rec.skipped) continue;
        SeriesRow row;
        row.record = n;
        row.timeStamp = rec.timeStamp;
        // DecodeRecord does not return its fields, so the piece is prepared again; the named
        // string keeps the views alive during RecordTime.
        const QString prepared = PreparePiece(pieces[n - 1]);
        row.time = RecordTime(Fields(prepared));
        // All values start empty, so channels after the first unreadable field remain gaps.
        row.values.resize(size_t(s.channelCount));
        // Hundredths as the rows show them, not the float nearest to them.
        for (size_t i = 0; i < rec.values.size() && i < row.values.size(); ++i)
            if (rec.values[i].computed) row.values[i] = std::round(double(rec.values[i].value) * 100) / 100;
        s.rows.push_back(std::move(row));
    }
    return s;
}

QString ChannelColumnTitle(int typeCode, int channel) {
    const auto t = pointtypes::Lookup(typeCode);
    if (!t) return QStringLiteral("通道 %1").arg(channel + 1);
    const QString name = t->name.trimmed(), unit = t->unit.trimmed();
    return unit.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, unit);
}

QString IsoTime(const QDateTime& t) { return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString(); }

// An invalid zone is replaced by UTC, so the lookups below have a valid zone to ask.
ZoneRules::ZoneRules(const QTimeZone& zone) : zone_(zone.isValid() ? zone : QTimeZone::utc()) {}

int ZoneRules::offsetAt(qint64 utc) const { return zone_.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC)); }

// Changes day_ and steady_ although it is const, so one object must not be used from several
// threads at once without a lock.
LocalOffset ZoneRules::offsetOf(qint64 wall) const {
    constexpr qint64 kDay = 86400;
    // Rounds down, where plain division rounds towards zero: second -1 belongs to day -1, not day
    // 0.
    const qint64 day = wall >= 0 ? wall / kDay : -((-wall + kDay - 1) / kDay);
    if (day != day_) {
        // No change of offset within three days of the day: every instant
        // this day's wall times can stand for has the same offset.
        day_ = day;
        steady_.reset();
        const qint64 from = day * kDay - 3 * kDay, to = (day + 1) * kDay + 3 * kDay;
        const QTimeZone::OffsetData next = zone_.nextTransition(QDateTime::fromSecsSinceEpoch(from, Qt::UTC));
        if (!zone_.hasTransitions() || !next.atUtc.isValid() || next.atUtc.toSecsSinceEpoch() > to) steady_ = offsetAt(day * kDay);
    }
    if (steady_) return {*steady_, LocalOffset::Kind::Unique};
    // Each offset the zone uses around the wall time is tried: the instant
    // wall - o is a solution when the zone's offset then is o. Changes lie
    // months apart, so the offsets a day before, at and a day after cover
    // every candidate.
    int candidates[3] = {offsetAt(wall - kDay), offsetAt(wall), offsetAt(wall + kDay)};
    // When clocks go back from +02:00 to +01:00 at 01:00 UTC, wall time 02:30 fits both 00:30 and
    // 01:30 UTC; the earlier instant wins, giving +02:00. When they go forward at 01:00 UTC,
    // neither offset fits 02:30, and the one from a day before, +01:00, is returned.
    std::optional<qint64> first;
    int firstOffset = 0, solutions = 0;
    for (int k = 0; k < 3; ++k) {
        const int o = candidates[k];
        // An offset already tried is passed over; counted twice, an ordinary time would look
        // ambiguous.
        if (std::find(candidates, candidates + k, o) != candidates + k) continue;
        const qint64 u = wall - o;
        if (offsetAt(u) != o) continue;
        ++solutions;
        if (!first || u < *first) {
            first = u;
            firstOffset = o;
        }
    }
    if (solutions == 0) return {candidates[0], LocalOffset::Kind::Nonexistent};
    return {firstOffset, solutions > 1 ? LocalOffset::Kind::Ambiguous : LocalOffset::Kind::Unique};
}

LocalOffset ZoneRules::offsetOf(const QDate& date, const QTime& time) const {
    // The date and time are labelled UTC only to count their seconds, so the system's own zone has
    // no part in it.
    return offsetOf(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch());
}

QString OffsetText(int seconds) {
    // The sign is taken off first and written separately: 20700 seconds are 345 minutes, hence
    // "+05:45".
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(QChar(seconds < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString IsoTimeWithOffset(const QDateTime& t, const ZoneRules& rules) {
    if (!t.isValid()) return {};
    // A local QDateTime would give the system zone's offset by itself; asking rules makes the zone
    // passed to CsvText count.
    const int offset = t.timeSpec() == Qt::LocalTime ? rules.offsetOf(t.date(), t.time()).seconds : t.offsetFromUtc();
    return IsoTime(t) + OffsetText(offset);
}

QByteArray CsvText(const RecordSeries& series, const QStringList& columnTitles, const QTimeZone& zone) {
    const ZoneRules rules(zone);
    QString out;
    out.reserve(int(series.rows.size()) * (30 + 8 * series.channelCount) + 64);
    out += CsvCell(QStringLiteral("时间"));
    for (int c = 0; c < series.channelCount; ++c) {
        out += u',';
        // Falls back to a numbered title when the list is shorter than the channel count, so
        // header and rows have equally many cells.
        out += CsvCell(columnTitles.value(c, QStringLiteral("通道 %1").arg(c + 1)));
    }
    out += u"\r\n";
    for (const SeriesRow& row : series.rows) {
        // A row whose time is invalid is still written, with an empty first cell.
        out += IsoTimeWithOffset(row.time, rules);
        for (const auto& v : row.values) {
            out += u',';
            if (v) out += QString::number(*v, 'f', 2);
        }
        out += u"\r\n";
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

}  // namespace processing
