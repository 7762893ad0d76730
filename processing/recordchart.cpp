/*
 * Draws the records held by a ChartModel as coloured lines over time and saves the picture as PNG
 * or SVG. A change of the model leads to rebuild, which replaces the series; on a hidden page it
 * only sets stale_, and showing the page or saving a picture then catches up. The ranges of the
 * two axes are the shared state of the view: reset, zoom and pan change them, and their signals
 * run layoutTicks, which places the time labels, grid lines, value ticks and legend. Times are
 * milliseconds since the epoch kept as doubles, and pixels map to them linearly across the plot
 * area.
 */
#include "recordchart.h"

#include "chartticks.h"
#include "exportfile.h"
#include "exportjobs.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsEllipseItem>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QShowEvent>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>

namespace processing {
namespace {

const QString kTitle = QStringLiteral("系统提示");

// One colour per channel, kept by every piece of its line.
constexpr std::array<QRgb, 8> kLineColours = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e,
                                              0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};

// Under the chart until the pointer names a record there.
const QString kHint = QStringLiteral("左键框选放大，滚轮缩放时间（Shift 缩放数值），右键拖动平移，Home 复位");

constexpr double kWheelStep = 0.8;  // the shown range per wheel notch in
constexpr int kKeyPanPixels = 40;

// The sizes "保存图片…" offers, the first the default; 0 × 0: as on screen.
constexpr std::array<QSize, 6> kImageSizes = {QSize(1600, 900), QSize(1920, 1080), QSize(1280, 720),
                                              QSize(1024, 576), QSize(800, 450), QSize(0, 0)};

// Room between two labels of the time axis.
constexpr int kTimeLabelGap = 24;

}  // namespace

// The view: the rubber band of QChartView for the left button, the rest
// (wheel, pan, hover, keys) handed to the chart page.
class RecordChartView final : public QChartView {
public:
    // QChartView takes ownership of the chart. Mouse tracking is needed for hoverAt, since without
    // it no move events arrive while no button is held, and the strong focus policy lets the view
    // take keys after a click or Tab.
    RecordChartView(QChart* chart, RecordChart* page) : QChartView(chart), page_(page) {
        setRubberBand(QChartView::RectangleRubberBand);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setRenderHint(QPainter::Antialiasing, false);
    }

protected:
    void wheelEvent(QWheelEvent* e) override {
        // Qt reports 120 for one notch of a usual wheel. The division is a whole-number one, so a
        // delta below 120 counts as no notch and leaves the range as it is.
        const int notches = e->angleDelta().y() / 120;
        if (notches == 0) return;
        double factor = 1;
        // The factor compounds per notch: two notches up give 0.8 × 0.8 = 0.64 of the shown range,
        // two down give 1.25 × 1.25 = 1.5625 of it.
        for (int i = 0; i < std::abs(notches); ++i) factor *= notches > 0 ? kWheelStep : 1 / kWheelStep;
        if (e->modifiers() & Qt::ShiftModifier) page_->zoomValue(factor, e->position());
        else page_->zoomTime(factor, e->position());
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        // These buttons pan and are kept from QChartView, here and on release: with a rubber band
        // set, the base class answers a released right button by zooming out.
        if (e->button() == Qt::RightButton || e->button() == Qt::MiddleButton) {
            panFrom_ = e->position();
            panning_ = true;
            e->accept();
            return;
        }
        QChartView::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (panning_) {
            const QPointF d = e->position() - panFrom_;
            // The start point moves along with the pointer, so each event scrolls by its own small
            // step and not by the whole distance since the press.
            panFrom_ = e->position();
            // scroll moves the shown window, not the picture, and counts upwards as positive. A
            // drag of 10 pixels to the right therefore scrolls by -10, which brings in earlier
            // times and keeps the curve under the pointer.
            chart()->scroll(-d.x(), d.y());
            e->accept();
            return;
        }
        QChartView::mouseMoveEvent(e);
        // No hover while a button is held, so the tooltip and marker do not follow the pointer
        // through a rubber band selection.
        if (e->buttons() == Qt::NoButton) page_->hoverAt(e->position());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton || e->button() == Qt::MiddleButton) {
            panning_ = false;
            e->accept();
            return;
        }
        QChartView::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Arrow keys move the shown window in their own direction; plus and minus zoom the time
        // about the middle of the plot, as no pointer position applies. Other keys return early
        // through the base class, which decides whether they are accepted.
        switch (e->key()) {
        case Qt::Key_Left: chart()->scroll(-kKeyPanPixels, 0); break;
        case Qt::Key_Right: chart()->scroll(kKeyPanPixels, 0); break;
        case Qt::Key_Up: chart()->scroll(0, kKeyPanPixels); break;
        case Qt::Key_Down: chart()->scroll(0, -kKeyPanPixels); break;
        case Qt::Key_Plus: page_->zoomTime(kWheelStep, chart()->plotArea().center()); break;
        case Qt::Key_Minus: page_->zoomTime(1 / kWheelStep, chart()->plotArea().center()); break;
        case Qt::Key_Home: page_->resetView(); break;
        default: QChartView::keyPressEvent(e); return;
        }
        e->accept();
    }

