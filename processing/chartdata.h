#pragma once
// What the chart of the records draws: one line per channel, broken where a
// value could not be decoded, and the model that holds it. The chart widget
// only draws what the model holds; nothing here touches a widget.
#include "recordseries.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <vector>

namespace processing {

// A channel's line: unbroken runs of points, x the record's local time in
// milliseconds since the epoch, y its value. A record without a value, or
// whose stamp is no date, ends a run; a run may hold a single point.
struct ChartLine {
    QString name;
    std::vector<std::vector<QPointF>> runs;
    int pointCount() const;
};

struct ChartData {
    std::vector<ChartLine> lines;  // one per channel, in channel order
    bool empty() const;            // no point on any line
    // Over every point of every line; meaningless while empty().
    double firstTime = 0, lastTime = 0;
    double minValue = 0, maxValue = 0;
};

// The lines of a decoded series; `names` one per channel (a missing name
// gives the title of an unknown type).
ChartData MakeChartData(const RecordSeries& series, const QStringList& names);

// The titles of `channelCount` channels, channel k of the point type
// typeCodes[k]; a channel beyond the list, or a code that is no whole
// number, has the title of an unknown type.
QStringList ChannelTitles(const QList<double>& typeCodes, int channelCount);

struct ChartPoint {
    int line = -1;  // -1: none
    QPointF point;
};

// The point nearest to `at` on screen, where one unit of time is `xScale`
// pixels and one unit of value `yScale` pixels; none for empty data.
ChartPoint NearestPoint(const ChartData& data, QPointF at, double xScale, double yScale);

// "2019-03-07 14:05:00  土壤水分 (%)  23.45" for the hover note.
QString PointText(const ChartData& data, const ChartPoint& p);

// Holds the chart's data; the controller sets it after each run, the chart
// redraws on changed().
class ChartModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const ChartData& data() const { return data_; }
    void setData(ChartData d);

signals:
    void changed();

private:
    ChartData data_;
};

}  // namespace processing
