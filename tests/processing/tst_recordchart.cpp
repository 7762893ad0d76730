// The tab 曲线 of the main window: what it draws after "处理数据", zoom, pan
// and reset, the hover note, and the saved picture.
#include "bigtextbox.h"
#include "openpyxlreader.h"
#include "processingcontroller.h"
#include "recordchart.h"
#include "testsupport.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QRegularExpression>
#include <QValueAxis>
#include <cmath>
#include <QGraphicsSimpleTextItem>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTest>

using namespace processing;

namespace {

QString Rec(const char* bytes) { return QStringLiteral(" 5B 5D ") + QString::fromLatin1(bytes); }

// A day of hourly records of soil moisture; the one at 12:00 has no value.
QString Day() {
    QString t;
    for (int h = 0; h < 24; ++h) {
        const QByteArray value = h == 12 ? "0D0D 00" : QByteArray::number(0x10 + h, 16).toUpper().prepend("00 ");
        t += Rec(qPrintable(QStringLiteral("19 03 07 %1 00 00 ").arg(h, 2, 10, QLatin1Char('0')) + QString::fromLatin1(value)));
    }
    return t;
}

qint64 Ms(int h, int m = 0) { return QDateTime(QDate(2019, 3, 7), QTime(h, m)).toMSecsSinceEpoch(); }

struct ChartWindow {
    ChartWindow() {
        w.load();  // the point types of ModSet.set
        w.w->resize(1000, 800);
        w.w->show();
        page = w.ctl<RecordChart>(QStringLiteral("RecordChart"));
        controller = w.w->findChild<ProcessingController*>();
    }
    void process(const QString& text) {
        w.ctl<records::BigTextBox>(QStringLiteral("txtReceive"))->setText(text);
        w.ctl<QLineEdit>(QStringLiteral("txtRecord"))->setText(QStringLiteral("0"));
        w.click(QStringLiteral("Command3"));
        QTRY_VERIFY(!controller->chartPending());
        w.ctl<QTabWidget>(QStringLiteral("SSTab2"))->setCurrentWidget(page);
        QCoreApplication::processEvents();
    }
    QChartView* view() const { return w.ctl<QChartView>(QStringLiteral("chartRecords")); }
    // The view position of a chart value.
    QPoint at(qint64 ms, double value) const {
        const QRectF plot = page->chart()->plotArea();
        const QPointF t = page->timeRange(), v = page->valueRange();
        const QPointF p(plot.left() + (double(ms) - t.x()) / (t.y() - t.x()) * plot.width(),
                        plot.top() + (v.y() - value) / (v.y() - v.x()) * plot.height());
        return view()->mapFromScene(page->chart()->mapToScene(p));
    }

    testsupport::Window w{QStringLiteral("4,9600"), QStringLiteral("3,2,1")};
    RecordChart* page = nullptr;
    ProcessingController* controller = nullptr;
};

}  // namespace

class TstRecordChart : public QObject {
    Q_OBJECT
private slots:
    void tabBesideTheOthers();
    void drawsTheRun();
    void zoomPanReset();
    void hover();
    void plotHasTheRoom();
    void ticksOnRoundTimesAndValues();
    void saveImage_data();
    void saveImage();
    void saveRefused();
};

void TstRecordChart::tabBesideTheOthers() {
    ChartWindow c;
    auto* tabs = c.w.ctl<QTabWidget>(QStringLiteral("SSTab2"));
    QVERIFY(tabs && c.page);
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i) names << tabs->tabText(i);
    QCOMPARE(names, (QStringList{u"数据显示"_qs, u"数据源"_qs, u"曲线"_qs}));
    QCOMPARE(tabs->indexOf(c.page), 2);
    QCOMPARE(tabs->currentIndex(), 1);  // the data source stays in front at start
    const auto csv = c.w.w->findChildren<QPushButton*>(QStringLiteral("cmdExportCsv"));
    QCOMPARE(csv.size(), 1);
    QCOMPARE(csv[0]->text(), u"导出CSV"_qs);
    // Beside the workbook's button, on the page of the rows.
    QCOMPARE(csv[0]->parentWidget(), c.w.ctl<QPushButton>(QStringLiteral("cmdDoWithData"))->parentWidget());
}