private:
    RecordChart* page_;
    QPointF panFrom_;
    bool panning_ = false;
};

// Builds the chart, its view and the row of buttons, then connects the signals. The model is kept
// as a bare pointer and read again on redraws, hovers and layouts, so it has to stay alive while
// the page is in use.
RecordChart::RecordChart(const settings::Context& ctx, ChartModel* model, QWidget* parent)
    : QWidget(parent), ctx_(ctx), model_(model) {
    setObjectName(QStringLiteral("RecordChart"));
    auto* chart = new QChart;
    // The legend stands inside the plot (layoutTicks picks the corner), over
    // a pale background, and takes no height from it.
    chart->legend()->setAlignment(Qt::AlignTop);
    // The chart's own layout leaves a detached legend alone, so the geometry that layoutTicks
    // gives it stays. Attached, it would be placed by the chart again.
    chart->legend()->detachFromChart();
    chart->legend()->setBackgroundVisible(true);
    chart->legend()->setBrush(QColor(255, 255, 255, 210));
    chart->legend()->setPen(QPen(QColor(0xc0c0c0)));
    // The plot takes the room: no rounded frame, thin margins, the bottom
    // one for the time labels this page draws.
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    timeAxis_ = new QValueAxis;
    // QValueAxis can only write plain numbers, which would show times as raw milliseconds. Its
    // labels and grid are switched off here, and layoutTicks draws both at round times.
    timeAxis_->setLabelsVisible(false);
    timeAxis_->setGridLineVisible(false);
    timeAxis_->setTickCount(2);
    valueAxis_ = new QValueAxis;
    // Dynamic ticks stand at an anchor plus multiples of an interval, both set in layoutTicks, so
    // they fall on round values instead of dividing the range evenly.
    valueAxis_->setTickType(QValueAxis::TicksDynamic);
    valueAxis_->setLabelFormat(QStringLiteral("%.2f"));  // the values are hundredths
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(valueAxis_, Qt::AlignLeft);
    const int labelHeight = QFontMetrics(valueAxis_->labelsFont()).height();
    // The bottom margin holds the hand-drawn time labels: they start 4 pixels below the plot and
    // are one line high, which leaves 2 pixels spare.
    chart->setMargins(QMargins(4, 4, 12, labelHeight + 6));
    // The ellipse is centred on its own origin, so setPos in hoverAt puts its middle on the point.
    // As a child of the chart it shares the coordinates of plotArea, and its high z value keeps it
    // above the lines.
    marker_ = new QGraphicsEllipseItem(-4, -4, 8, 8, chart);
    marker_->setPen(QPen(Qt::black, 1.5));
    marker_->setZValue(1000);
    marker_->hide();

    view_ = new RecordChartView(chart, this);
    view_->setObjectName(QStringLiteral("chartRecords"));
    view_->setAccessibleName(QStringLiteral("记录曲线"));

    point_ = new QLabel;
    // Long texts are cut, never widen the window.
    point_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    point_->setObjectName(QStringLiteral("lblChartPoint"));
    point_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* reset = new QPushButton(QStringLiteral("复位"));
    reset->setObjectName(QStringLiteral("cmdChartReset"));
    reset->setToolTip(QStringLiteral("显示全部记录（Home）"));
    auto* save = new QPushButton(QStringLiteral("保存图片…"));
    save->setObjectName(QStringLiteral("cmdSaveChart"));
    save->setToolTip(QStringLiteral("把曲线存为 PNG 或 SVG 图片"));
    size_ = new QComboBox;
    size_->setObjectName(QStringLiteral("cboChartSize"));
    size_->setAccessibleName(QStringLiteral("图片大小"));
    size_->setToolTip(QStringLiteral("“保存图片…”写出的图片大小（像素）"));
    for (const QSize& s : kImageSizes)
        size_->addItem(s.isEmpty() ? QStringLiteral("同屏幕上") : QStringLiteral("%1 × %2").arg(s.width()).arg(s.height()), s);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(view_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(point_, 1);
    row->addWidget(reset);
    row->addWidget(size_);
    row->addWidget(save);
    v->addLayout(row);

    // A replaceable step: onSave calls whatever is stored here and takes an empty path as a
    // cancel. The dialog writes the chosen kind back into `filter`, which then decides the ending
    // of a name typed without one.
    choosePath = [this](const QString& suggested) {
        const QString png = QStringLiteral("PNG 图片 (*.png)"), svg = QStringLiteral("SVG 图片 (*.svg)");
        QString filter = png;
        QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"), suggested,
                                                    png + QStringLiteral(";;") + svg, &filter);
        // A name typed without its ending takes the one of the chosen kind.
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += filter == svg ? QStringLiteral(".svg") : QStringLiteral(".png");
        return path;
    };
    connect(reset, &QPushButton::clicked, this, &RecordChart::resetView);
    connect(save, &QPushButton::clicked, this, &RecordChart::onSave);
    connect(model_, &ChartModel::changed, this, &RecordChart::modelChanged);
    connect(chart, &QChart::plotAreaChanged, this, &RecordChart::layoutTicks);
    connect(timeAxis_, &QValueAxis::rangeChanged, this, &RecordChart::layoutTicks);
    connect(valueAxis_, &QValueAxis::rangeChanged, this, &RecordChart::layoutTicks);
    // Comes last because it uses the axes, the marker and the label, and because the range changes
    // it causes have to reach the connected layoutTicks.
    rebuild();
}

