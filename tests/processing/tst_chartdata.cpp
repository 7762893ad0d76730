// What the chart draws from a decoded text: its lines, their breaks, their
// names, and the point nearest the pointer.
#include "chartdata.h"

#include <QTest>

using namespace processing;

namespace {

// The bytes 5B 5D mark the start of a record. The leading space keeps the mark apart from the last
// byte of the record before, so a test can join records with + alone.
QString Rec(const char* bytes) { return QStringLiteral(" 5B 5D ") + QString::fromLatin1(bytes); }

// The year in a stamp is given as two digits: 19 03 07 in the text is matched by 2019-03-07 here.
QDateTime At(int h, int m, int s = 0) { return QDateTime(QDate(2019, 3, 7), QTime(h, m, s)); }

// The sizes of a line's runs, "2,2" for two runs of two points.
QString RunSizes(const ChartLine& line) {
    // A line without runs gives an empty string, which differs from "0", a run that holds no
    // points. The commas show where a line breaks, so "2,2" and "4" hold as many points but are
    // not equal.
    QStringList sizes;
    for (const auto& run : line.runs) sizes << QString::number(run.size());
    return sizes.join(u',');
}

// Eight values of one record, from raw words written as hex pairs.
QString Eight(const char* stamp, const char* values) { return Rec(QByteArray(stamp) + ' ' + values); }

}  // namespace

// Qt Test calls each _data slot before the test of the same name and runs that test once per row.
// A new table needs its slot named in just that way, and QFETCH must use the column's name and
// exact type.
class TstChartData : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void nothingToDraw();
    void titles_data();
    void titles();
    void nearest_data();
    void nearest();
    void pointText();
    void modelTellsTheChart();
};

void TstChartData::lines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<double>>("types");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("runs");  // per line
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");

    // Each value is a 16-bit word, high byte first, in hundredths: 09 29 is 2345, so 23.45. FF 38
    // is 65336, which stands for 65336 - 65536 = -200, so -2.00, the lowest of the row.
    QTest::newRow("soil moisture, unbroken")
        << Rec("19 03 07 14 05 00 09 29") + Rec("19 03 07 14 06 00 00 64") + Rec("19 03 07 14 07 00 FF 38") << 1
        << QList<double>{3} << QStringList{u"土壤水分 (%)"_qs} << QStringList{u"3"_qs} << At(14, 5) << At(14, 7)
        << -2.0 << 23.45;
    // 0D0D is a high field that holds only "0D": no value, a gap.
    QTest::newRow("undecodable value breaks the line")
        << Rec("19 03 07 14 05 00 00 01") + Rec("19 03 07 14 06 00 00 02") + Rec("19 03 07 14 07 00 0D0D 03") +
               Rec("19 03 07 14 08 00 00 04") + Rec("19 03 07 14 09 00 00 05")
        << 1 << QList<double>{0} << QStringList{u"土壤温度 (℃)"_qs} << QStringList{u"2,2"_qs} << At(14, 5)
        << At(14, 9) << 0.01 << 0.05;
    // XY takes the place of the high byte. The points on either side land in separate runs of one,
    // and the bad field adds nothing to the range, which stays 0.01 to 0.03.
    QTest::newRow("a value that is no number breaks the line")
        << Rec("19 03 07 14 05 00 00 01") + Rec("19 03 07 14 06 00 XY 02") + Rec("19 03 07 14 07 00 00 03") << 1
        << QList<double>{2} << QStringList{u"环境湿度 (%RH)"_qs} << QStringList{u"1,1"_qs} << At(14, 5) << At(14, 7)
        << 0.01 << 0.03;
    // Month 13 makes the stamp invalid while its value, 00 99, would decode to 1.53. The expected
    // maximum of 0.04 shows that a value without a date is kept out of the range as well as out of
    // the runs.
    QTest::newRow("a stamp that is no date breaks the line")
        << Rec("19 03 07 14 05 00 00 01") + Rec("19 13 07 14 06 00 00 99") + Rec("19 03 07 14 07 00 00 03") +
               Rec("19 03 07 14 08 00 00 04")
        << 1 << QList<double>{3} << QStringList{u"土壤水分 (%)"_qs} << QStringList{u"1,2"_qs} << At(14, 5)
        << At(14, 8) << 0.01 << 0.04;
    // Here the stamp is good but one field, 0D0A, stands where the two value bytes belong. Unlike
    // the row with 0D0D 03, this leaves the neighbours joined in one run of two.
    QTest::newRow("a record that is no record is left out, no break")
        << Rec("19 03 07 14 05 00 00 01") + Rec("19 03 07 14 06 00 0D0A") + Rec("19 03 07 14 07 00 00 03") << 1
        << QList<double>{3} << QStringList{u"土壤水分 (%)"_qs} << QStringList{u"2"_qs} << At(14, 5) << At(14, 7)
        << 0.01 << 0.03;
    QTest::newRow("type without a table entry")
        << Rec("19 03 07 14 05 00 00 01") << 1 << QList<double>{12} << QStringList{u"通道 1"_qs}
        << QStringList{u"1"_qs} << At(14, 5) << At(14, 5) << 0.01 << 0.01;
    // Channel 3 loses its value in the second record; channels 5 to 8 lose
    // theirs in the third, where the values stop at a field that is no number.
    QTest::newRow("eight channels, each broken on its own")
        << Eight("19 03 07 14 05 00", "00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08") +
               Eight("19 03 07 14 06 00", "00 11 00 12 0D0D 13 00 14 00 15 00 16 00 17 00 18") +
               Eight("19 03 07 14 07 00", "00 21 00 22 00 23 00 24 ZZ 25 00 26 00 27 00 28")
        << 8 << QList<double>{0, 4}
        << QStringList{u"土壤温度 (℃)"_qs, u"光 照 度 (LUX)"_qs, u"通道 3"_qs, u"通道 4"_qs,
                       u"通道 5"_qs,       u"通道 6"_qs,        u"通道 7"_qs, u"通道 8"_qs}
        << QStringList{u"3"_qs, u"3"_qs, u"1,1"_qs, u"3"_qs, u"2"_qs, u"2"_qs, u"2"_qs, u"2"_qs} << At(14, 5)
        << At(14, 7) << 0.01 << 0.36;
}

