/*
 * Chooses round tick positions for a time axis and a value axis. TimeTicks tries the candidates of
 * Steps from fine to coarse, lets TicksOf lay each out on the calendar of the zone, stops at the
 * first that fits and then labels its ticks. NiceValueTicks needs no calendar and finds its step
 * by arithmetic. Nothing is kept between calls.
 */
#include "chartticks.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cmath>

namespace processing {
namespace {

constexpr qint64 kDay = 86400;

enum class Unit { Second, Day, Week, Month, Year };

struct Step {
    Unit unit;
    qint64 n;            // seconds (Second), days, weeks, months or years
    double approxSecs;   // to count the ticks a range holds
};

// The steps below a day all divide a day.
constexpr std::array<qint64, 17> kSubDay = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800,
                                            3600, 7200, 10800, 21600, 43200};

// The order must stay ascending, because TimeTicks takes the first step that fits.
QList<Step> Steps(double spanSecs, int maxTicks) {
    QList<Step> steps;
    for (qint64 s : kSubDay) steps.push_back({Unit::Second, s, double(s)});
    steps.push_back({Unit::Day, 1, double(kDay)});
    steps.push_back({Unit::Day, 2, 2.0 * kDay});
    steps.push_back({Unit::Week, 1, 7.0 * kDay});
    for (qint64 m : {1, 2, 3, 6}) steps.push_back({Unit::Month, m, m * 30.44 * kDay});
    // Years: 1, 2, 5, 10, 20, 50 ... as far as the span needs.
    for (double decade = 1; decade * 365.25 * kDay * maxTicks < spanSecs * 10 || decade == 1; decade *= 10)
        for (qint64 y : {1, 2, 5}) steps.push_back({Unit::Year, qint64(y * decade), y * decade * 365.25 * kDay});
    return steps;
}

// Every tick of `step` from the day of t0 to the day of t1, in order.
QList<double> TicksOf(const Step& step, double t0, double t1, const QTimeZone& zone) {
    QList<double> at;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(t0)), zone);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(t1)), zone);
    auto keep = [&](const QDateTime& t) {
        const double ms = double(t.toMSecsSinceEpoch());
        // A clock change can make a local time invalid or map two of them to one instant; such
        // ticks are dropped, which keeps the list strictly ascending.
        if (t.isValid() && ms >= t0 && ms <= t1 && (at.isEmpty() || ms > at.last())) at << ms;
    };
    switch (step.unit) {
    case Unit::Second:
        for (QDate d = from.date(); d <= to.date(); d = d.addDays(1)) {
            // Ticks are numbered from each day's midnight, not from t0. With a step of 900 s and a
            // start at 14:05, k0 is 50700 / 900 = 56, which is 14:00; keep() drops it and 14:15
            // comes first.
            qint64 k0 = 0, k1 = kDay / step.n - 1;
            if (d == from.date()) k0 = from.time().msecsSinceStartOfDay() / 1000 / step.n;
            if (d == to.date()) k1 = std::min(k1, to.time().msecsSinceStartOfDay() / 1000 / step.n + 1);
            for (qint64 k = k0; k <= k1; ++k)
                keep(QDateTime(d, QTime(0, 0).addSecs(int(k * step.n)), zone));
        }
        break;
    case Unit::Day:
        // Counting by Julian day ties two-day ticks to fixed dates, so they don't jump when the
        // range moves.
        for (QDate d = from.date(); d <= to.date(); d = d.addDays(1))
            if (d.toJulianDay() % step.n == 0) keep(d.startOfDay(zone));
        break;
    case Unit::Week:
        for (QDate d = from.date(); d <= to.date(); d = d.addDays(1))
            if (d.dayOfWeek() == Qt::Monday) keep(d.startOfDay(zone));
        break;
    case Unit::Month:
        // Starting on the 1st keeps addMonths() from shortening a date at a month's end. A step of
        // 3 gives January, April, July and October.
        for (QDate d(from.date().year(), from.date().month(), 1); d <= to.date(); d = d.addMonths(1))
            if ((d.month() - 1) % step.n == 0) keep(d.startOfDay(zone));
        break;
    case Unit::Year:
        for (int y = from.date().year(); y <= to.date().year(); ++y)
            if (y % step.n == 0) keep(QDate(y, 1, 1).startOfDay(zone));
        break;
    }
    return at;
}

}  // namespace