QChart* RecordChart::chart() const { return view_->chart(); }

// A range travels as a point: x is its lower end, y its upper end. valueRange does the same.
QPointF RecordChart::timeRange() const { return {timeAxis_->min(), timeAxis_->max()}; }

// The entry stored as 0 × 0 counts as empty and stands for the size of the view, at least 320 ×
// 240: a view of 300 × 500 gives a picture of 320 × 500.
QSize RecordChart::imageSize() const {
    const QSize chosen = size_->currentData().toSize();
    return chosen.isEmpty() ? view_->size().expandedTo(QSize(320, 240)) : chosen;
}

// Runs whenever the plot area or a range changes, so it places everything from the current state
// and remembers nothing about the last layout except the label and line items it reuses.
void RecordChart::layoutTicks() {
    QChart* c = chart();
    const QRectF plot = c->plotArea();
    const double t0 = timeAxis_->min(), t1 = timeAxis_->max();
    QList<TimeTick> ticks;
    if (plot.width() > 0 && t1 > t0) {
        // As many ticks as leave room between the labels: from what the
        // shortest labels allow, fewer until the widest of them fits.
        const QFontMetrics fm(timeAxis_->labelsFont());
        // With a plot 600 pixels wide and "00:00" 30 pixels wide, the search starts at 600 / (30 +
        // 24) = 11 ticks. If 6 ticks come back with a widest label of 80, each has 100 pixels but
        // needs 104, so a smaller number is tried. At 2 the search ends, whatever the width.
        for (int most = std::max(2, int(plot.width()) / (fm.horizontalAdvance(QStringLiteral("00:00")) + kTimeLabelGap));
             most >= 2; --most) {
            ticks = TimeTicks(t0, t1, most);
            int widest = 0;
            for (const TimeTick& t : ticks) widest = std::max(widest, fm.horizontalAdvance(t.label));
            if (ticks.size() < 2 || plot.width() / ticks.size() >= widest + kTimeLabelGap) break;
        }
    }
    const QPen grid = valueAxis_->gridLinePen();
    // The items form a pool that grows to the largest number of ticks so far. Surplus ones are
    // hidden below, not deleted, and the chart owns them all as their parent.
    while (timeLabels_.size() < ticks.size()) {
        auto* label = new QGraphicsSimpleTextItem(c);
        label->setFont(timeAxis_->labelsFont());
        label->setBrush(timeAxis_->labelsBrush());
        timeLabels_ << label;
        auto* line = new QGraphicsLineItem(c);
        line->setPen(grid);
        line->setZValue(-1);  // under the lines of the records
        timeGrid_ << line;
    }
    for (qsizetype i = 0; i < timeLabels_.size(); ++i) {
        const bool used = i < ticks.size();
        timeLabels_[i]->setVisible(used);
        timeGrid_[i]->setVisible(used);
        if (!used) continue;
        // The share of the time range that has passed at the tick, applied to the plot width. The
        // same linear mapping is used for the legend and the hover marker, and they must agree.
        const double x = plot.left() + (ticks[i].at - t0) / (t1 - t0) * plot.width();
        timeLabels_[i]->setText(ticks[i].label);
        const QRectF r = timeLabels_[i]->boundingRect();
        timeLabels_[i]->setPos(x - r.width() / 2, plot.bottom() + 4);
        timeGrid_[i]->setLine(x, plot.top(), x, plot.bottom());
    }

    if (QLegend* legend = c->legend(); plot.width() > 0 && plot.height() > 0) {
        const QSizeF want = legend->effectiveSizeHint(Qt::PreferredSize);
        // The legend gets its preferred size, but at most 80 % of the plot's width and half its
        // height, so that many channels cannot cover the whole plot.
        const QSizeF size(std::min(want.width(), plot.width() * 0.8), std::min(want.height(), plot.height() / 2));
        // In the corner of the plot that hides the fewest points shown.
        const std::array<QPointF, 4> corners = {QPointF(plot.right() - size.width() - 4, plot.top() + 4),
                                                QPointF(plot.left() + 4, plot.top() + 4),
                                                QPointF(plot.right() - size.width() - 4, plot.bottom() - size.height() - 4),
                                                QPointF(plot.left() + 4, plot.bottom() - size.height() - 4)};
        const double v0 = valueAxis_->min(), v1 = valueAxis_->max();
        // Counts the points of the model whose pixel position falls inside `r`; contains gives 0
        // or 1 for each. Points outside the shown range map outside the plot and so do not count.
        // A value range without height gives 0, since the mapping would divide by zero.
        auto hidden = [&](const QRectF& r) {
            if (!(v1 > v0)) return 0;
            int n = 0;
            for (const ChartLine& line : model_->data().lines)
                for (const auto& run : line.runs)
                    for (const QPointF& p : run)
                        n += r.contains(plot.left() + (p.x() - t0) / (t1 - t0) * plot.width(),
                                        plot.bottom() - (p.y() - v0) / (v1 - v0) * plot.height());
            return n;
        };
        QRectF best(corners[0], size);
        int fewest = hidden(best);
        // Each test walks through all points, so the search stops at the first corner that hides
        // none. Only a strictly smaller count wins; on a tie the earlier corner stays, beginning
        // with the top right.
        for (size_t i = 1; i < corners.size() && fewest > 0; ++i) {
            const QRectF r(corners[i], size);
            if (const int n = hidden(r); n < fewest) {
                fewest = n;
                best = r;
            }
        }
        legend->setGeometry(best);
    }

    const double v0 = valueAxis_->min(), v1 = valueAxis_->max();
    if (plot.height() > 0 && v1 > v0) {
        // One tick for every two and a half text heights: a plot 400 pixels high with 16 pixel
        // text gives 400 / 40 = 10, and a very low plot still asks for 2.
        const int rows = std::max(2, int(plot.height() / (QFontMetrics(valueAxis_->labelsFont()).height() * 2.5)));
        const ValueTicks v = NiceValueTicks(v0, v1, rows);
        if (v.count > 0) {
            valueAxis_->setTickAnchor(v.first);
            valueAxis_->setTickInterval(v.step);
            // The decimals become part of a printf format: 2 gives "%.2f", 0 gives "%.0f". Without
            // ticks the previous anchor, interval and format stay.
            valueAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(v.decimals));
        }
    }
}