// Takes each row's text through decoding and titling to the chart's lines, then checks names and
// breaks before the ranges, so a failure first shows which line went wrong.
void TstChartData::lines() {
    QFETCH(QString, text);
    QFETCH(int, channels);
    QFETCH(QList<double>, types);
    QFETCH(QStringList, names);
    QFETCH(QStringList, runs);
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    QFETCH(double, min);
    QFETCH(double, max);

    // The titles are made for the same number of channels as the decoding, so names and lines pair
    // up by position.
    const ChartData d = MakeChartData(DecodeSeries(text, 0, channels), ChannelTitles(types, channels));
    QCOMPARE(int(d.lines.size()), channels);
    QStringList gotNames, gotRuns;
    for (const ChartLine& l : d.lines) {
        gotNames << l.name;
        gotRuns << RunSizes(l);
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotRuns, runs);
    QVERIFY(!d.empty());
    // Times are held as milliseconds since the epoch in floating point, which a double represents
    // exactly at this size. That is why they can be compared as whole numbers without a tolerance.
    QCOMPARE(qint64(d.firstTime), first.toMSecsSinceEpoch());
    QCOMPARE(qint64(d.lastTime), last.toMSecsSinceEpoch());
    // Values are compared in whole hundredths, the resolution of the raw words, so that a rounding
    // error in a sum such as 2345 / 100 cannot fail the test.
    QCOMPARE(qRound(d.minValue * 100), qRound(min * 100));
    QCOMPARE(qRound(d.maxValue * 100), qRound(max * 100));
    // Every point of the first line is one of its records, in time order.
    const auto& firstRun = d.lines.front().runs.front();
    QCOMPARE(qint64(firstRun.front().x()), first.toMSecsSinceEpoch());
    // The comparison is strict: two points at the same time would fail. Starting at 1 leaves a run
    // of a single point with nothing to compare.
    for (size_t i = 1; i < firstRun.size(); ++i) QVERIFY(firstRun[i].x() > firstRun[i - 1].x());
}

void TstChartData::nothingToDraw() {
    // No mark; a record without a date; a record without a value.
    for (const QString& text : {QStringLiteral(" 19 03 07 14 05 00 00 01"), Rec("19 13 07 14 05 00 00 01"),
                                Rec("19 03 07 14 05 00 0D0D 01")}) {
        // The three texts fail at different stages, yet the result must be the same: no points,
        // but one line for the one channel asked for.
        const ChartData d = MakeChartData(DecodeSeries(text, 0, 1), {u"土壤水分 (%)"_qs});
        QVERIFY2(d.empty(), qPrintable(text));
        QCOMPARE(d.lines.size(), size_t(1));  // the channel is still named
        QCOMPARE(d.lines.front().name, u"土壤水分 (%)"_qs);
    }
}

