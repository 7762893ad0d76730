#pragma once
// The tab "曲线": the decoded records as one line per channel over a time
// axis. It draws what its ChartModel holds and nothing else.
//
// The time axis has its ticks on round local times, the value axis on round
// numbers (chartticks.h), laid out afresh whenever a range or the plot's
// size changes. The plot takes the tab's room and grows with the window.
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
class QComboBox;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QValueAxis;

namespace processing {

class RecordChartView;

class RecordChart : public QWidget {
    Q_OBJECT
public:
    RecordChart(const settings::Context& ctx, ChartModel* model, QWidget* parent = nullptr);

    // Writes the chart as it is shown, laid out at the size chosen beside
    // "保存图片…" (1600 × 900 unless changed): SVG for a name ending in
    // ".svg", else PNG. False, with the reason, when the file could not be
    // written.
    bool saveImage(const QString& path, QString* why = nullptr);
    // The size of the picture "保存图片…" writes.
    QSize imageSize() const;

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
    // The ticks of both axes for the ranges and the plot as they are.
    void layoutTicks();

    settings::Context ctx_;
    ChartModel* model_;
    RecordChartView* view_ = nullptr;
    QValueAxis* timeAxis_ = nullptr;  // milliseconds since the epoch; its ticks are drawn here
    QValueAxis* valueAxis_ = nullptr;
    QList<QGraphicsSimpleTextItem*> timeLabels_;
    QList<QGraphicsLineItem*> timeGrid_;
    QComboBox* size_ = nullptr;
    QLabel* point_ = nullptr;
    QGraphicsEllipseItem* marker_ = nullptr;
    bool stale_ = false;

    friend class RecordChartView;
};

}  // namespace processing