void TstRecordChart::drawsTheRun() {
    ChartWindow c;
    QVERIFY(c.page->chart()->series().isEmpty());
    c.process(Day());
    const QList<QAbstractSeries*> series = c.page->chart()->series();
    // 0:00..11:00 and 13:00..23:00: two pieces of one line, one legend entry.
    QCOMPARE(series.size(), 2);
    int points = 0, shown = 0;
    for (QAbstractSeries* s : series) {
        auto* line = qobject_cast<QLineSeries*>(s);
        QVERIFY(line);
        QCOMPARE(line->name(), u"土壤水分 (%)"_qs);
        points += int(line->count());
        for (QLegendMarker* m : c.page->chart()->legend()->markers(s)) shown += m->isVisible();
    }
    QCOMPARE(points, 23);
    QCOMPARE(shown, 1);
    auto* first = static_cast<QLineSeries*>(series[0]);
    QCOMPARE(qint64(first->at(0).x()), Ms(0));
    QCOMPARE(first->at(0).y(), 0.16);
    QCOMPARE(qint64(static_cast<QLineSeries*>(series[1])->at(0).x()), Ms(13));
    QCOMPARE(c.page->timeRange(), QPointF(Ms(0), Ms(23)));
    QVERIFY(c.page->valueRange().x() < 0.16 && c.page->valueRange().y() > 0.39);

    // A lone point between two gaps is drawn as a dot.
    c.process(Rec("19 03 07 10 00 00 0D0D 00") + Rec("19 03 07 11 00 00 00 05") + Rec("19 03 07 12 00 00 0D0D 00"));
    QCOMPARE(c.page->chart()->series().size(), 1);
    auto* dot = qobject_cast<QScatterSeries*>(c.page->chart()->series()[0]);
    QVERIFY(dot);
    QCOMPARE(dot->count(), 1);
}

void TstRecordChart::zoomPanReset() {
    ChartWindow c;
    c.process(Day());
    const QPointF all = c.page->timeRange();

    // The wheel narrows the time axis around the pointer, and leaves the values.
    const QPointF values = c.page->valueRange();
    const QPoint noon = c.at(Ms(12), values.x() + (values.y() - values.x()) / 2);
    QWheelEvent in(noon, c.view()->mapToGlobal(noon), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.view()->viewport(), &in);
    const QPointF zoomed = c.page->timeRange();
    QVERIFY(zoomed.y() - zoomed.x() < (all.y() - all.x()) * 0.7);
    QVERIFY(zoomed.x() < Ms(12) && zoomed.y() > Ms(12));
    QCOMPARE(c.page->valueRange(), values);

    // A rubber band from 06:00 to 08:00 shows about those two hours.
    QTest::mousePress(c.view()->viewport(), Qt::LeftButton, {}, c.at(Ms(6), values.y() - 0.01));
    QTest::mouseMove(c.view()->viewport(), c.at(Ms(7), values.x() + 0.1));
    QTest::mouseMove(c.view()->viewport(), c.at(Ms(8), values.x() + 0.01));
    QTest::mouseRelease(c.view()->viewport(), Qt::LeftButton, {}, c.at(Ms(8), values.x() + 0.01));
    const QPointF band = c.page->timeRange();
    QVERIFY2(qAbs(band.x() - Ms(6)) < 600000 && qAbs(band.y() - Ms(8)) < 600000,
             qPrintable(QStringLiteral("%1 .. %2").arg(band.x() - Ms(6)).arg(band.y() - Ms(8))));

    // Dragging with the right button moves the time axis the other way.
    const QPoint from = c.at(Ms(7), values.x() + 0.1);
    QTest::mousePress(c.view()->viewport(), Qt::RightButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, from + QPoint(100, 0), c.view()->viewport()->mapToGlobal(from + QPoint(100, 0)),
                     Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(c.view()->viewport(), &move);
    QTest::mouseRelease(c.view()->viewport(), Qt::RightButton, {}, from + QPoint(100, 0));
    const QPointF panned = c.page->timeRange();
    QVERIFY(panned.x() < band.x());
    QVERIFY(qAbs((panned.y() - panned.x()) - (band.y() - band.x())) < 5);  // the axis keeps whole milliseconds

    c.w.click(QStringLiteral("cmdChartReset"));
    QCOMPARE(c.page->timeRange(), all);
    QCOMPARE(c.page->valueRange(), values);
}

void TstRecordChart::hover() {
    ChartWindow c;
    c.process(Day());
    auto* note = c.w.ctl<QLabel>(QStringLiteral("lblChartPoint"));
    QVERIFY(!note->text().contains(u"2019"));  // no record named before the pointer comes
    // A little off the record of 05:00 (value 0x15 = 0.21).
    QTest::mouseMove(c.view()->viewport(), c.at(Ms(5, 6), 0.215));
    QCOMPARE(note->text(), u"2019-03-07 05:00:00  土壤水分 (%)  0.21"_qs);
    // Near the gap at 12:00 the nearest record is one beside it.
    c.page->hoverAt(c.at(Ms(12, 20), 0.28));
    QCOMPARE(note->text(), u"2019-03-07 13:00:00  土壤水分 (%)  0.29"_qs);
}

void TstRecordChart::saveImage_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("chosen");  // the size beside the button; empty: as it opens
    QTest::addColumn<QSize>("size");      // of the picture; empty: the view's
    QTest::newRow("png") << u"curve.png"_qs << u"curve.png"_qs << QString() << QSize(1600, 900);
    QTest::newRow("svg") << u"curve.svg"_qs << u"curve.svg"_qs << QString() << QSize(1600, 900);
    QTest::newRow("no suffix: png") << u"curve"_qs << u"curve.png"_qs << QString() << QSize(1600, 900);
    QTest::newRow("png, 1280 × 720") << u"curve.png"_qs << u"curve.png"_qs << u"1280 × 720"_qs << QSize(1280, 720);
    QTest::newRow("svg, 1920 × 1080") << u"curve.svg"_qs << u"curve.svg"_qs << u"1920 × 1080"_qs << QSize(1920, 1080);
    QTest::newRow("png, as on screen") << u"curve.png"_qs << u"curve.png"_qs << u"同屏幕上"_qs << QSize();
}