void TstChartData::titles_data() {
    QTest::addColumn<QList<double>>("types");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("titles");
    // The second type has no channel to name and is ignored; the number of titles follows the
    // channels, not the types.
    QTest::newRow("window defaults 3 and 2, one channel") << QList<double>{3, 2} << 1 << QStringList{u"土壤水分 (%)"_qs};
    QTest::newRow("two channels") << QList<double>{1, 11} << 2
                                  << QStringList{u"环境温度 (℃)"_qs, u"PM2.5 值 (ug/m3)"_qs};
    // 3.7 must not be cut down to 3, which would name the channel as soil moisture; it gets the
    // numbered name instead.
    QTest::newRow("a type that is no whole number") << QList<double>{3.7} << 1 << QStringList{u"通道 1"_qs};
    // The third channel has no type at all and falls back to its number, counted from 1.
    QTest::newRow("channels beyond the known types") << QList<double>{7, 5} << 3
                                                     << QStringList{u"酸 碱 度"_qs, u"电 压 值 (V)"_qs, u"通道 3"_qs};
}

void TstChartData::titles() {
    QFETCH(QList<double>, types);
    QFETCH(int, channels);
    QFETCH(QStringList, titles);
    QCOMPARE(ChannelTitles(types, channels), titles);
}

void TstChartData::nearest_data() {
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<double>("xScale");
    QTest::addColumn<double>("yScale");
    QTest::addColumn<int>("line");
    QTest::addColumn<QPointF>("point");
    // Line 0: (0,0) (10,5) (20,0) and, after a gap, (40,1); line 1: (10,100).
    QTest::newRow("on a point") << QPointF(10, 5) << 1.0 << 1.0 << 0 << QPointF(10, 5);
    // The point lies 4 across and 1 up from (20,0), but 6 across and 4 down from (10,5).
    QTest::newRow("between two, nearer the later") << QPointF(16, 1) << 1.0 << 1.0 << 0 << QPointF(20, 0);
    QTest::newRow("the other line") << QPointF(11, 90) << 1.0 << 1.0 << 1 << QPointF(10, 100);
    // Time squeezed to nothing on screen: the value decides.
    QTest::newRow("only the value counts") << QPointF(39, 99) << 0.0 << 1.0 << 1 << QPointF(10, 100);
    // Values squeezed: the time decides, across the gap.
    QTest::newRow("only the time counts") << QPointF(33, 100) << 1.0 << 0.0 << 0 << QPointF(40, 1);
}

void TstChartData::nearest() {
    QFETCH(QPointF, at);
    QFETCH(double, xScale);
    QFETCH(double, yScale);
    QFETCH(int, line);
    QFETCH(QPointF, point);
    ChartData d;
    d.lines.resize(2);
    d.lines[0].runs = {{{0, 0}, {10, 5}, {20, 0}}, {{40, 1}}};
    d.lines[1].runs = {{{10, 100}}};
    const ChartPoint p = NearestPoint(d, at, xScale, yScale);
    QCOMPARE(p.line, line);
    QCOMPARE(p.point, point);
    // Without any lines there is no nearest point, and a line of -1 says so; a caller must check
    // for it before using the number as an index.
    QCOMPARE(NearestPoint(ChartData{}, at, xScale, yScale).line, -1);
}

// The text joins the point's time to the second, the name of its line and the value with two
// decimals, so -2 is written as -2.00.
void TstChartData::pointText() {
    const ChartData d = MakeChartData(DecodeSeries(Rec("19 03 07 14 05 09 FF 38"), 0, 1), {u"土壤温度 (℃)"_qs});
    const ChartPoint p{0, d.lines[0].runs[0][0]};
    QCOMPARE(PointText(d, p), u"2019-03-07 14:05:09  土壤温度 (℃)  -2.00"_qs);
    // A point that was never filled in gives no text, rather than the label of the first line.
    QCOMPARE(PointText(d, ChartPoint{}), QString());
}

void TstChartData::modelTellsTheChart() {
    ChartModel model;
    int told = 0;
    // Model and test share a thread, so the signal is delivered directly and the count is up to
    // date as soon as setData returns, with no event loop running.
    connect(&model, &ChartModel::changed, this, [&] { ++told; });
    model.setData(MakeChartData(DecodeSeries(Rec("19 03 07 14 05 00 00 01"), 0, 1), {}));
    QCOMPARE(told, 1);
    QCOMPARE(model.data().lines.front().pointCount(), 1);
    // Emptying the model must be told as well, or a chart would go on showing the old lines.
    model.setData({});
    QCOMPARE(told, 2);
    QVERIFY(model.data().empty());
}

QTEST_APPLESS_MAIN(TstChartData)
#include "tst_chartdata.moc"