QPointF RecordChart::valueRange() const { return {valueAxis_->min(), valueAxis_->max()}; }

// A hidden page does no drawing work; several changes while it is hidden cost a single rebuild
// when it is shown or saved.
void RecordChart::modelChanged() {
    if (isVisible()) rebuild();
    else stale_ = true;
}

void RecordChart::showEvent(QShowEvent* e) {
    if (stale_) rebuild();
    QWidget::showEvent(e);
}

// Makes all series anew from the model. The chart owns its series, so removeAllSeries also deletes
// them, while the axes stay and are attached to the new ones.
void RecordChart::rebuild() {
    stale_ = false;
    QChart* c = chart();
    c->removeAllSeries();
    marker_->hide();
    point_->setText(kHint);
    const ChartData& d = model_->data();
    // The axes first: each line is then laid out once, in its final range.
    resetView();
    for (size_t l = 0; l < d.lines.size(); ++l) {
        const ChartLine& line = d.lines[l];
        // The colours repeat after eight channels, so the ninth has that of the first. hoverAt
        // uses the same index for the marker, which keeps it in the colour of its line.
        const QColor colour(kLineColours[l % kLineColours.size()]);
        QList<QPointF> lone;
        bool named = false;
        // A series has to be in the chart before an axis can be attached to it, and its legend
        // markers exist only from then on too.
        auto attach = [&](QXYSeries* s) {
            c->addSeries(s);
            s->attachAxis(timeAxis_);
            s->attachAxis(valueAxis_);
            // One legend entry a channel, whatever the number of pieces.
            if (named)
                for (QLegendMarker* m : c->legend()->markers(s)) m->setVisible(false);
            named = true;
        };
        // Each run becomes a line of its own, so no stroke bridges the gap between two runs. Runs
        // of 5, 1 and 3 points give two line series and one scatter series with the single point;
        // only the first of the three shows in the legend.
        for (const auto& run : line.runs) {
            if (run.size() == 1) {
                lone << run.front();
                continue;
            }
            auto* s = new QLineSeries;
            s->setName(line.name);
            s->setPen(QPen(colour, 1));
            s->replace(QList<QPointF>(run.begin(), run.end()));
            attach(s);
        }
        // Points with a gap on both sides would vanish from a line.
        if (!lone.isEmpty() || !named) {
            auto* s = new QScatterSeries;
            s->setName(line.name);
            s->setColor(colour);
            s->setBorderColor(colour);
            s->setMarkerSize(5);
            s->replace(lone);
            attach(s);
        }
    }
    c->setTitle(d.empty() ? QStringLiteral("没有可画的记录：请先“处理数据”") : QString());
    valueAxis_->setTitleText(d.lines.size() == 1 ? d.lines.front().name : QStringLiteral("数值"));
}

