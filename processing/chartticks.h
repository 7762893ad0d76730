#pragma once
// Where the chart's axes put their ticks: times on round local times
// (whole minutes, hours, days, months, years), values on round numbers. Pure
// computation, no widget: the chart asks it whenever its ranges change.
#include <QList>
#include <QString>
#include <QTimeZone>

namespace processing {

struct TimeTick {
    double at = 0;  // milliseconds since the epoch
    QString label;  // "14:00", "03-08 00:00", "2025-01-01", ...
    bool operator==(const TimeTick& o) const { return at == o.at && label == o.label; }
};

// The ticks of the time axis over [t0, t1] (milliseconds since the epoch),
// no more than `maxTicks`: the smallest round step of 1, 2, 5, 10, 15 or 30
// seconds or minutes, 1, 2, 3, 6 or 12 hours, 1 or 2 days, a week (from
// Monday), 1, 2, 3 or 6 months, or 1, 2, 5, 10 ... years that keeps to that
// number, each tick at a round local time of `zone`.
// Labels: "HH:mm:ss" for steps below a minute, "HH:mm" below a day, the
// date "MM-dd" in front of the first of them and of each on a new day;
// "MM-dd" for days and weeks, "yyyy-MM" for months, "yyyy" for years. Where
// the range crosses into another year the dates carry the year
// ("2024-12-31 22:00", "2025-01-01") at the first tick and at the first of
// each new year.
QList<TimeTick> TimeTicks(double t0, double t1, int maxTicks, const QTimeZone& zone = QTimeZone::systemTimeZone());

struct ValueTicks {
    double first = 0;  // the first tick at or above the range's start
    double step = 1;   // 1, 2 or 5 times a power of ten
    int count = 0;     // ticks within the range
    int decimals = 0;  // that the step needs
    bool operator==(const ValueTicks& o) const {
        return first == o.first && step == o.step && count == o.count && decimals == o.decimals;
    }
};

// Round value ticks over [v0, v1], no more than `maxTicks` of them.
ValueTicks NiceValueTicks(double v0, double v1, int maxTicks);

}  // namespace processing