void TstRecordChart::saveImage() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, chosen);
    QFETCH(QSize, size);
    ChartWindow c;
    c.process(Day());
    c.w.clock = [] { return QDateTime(QDate(2019, 3, 7), QTime(14, 5)); };
    auto* sizes = c.w.ctl<QComboBox>(QStringLiteral("cboChartSize"));
    QVERIFY(sizes);
    QCOMPARE(sizes->currentText(), u"1600 × 900"_qs);
    if (!chosen.isEmpty()) sizes->setCurrentIndex(sizes->findText(chosen));
    if (size.isEmpty()) size = c.view()->size();
    QString suggested;
    const QString dir = c.w.dir.path();
    c.page->choosePath = [&](const QString& s) {
        suggested = s;
        return QDir(dir).filePath(typed);
    };
    const QRectF plot = c.page->chart()->plotArea();
    c.w.click(QStringLiteral("cmdSaveChart"));

    QCOMPARE(suggested, QDir(dir).filePath(u"data/3-7-14-5.png"_qs));
    const QString path = QDir(dir).filePath(written);
    QCOMPARE(c.w.messenger.texts(), QStringList{u"图片已保存，文件所在位置为"_qs + QDir::toNativeSeparators(path)});
    // The window shows the chart at its own size again (the value labels
    // may take a few pixels more or less).
    QCOMPARE(c.page->chart()->size(), QSizeF(c.view()->size()));
    const QRectF after = c.page->chart()->plotArea();
    QCOMPARE(after.top(), plot.top());
    QCOMPARE(after.bottom(), plot.bottom());
    QCOMPARE(after.right(), plot.right());
    QVERIFY2(qAbs(after.left() - plot.left()) < 12, qPrintable(QString::number(after.left() - plot.left())));

    if (written.endsWith(u".png")) {
        QImage image;
        QVERIFY(image.load(path, "PNG"));
        QCOMPARE(image.size(), size);
        // Not a blank picture: the line and the axes are on it.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        QVERIFY(colours.size() > 3);
    } else {
        // An independent reader: Python's XML parser finds an svg drawing
        // of the size with paths in it, laid out at that size: more hours
        // named under the plot than the view has room for.
        const QByteArray out = openpyxlreader::Run(QStringLiteral(
            "import re, sys, xml.etree.ElementTree as ET\nr = ET.parse(sys.argv[1]).getroot()\n"
            "texts = [''.join(e.itertext()).strip() for e in r.iter() if e.tag.endswith('text')]\n"
            "print(r.tag.split('}')[-1], r.get('viewBox'), "
            "len([e for e in r.iter() if e.tag.endswith('path') or e.tag.endswith('polyline')]) > 0, "
            "len([t for t in texts if re.fullmatch(r'(03-07 )?\\d\\d:00', t)]))"),
            {path});
        int onScreen = 0;
        for (QGraphicsItem* item : c.page->chart()->childItems())
            if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item); t && t->isVisible() && t->text().endsWith(u":00"))
                ++onScreen;
        const QList<QByteArray> fields = out.trimmed().split(' ');
        QCOMPARE(fields.size(), 7);
        QCOMPARE(fields.mid(0, 5).join(' '), QStringLiteral("svg 0 0 %1 %2").arg(size.width()).arg(size.height()).toUtf8());
        QCOMPARE(fields[5], QByteArray("True"));
        QVERIFY2(fields[6].toInt() > onScreen && onScreen >= 2, out.constData());
    }
}