// Shows all records with some room around them. Without records it shows the last hour up to now
// and values from 0 to 100, so the axes still have a usable range.
void RecordChart::resetView() {
    const ChartData& d = model_->data();
    double t0 = d.firstTime, t1 = d.lastTime, v0 = d.minValue, v1 = d.maxValue;
    if (d.empty()) {
        const qint64 now = ctx_.now().toMSecsSinceEpoch();
        t0 = double(now - 3600000);
        t1 = double(now);
        v0 = 0;
        v1 = 100;
    }
    // The test covers any span below a minute, not just a single moment: 30 seconds of records are
    // shown in a window of 150 seconds.
    if (t1 - t0 < 60000) {  // a single moment: a minute on either side
        t0 -= 60000;
        t1 += 60000;
    }
    // Values from 10 to 30 are shown from 9 to 31. Equal values would give a range without height,
    // so they get 1 on either side: 20 is shown from 19 to 21.
    const double margin = v1 > v0 ? (v1 - v0) * 0.05 : 1;
    timeAxis_->setRange(std::floor(t0), std::ceil(t1));
    valueAxis_->setRange(v0 - margin, v1 + margin);
    marker_->hide();
}

// Scales the shown time by `factor` and keeps the moment under the pointer in place. For 0 to
// 10000 ms with the pointer at a quarter, `at` is 2500 and a factor of 0.8 gives 500 to 8500,
// where 2500 is again at a quarter. A pointer beside the plot counts as being at its nearer edge.
void RecordChart::zoomTime(double factor, QPointF around) {
    const QRectF plot = chart()->plotArea();
    if (plot.width() <= 0) return;
    const QPointF r = timeRange();
    const double at = r.x() + (std::clamp(around.x(), plot.left(), plot.right()) - plot.left()) / plot.width() * (r.y() - r.x());
    const double t0 = at - (at - r.x()) * factor, t1 = at + (r.y() - at) * factor;
    if (t1 - t0 < 1000) return;  // a second is as close as records go
    timeAxis_->setRange(std::round(t0), std::round(t1));
}

