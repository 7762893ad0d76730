#pragma once
// The tab "曲线": the decoded records as one line per channel over a time
// axis. It draws what its ChartModel holds and nothing else.
//
// Left drag: zoom into the rectangle. Wheel: zoom the time axis around the
// pointer (with Shift the value axis). Right or middle drag, or the arrow
// keys: pan. "复位" (or Home) shows everything again. The point nearest
// the pointer is named under the chart with its time and value.
#include "chartdata.h"
#include "context.h"

#include <QWidget>
#include <functional>

class QChart;
class QDateTimeAxis;
class QGraphicsEllipseItem;
class QLabel;
class QValueAxis;

namespace processing {

class RecordChartView;

class RecordChart : public QWidget {
    Q_OBJECT
public:
    RecordChart(const settings::Context& ctx, ChartModel* model, QWidget* parent = nullptr);

    // Writes the chart as it is shown: SVG for a name ending in ".svg",
    // else PNG. False, with the reason, when the file could not be written.
    bool saveImage(const QString& path, QString* why = nullptr);

    // Asks where "保存图片…" writes; empty for cancel. A file dialog unless
    // replaced (the tests do).
    std::function<QString(const QString& suggested)> choosePath;

    QChart* chart() const;
    // The shown ranges: times in milliseconds since the epoch.
    QPointF timeRange() const;
    QPointF valueRange() const;
    // The hover note for the chart position `pos` (view coordinates), as if
    // the pointer stood there.
    void hoverAt(QPointF pos);
    void resetView();
    // What the chart draws, in words, for assistive technology: the lines
    // with their number of points and their lowest and highest values, and
    // the time span; or why nothing is drawn.
    QString describe() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Series and axes anew from the model; while the tab is hidden only
    // once it is shown.
    void modelChanged();
    void rebuild();
    void onSave();
    void zoomTime(double factor, QPointF around);
    void zoomValue(double factor, QPointF around);

    settings::Context ctx_;
    ChartModel* model_;
    RecordChartView* view_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    QLabel* point_ = nullptr;
    QGraphicsEllipseItem* marker_ = nullptr;
    bool stale_ = false;

    friend class RecordChartView;
};

}  // namespace processing
