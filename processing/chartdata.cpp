/*
 * Turns decoded record rows into one line of points per channel, and finds and describes the point
 * nearest a position. MakeChartData splits each line into runs and gathers the ranges over all
 * points; the result goes to ChartModel, which announces it. A ChartPoint from NearestPoint holds
 * an index into the lines, so PointText needs the same ChartData.
 */
#include "chartdata.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>

namespace processing {

int ChartLine::pointCount() const {
    int n = 0;
    for (const auto& r : runs) n += int(r.size());
    return n;
}

bool ChartData::empty() const {
    return std::all_of(lines.begin(), lines.end(), [](const ChartLine& l) { return l.runs.empty(); });
}

ChartData MakeChartData(const RecordSeries& series, const QStringList& names) {
    ChartData d;
    const int channels = std::max(1, series.channelCount);
    d.lines.resize(size_t(channels));
    for (int c = 0; c < channels; ++c) d.lines[size_t(c)].name = names.value(c, ChannelColumnTitle(-1, c));

    // Each channel's run stays open while its records carry a value.
    std::vector<bool> open(size_t(channels), false);
    // The first point seeds all four bounds. Starting from their zero defaults, values of 20 to 25
    // would get a minimum of 0.
    bool any = false;
    for (const SeriesRow& row : series.rows) {
        const bool dated = row.time.isValid();
        const double x = dated ? double(row.time.toMSecsSinceEpoch()) : 0;
        for (int c = 0; c < channels; ++c) {
            // A row may hold fewer values than there are channels; the absent ones break the line
            // like undecoded ones.
            const auto& v = size_t(c) < row.values.size() ? row.values[size_t(c)] : std::optional<double>{};
            if (!dated || !v) {
                open[size_t(c)] = false;
                continue;
            }
            auto& runs = d.lines[size_t(c)].runs;
            if (!open[size_t(c)]) {
                // A run is opened only when a point follows at once, so no run is empty and
                // empty() need not look inside them.
                runs.emplace_back();
                open[size_t(c)] = true;
            }
            runs.back().emplace_back(x, *v);
            if (!any) {
                d.firstTime = d.lastTime = x;
                d.minValue = d.maxValue = *v;
                any = true;
            } else {
                d.firstTime = std::min(d.firstTime, x);
                d.lastTime = std::max(d.lastTime, x);
                d.minValue = std::min(d.minValue, *v);
                d.maxValue = std::max(d.maxValue, *v);
            }
        }
    }
    return d;
}

QStringList ChannelTitles(const QList<double>& typeCodes, int channelCount) {
    QStringList titles;
    for (int c = 0; c < std::max(1, channelCount); ++c) {
        const double code = typeCodes.value(c, -1);
        // The finite and size tests keep the cast to int within range; 3.7 or a missing code ends
        // up as -1.
        const bool whole = std::isfinite(code) && code == std::floor(code) && std::abs(code) < 1e6;
        titles << ChannelColumnTitle(whole ? int(code) : -1, c);
    }
    return titles;
}

ChartPoint NearestPoint(const ChartData& data, QPointF at, double xScale, double yScale) {
    ChartPoint best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t l = 0; l < data.lines.size(); ++l)
        for (const auto& run : data.lines[l].runs)
            for (const QPointF& p : run) {
                // Both differences become pixels before they are combined. Squared distances order
                // the points as real ones would, and the strict comparison keeps the earlier point
                // on a tie.
                const double dx = (p.x() - at.x()) * xScale, dy = (p.y() - at.y()) * yScale;
                const double d = dx * dx + dy * dy;
                if (d < bestDistance) {
                    bestDistance = d;
                    best = {int(l), p};
                }
            }
    return best;
}

QString PointText(const ChartData& data, const ChartPoint& p) {
    if (p.line < 0 || size_t(p.line) >= data.lines.size()) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(p.point.x()));
    // One arg() call fills all three places in a single pass, so a "%1" inside a channel name
    // stays as it is.
    return QStringLiteral("%1  %2  %3")
        .arg(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), data.lines[size_t(p.line)].name,
             QString::number(p.point.y(), 'f', 2));
}

void ChartModel::setData(ChartData d) {
    // The data is replaced before the signal, so a directly connected slot already reads the new
    // lines.
    data_ = std::move(d);
    emit changed();
}

}  // namespace processing