// The same for the values, but measured from the upper end, as pixels grow downwards. For 0 to 100
// with the pointer a quarter of the way down, `at` is 75 and a factor of 0.8 gives 15 to 95.
void RecordChart::zoomValue(double factor, QPointF around) {
    const QRectF plot = chart()->plotArea();
    if (plot.height() <= 0) return;
    const QPointF r = valueRange();
    const double at = r.y() - (std::clamp(around.y(), plot.top(), plot.bottom()) - plot.top()) / plot.height() * (r.y() - r.x());
    const double v0 = at - (at - r.x()) * factor, v1 = at + (r.y() - at) * factor;
    // A range narrower than a thousandth is refused and the current one stays.
    if (v1 - v0 < 1e-3) return;
    valueAxis_->setRange(v0, v1);
}

// Marks the record nearest to the pointer and names it in the label and a tooltip. When the
// pointer leaves the plot only the marker goes; the label keeps its last text, which can be
// selected and copied.
void RecordChart::hoverAt(QPointF pos) {
    const ChartData& d = model_->data();
    QChart* c = chart();
    // The position comes in view coordinates, while plotArea and the marker use those of the
    // chart, so it goes through the scene first.
    const QPointF at = c->mapFromScene(view_->mapToScene(pos.toPoint()));
    const QRectF plot = c->plotArea();
    if (d.empty() || c->series().isEmpty() || !plot.contains(at)) {
        marker_->hide();
        return;
    }
    const QPointF t = timeRange(), v = valueRange();
    if (t.y() <= t.x() || v.y() <= v.x()) return;
    // Pixels per millisecond and per unit of value. Dividing by them turns the pointer position
    // into a time and a value; multiplying places the marker.
    const double xScale = plot.width() / (t.y() - t.x()), yScale = plot.height() / (v.y() - v.x());
    const QPointF value(t.x() + (at.x() - plot.left()) / xScale, v.y() - (at.y() - plot.top()) / yScale);
    const ChartPoint p = NearestPoint(d, value, xScale, yScale);
    if (p.line < 0) return;
    const QString text = PointText(d, p);
    point_->setText(text);
    marker_->setPos(plot.left() + (p.point.x() - t.x()) * xScale, plot.top() + (v.y() - p.point.y()) * yScale);
    marker_->setBrush(QColor(kLineColours[size_t(p.line) % kLineColours.size()]));
    // The nearest point can lie outside the shown range, where the marker would stand over the
    // axes or margins.
    marker_->setVisible(plot.contains(marker_->pos()));
    if (isVisible()) QToolTip::showText(view_->mapToGlobal(pos.toPoint()), text, view_);
}