// At the window's own size the plot has the tab's room: all of the view's
// height but the line of time labels under it and thin margins; and it
// grows with the window.
void TstRecordChart::plotHasTheRoom() {
    ChartWindow c;
    c.process(Day());
    c.w.w->resize(710, 750);
    QCoreApplication::processEvents();
    const int line = QFontMetrics(c.page->chart()->axes(Qt::Vertical).first()->labelsFont()).height();
    const QRectF plot = c.page->chart()->plotArea();
    QVERIFY2(plot.height() >= c.view()->height() - 3 * line,
             qPrintable(QStringLiteral("plot %1 of %2").arg(plot.height()).arg(c.view()->height())));
    // The legend stands inside the plot, where it hides none of the records
    // (a day of rising values: not in the top right corner).
    const QRectF legend = c.page->chart()->legend()->geometry();
    QVERIFY2(plot.contains(legend), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(legend.x()).arg(legend.y()).arg(legend.width()).arg(legend.height())));
    for (int h = 0; h < 24; ++h) {
        if (h == 12) continue;  // no value
        const QPointF p = c.page->chart()->mapFromScene(c.view()->mapToScene(c.at(Ms(h), 0.16 + 0.01 * h)));
        QVERIFY2(!legend.contains(p), qPrintable(QStringLiteral("%1:00").arg(h)));
    }
    c.w.w->resize(710, 950);
    QCoreApplication::processEvents();
    QVERIFY2(c.page->chart()->plotArea().height() >= plot.height() + 180,
             qPrintable(QStringLiteral("%1 -> %2").arg(plot.height()).arg(c.page->chart()->plotArea().height())));
}

// The time labels name round hours and stand where those hours are; the
// value ticks are round numbers, after a zoom too.
void TstRecordChart::ticksOnRoundTimesAndValues() {
    ChartWindow c;
    c.process(Day());
    auto labels = [&] {
        QList<QGraphicsSimpleTextItem*> out;
        for (QGraphicsItem* item : c.page->chart()->childItems())
            if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item); t && t->isVisible()) out << t;
        return out;
    };
    auto checkTimes = [&](int* count) {
        *count = 0;
        const QRegularExpression hhmm(QStringLiteral("^(03-07 )?(\\d\\d):(\\d\\d)$"));
        for (QGraphicsSimpleTextItem* t : labels()) {
            const auto m = hhmm.match(t->text());
            QVERIFY2(m.hasMatch(), qPrintable(t->text()));
            const int h = m.captured(2).toInt(), min = m.captured(3).toInt();
            QVERIFY2(min % 5 == 0, qPrintable(t->text()));
            const double centre = c.page->chart()->mapToScene(t->pos() + t->boundingRect().center()).x();
            const double x = c.view()->mapToScene(c.at(Ms(h, min), 0.2)).x();
            QVERIFY2(qAbs(centre - x) <= 1.5, qPrintable(QStringLiteral("%1 at %2, not %3").arg(t->text()).arg(centre).arg(x)));
            ++*count;
        }
    };
    auto* values = qobject_cast<QValueAxis*>(c.page->chart()->axes(Qt::Vertical).first());
    QVERIFY(values);
    auto checkValues = [&] {
        QCOMPARE(values->tickType(), QValueAxis::TicksDynamic);
        const double step = values->tickInterval();
        const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double mantissa = step / power;
        QVERIFY2(qFuzzyCompare(mantissa, 1.0) || qFuzzyCompare(mantissa, 2.0) || qFuzzyCompare(mantissa, 5.0),
                 qPrintable(QString::number(step)));
        const double k = values->tickAnchor() / step;
        QVERIFY2(qAbs(k - std::round(k)) < 1e-6, qPrintable(QString::number(values->tickAnchor())));
    };
    int shown = 0;
    checkTimes(&shown);
    QVERIFY(shown >= 3);
    checkValues();

    // The wheel over 05:00, then Shift and the wheel for the values.
    const QPoint five = c.at(Ms(5), 0.25);
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        QWheelEvent in(five, c.view()->mapToGlobal(five), {}, QPoint(0, 360), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(c.view()->viewport(), &in);
    }
    checkTimes(&shown);
    QVERIFY(shown >= 2);
    checkValues();
    QVERIFY(values->max() - values->min() < 0.2);
}

void TstRecordChart::saveRefused() {
    ChartWindow c;
    c.process(Day());
    const QString dir = c.w.dir.path();
    QVERIFY(QDir(dir).mkdir(QStringLiteral("taken.png")));
    c.page->choosePath = [&](const QString&) { return QDir(dir).filePath(u"taken.png"_qs); };
    c.w.click(QStringLiteral("cmdSaveChart"));
    QCOMPARE(c.w.messenger.messages.size(), 1);
    QVERIFY(c.w.messenger.messages[0].text.startsWith(u"图片未能保存"_qs));
    QCOMPARE(c.w.messenger.messages[0].icon, modbus::Messenger::Icon::Warning);

    // Cancelled: nothing written, nothing said.
    c.page->choosePath = [](const QString&) { return QString(); };
    c.w.click(QStringLiteral("cmdSaveChart"));
    QCOMPARE(c.w.messenger.messages.size(), 1);
}

QTEST_MAIN(TstRecordChart)
#include "tst_recordchart.moc"