QList<TimeTick> TimeTicks(double t0, double t1, int maxTicks, const QTimeZone& zone) {
    // Written as a negation so that a NaN bound is refused too.
    if (!(t1 > t0) || maxTicks < 1) return {};
    const double span = (t1 - t0) / 1000;
    QList<double> at;
    Step chosen{Unit::Year, 1, 0};
    for (const Step& step : Steps(span, maxTicks)) {
        // Skips hopeless steps without listing their ticks. The margin of one is needed because a
        // range can hold fewer ticks than the quotient. For one day from midnight and 8 ticks, 2 h
        // (12) is skipped, 3 h is tried but has 9 ticks, and 6 h fits with 5.
        if (span / step.approxSecs > maxTicks + 1) continue;
        at = TicksOf(step, t0, t1, zone);
        chosen = step;
        if (at.size() <= maxTicks) break;
    }
    if (at.size() > maxTicks) at.clear();

    const auto year = [&](double ms) { return QDateTime::fromMSecsSinceEpoch(qint64(ms), zone).date().year(); };
    const bool crossesYear = year(t0) != year(t1);
    QList<TimeTick> ticks;
    QDate lastDate;
    for (double ms : at) {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(ms), zone);
        // lastDate is the date of the previous tick and null before the first, so the first tick
        // counts as a new year.
        const bool newYear = lastDate.isNull() || t.date().year() != lastDate.year();
        const QString date = t.toString(crossesYear && newYear ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd"));
        QString label;
        switch (chosen.unit) {
        case Unit::Second: {
            const QString time = t.toString(chosen.n < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
            label = t.date() != lastDate ? date + u' ' + time : time;
            break;
        }
        case Unit::Day:
        case Unit::Week: label = date; break;
        case Unit::Month: label = t.toString(QStringLiteral("yyyy-MM")); break;
        case Unit::Year: label = t.toString(QStringLiteral("yyyy")); break;
        }
        ticks.push_back({ms, label});
        lastDate = t.date();
    }
    return ticks;
}

ValueTicks NiceValueTicks(double v0, double v1, int maxTicks) {
    ValueTicks t;
    if (!(v1 > v0) || !std::isfinite(v0) || !std::isfinite(v1) || maxTicks < 1) return t;
    // No smaller step needs trying, so the search starts at the power of ten at or below this. For
    // 18.2 to 26.7 and 5 ticks, raw is 1.7: step 1 gives 8 ticks, step 2 gives 20, 22, 24 and 26.
    const double raw = (v1 - v0) / maxTicks;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (;; magnitude *= 10) {
        bool found = false;
        for (double m : {1.0, 2.0, 5.0}) {
            const double step = m * magnitude;
            // The tolerance of 1e-9 steps keeps a tick that rounding would push off an end: 0.3 /
            // 0.1 comes out just below 3, and the tick at 0.3 would be lost.
            const double first = std::ceil(v0 / step - 1e-9) * step;
            const int count = int(std::floor((v1 - first) / step + 1e-9)) + 1;
            if (count <= maxTicks) {
                t.first = first == 0 ? 0 : first;  // never "-0"
                t.step = step;
                t.count = count;
                found = true;
                break;
            }
        }
        if (found) break;
    }
    // A step of 0.05 has a logarithm of about -1.3, floored to -2, so 2 decimals; a step of 20
    // gives 0. The tolerance guards exact powers of ten against rounding.
    t.decimals = std::max(0, int(-std::floor(std::log10(t.step) + 1e-9)));
    return t;
}

}  // namespace processing