// Renders the chart into memory first and hands the finished bytes to WriteExportFile. A path
// ending in .svg gives SVG, any other path PNG. `why` may be null here and receives the reason
// when no picture could be made.
bool RecordChart::saveImage(const QString& path, QString* why) {
    if (stale_) rebuild();
    const bool hadMarker = marker_->isVisible();
    // The marker belongs to the pointer, not to the records, so it is left out of the picture and
    // put back afterwards.
    marker_->hide();
    // The chart is laid out afresh at the picture's size, ticks and all,
    // drawn, and given back to the view.
    const QSize size = imageSize();
    QChart* c = chart();
    const QRectF shown = c->geometry();
    // The new size changes the plot area, which runs layoutTicks for the size of the picture. The
    // old geometry must be restored before any return, or the view would keep the chart at that
    // size.
    c->setGeometry(QRectF(shown.topLeft(), QSizeF(size)));
    const QRectF source(shown.topLeft(), QSizeF(size));
    auto draw = [&](QPainter& p) { c->scene()->render(&p, QRectF(QPointF(0, 0), QSizeF(size)), source); };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("记录曲线"));
        // The painter is declared after the generator and so ends first. The SVG is complete in
        // the buffer only once painting has ended, which is why the buffer is read after this
        // block.
        QPainter p(&svg);
        draw(p);
    } else {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is encoded.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            draw(p);
        }
        image.save(&buffer, "PNG");
    }
    c->setGeometry(shown);
    marker_->setVisible(hadMarker);
    if (buffer.data().isEmpty()) {
        if (why) *why = QStringLiteral("图片未能生成");
        return false;
    }
    return WriteExportFile(path, buffer.data(), why);
}

// Suggests a name in the export folder, which is made first when missing, then saves and reports
// the outcome. A cancelled dialog ends it without a message.
void RecordChart::onSave() {
    QString dataDir = QDir(ctx_.dataDir()).absoluteFilePath(kDataDirName.toString());
    if (!QFileInfo(dataDir).isDir()) CreateNewDirectory(dataDir);
    QString name = ExportFileName(ctx_.now());
    // The picture takes the time-based name of the workbook export: its four characters ".xls" are
    // cut off and ".png" is put on.
    name.chop(QStringLiteral(".xls").size());
    QString path = choosePath ? choosePath(QDir(dataDir).absoluteFilePath(name + QStringLiteral(".png"))) : QString();
    if (path.isEmpty()) return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only two formats can be written, so another ending is kept as part of the name: a.jpg
    // becomes a.jpg.png. The suffix was lowered before, so a.SVG passes unchanged.
    if (suffix != u"png" && suffix != u"svg") path += QStringLiteral(".png");
    QString why;
    const QString shown = QDir::toNativeSeparators(path);
    if (saveImage(path, &why))
        ctx_.message(QStringLiteral("图片已保存，文件所在位置为") + shown, kTitle);
    else
        ctx_.message(QStringLiteral("图片未能保存（%1）：%2").arg(why, shown), kTitle, modbus::Messenger::Icon::Warning);
}

// Puts the chart into words: the time span, then the number of points and the lowest and highest
// value of each channel. Without records it returns the title of the chart.
QString RecordChart::describe() const {
    const ChartData& d = model_->data();
    if (d.empty()) return chart()->title();
    const auto time = [](double ms) {
        return QDateTime::fromMSecsSinceEpoch(qint64(ms)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    QStringList lines;
    for (const ChartLine& line : d.lines) {
        qsizetype points = 0;
        double low = 0, high = 0;
        for (const auto& run : line.runs)
            for (const QPointF& p : run) {
                // The first point sets both bounds, so the starting 0 never counts as a value: 5,
                // 3, 8 give 3 and 8, not 0 and 8.
                low = points == 0 ? p.y() : std::min(low, p.y());
                high = points == 0 ? p.y() : std::max(high, p.y());
                ++points;
            }
        if (points == 0) lines << QStringLiteral("%1：没有数值").arg(line.name);
        else
            lines << QStringLiteral("%1：%2 个点，%3 至 %4")
                         .arg(line.name)
                         .arg(points)
                         .arg(low, 0, 'f', 2)
                         .arg(high, 0, 'f', 2);
    }
    return QStringLiteral("记录曲线，%1 至 %2。%3").arg(time(d.firstTime), time(d.lastTime), lines.join(QStringLiteral("；")));
}

}  // namespace processing
