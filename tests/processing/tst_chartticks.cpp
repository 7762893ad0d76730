// Where the chart's axes put their ticks, by table. Every expectation is
// worked out by hand from the step rules: the smallest round step that keeps
// to the number of ticks, each tick at a round time of the zone.
#include "chartticks.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace processing;

namespace {

// Milliseconds since the epoch, as a double because TimeTick::at is compared with it. Times of
// these years are near 1.6e12, far below 2^53, so the conversion loses nothing and the expected
// instants can be compared exactly.
double At(const QTimeZone& zone, int y, int mo, int d, int h, int mi = 0, int s = 0) {
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone).toMSecsSinceEpoch());
}
// The Berlin row uses this helper too: its instants are given in UTC and only its labels are in
// local time, so 2019-03-30 23:00 UTC stands beside "03-31 00:00".
double Utc(int y, int mo, int d, int h, int mi = 0, int s = 0) { return At(QTimeZone::utc(), y, mo, d, h, mi, s); }

}  // namespace

// Two table-driven tests, timeTicks for TimeTicks and valueTicks for NiceValueTicks. QTest calls
// the slot ending in _data first and then runs its namesake once for each row, so a column's name
// and type must agree with the QFETCH that reads it.
class TstChartTicks : public QObject {
    Q_OBJECT
private slots:
    // The lists at and labels run in parallel, one entry for each tick. The first label carries
    // the date, and a later one repeats it only where the day changes; when the range crosses into
    // another year the dated labels carry the year as well. Steps of a day or more label by date,
    // month or year alone.
    void timeTicks_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<double>("t0");
        QTest::addColumn<double>("t1");
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<QList<double>>("at");
        QTest::addColumn<QStringList>("labels");

        // 23 hours: every hour is 24 ticks, every 2 h 12; every 3 h keeps to 8.
        QList<double> at;
        // Gives 0, 3, .. 21, eight ticks. The next one, at 24:00, would lie past the range's end
        // at 23:00.
        for (int h = 0; h < 24; h += 3) at << Utc(2019, 3, 7, h);
        QTest::newRow("a day, 3 h") << QByteArray("UTC") << Utc(2019, 3, 7, 0) << Utc(2019, 3, 7, 23) << 8 << at
                                    << QStringList{"03-07 00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"};
        // The same range with room for 5 ticks: 3 h would give 8 and 4 h would give 6, so the step
        // grows to 6 h with 4 ticks.
        QTest::newRow("a day, 6 h") << QByteArray("UTC") << Utc(2019, 3, 7, 0) << Utc(2019, 3, 7, 23) << 5
                                    << QList<double>{Utc(2019, 3, 7, 0), Utc(2019, 3, 7, 6), Utc(2019, 3, 7, 12), Utc(2019, 3, 7, 18)}
                                    << QStringList{"03-07 00:00", "06:00", "12:00", "18:00"};
        at.clear();
        // The hours run past 24, so 27 is 03:00 on 8 March. Adding fixed hours is right here
        // because UTC has no clock changes. The range starts at 20:30, which makes 21:00 the first
        // whole hour inside it; a half-hour step would give 14 ticks.
        for (int h = 21; h <= 27; ++h) at << Utc(2019, 3, 7, 0) + h * 3600000.0;
        QTest::newRow("over midnight") << QByteArray("UTC") << Utc(2019, 3, 7, 20, 30) << Utc(2019, 3, 8, 3, 10) << 8 << at
                                       << QStringList{"03-07 21:00", "22:00", "23:00", "03-08 00:00", "01:00", "02:00", "03:00"};
        // Both ends of the range are ticks. In these 12 hours a 2 h step gives 7 ticks and a 3 h
        // step 5, exactly the number allowed.
        QTest::newRow("into a new year, hours")
            << QByteArray("UTC") << Utc(2024, 12, 31, 18) << Utc(2025, 1, 1, 6) << 5
            << QList<double>{Utc(2024, 12, 31, 18), Utc(2024, 12, 31, 21), Utc(2025, 1, 1, 0), Utc(2025, 1, 1, 3), Utc(2025, 1, 1, 6)}
            << QStringList{"2024-12-31 18:00", "21:00", "2025-01-01 00:00", "03:00", "06:00"};
        // The range runs from noon to noon, so the midnight of 28 December lies before it and the
        // first tick is the 29th. Midnights give 6 ticks; a 12 h step would give 13.
        QTest::newRow("into a new year, days")
            << QByteArray("UTC") << Utc(2024, 12, 28, 12) << Utc(2025, 1, 3, 12) << 8
            << QList<double>{Utc(2024, 12, 29, 0), Utc(2024, 12, 30, 0), Utc(2024, 12, 31, 0), Utc(2025, 1, 1, 0),
                             Utc(2025, 1, 2, 0), Utc(2025, 1, 3, 0)}
            << QStringList{"2024-12-29", "12-30", "12-31", "2025-01-01", "01-02", "01-03"};
        // With a step below a minute the labels show seconds, and the first tick falls exactly on
        // t0.
        QTest::newRow("seconds") << QByteArray("UTC") << Utc(2019, 3, 7, 14, 5, 0) << Utc(2019, 3, 7, 14, 5, 4) << 6
                                 << QList<double>{Utc(2019, 3, 7, 14, 5, 0), Utc(2019, 3, 7, 14, 5, 1), Utc(2019, 3, 7, 14, 5, 2),
                                                  Utc(2019, 3, 7, 14, 5, 3), Utc(2019, 3, 7, 14, 5, 4)}
                                 << QStringList{"03-07 14:05:00", "14:05:01", "14:05:02", "14:05:03", "14:05:04"};
        // 43 min 40 s: every 5 min is 9 ticks, every 10 min 4.
        QTest::newRow("minutes") << QByteArray("UTC") << Utc(2019, 3, 7, 14, 3, 20) << Utc(2019, 3, 7, 14, 47) << 6
                                 << QList<double>{Utc(2019, 3, 7, 14, 10), Utc(2019, 3, 7, 14, 20), Utc(2019, 3, 7, 14, 30),
                                                  Utc(2019, 3, 7, 14, 40)}
                                 << QStringList{"03-07 14:10", "14:20", "14:30", "14:40"};
        // Mondays: 4, 11, 18 and 25 March, 1 and 8 April 2019.
        QTest::newRow("weeks") << QByteArray("UTC") << Utc(2019, 3, 1, 0) << Utc(2019, 4, 10, 0) << 7
                               << QList<double>{Utc(2019, 3, 4, 0), Utc(2019, 3, 11, 0), Utc(2019, 3, 18, 0),
                                                Utc(2019, 3, 25, 0), Utc(2019, 4, 1, 0), Utc(2019, 4, 8, 0)}
                               << QStringList{"03-04", "03-11", "03-18", "03-25", "04-01", "04-08"};
        // Every second day from an even Julian day: 1 March 2019 is day 2458544.
        QTest::newRow("two days") << QByteArray("UTC") << Utc(2019, 3, 1, 0) << Utc(2019, 3, 9, 0) << 5
                                  << QList<double>{Utc(2019, 3, 1, 0), Utc(2019, 3, 3, 0), Utc(2019, 3, 5, 0),
                                                   Utc(2019, 3, 7, 0), Utc(2019, 3, 9, 0)}
                                  << QStringList{"03-01", "03-03", "03-05", "03-07", "03-09"};
        // Every month is 11 ticks; every other month from January 5.
        QTest::newRow("months") << QByteArray("UTC") << Utc(2019, 1, 15, 0) << Utc(2019, 12, 20, 0) << 6
                                << QList<double>{Utc(2019, 3, 1, 0), Utc(2019, 5, 1, 0), Utc(2019, 7, 1, 0),
                                                 Utc(2019, 9, 1, 0), Utc(2019, 11, 1, 0)}
                                << QStringList{"2019-03", "2019-05", "2019-07", "2019-09", "2019-11"};
        // Every year would be 9 ticks, 2016 .. 2024. Every second year is 5, on the even years,
        // although the range begins in an odd one.
        QTest::newRow("years") << QByteArray("UTC") << Utc(2015, 6, 1, 0) << Utc(2024, 6, 1, 0) << 5
                               << QList<double>{Utc(2016, 1, 1, 0), Utc(2018, 1, 1, 0), Utc(2020, 1, 1, 0),
                                                Utc(2022, 1, 1, 0), Utc(2024, 1, 1, 0)}
                               << QStringList{"2016", "2018", "2020", "2022", "2024"};
        // Clocks go forward at 02:00 on 31 March 2019 in Berlin: no tick at
        // 02:00, and the hours around it are an hour of UTC apart.
        QTest::newRow("clocks forward") << QByteArray("Europe/Berlin") << Utc(2019, 3, 30, 23) << Utc(2019, 3, 31, 4) << 8
                                        << QList<double>{Utc(2019, 3, 30, 23), Utc(2019, 3, 31, 0), Utc(2019, 3, 31, 1),
                                                         Utc(2019, 3, 31, 2), Utc(2019, 3, 31, 3), Utc(2019, 3, 31, 4)}
                                        << QStringList{"03-31 00:00", "01:00", "03:00", "04:00", "05:00", "06:00"};
    }
    void timeTicks() {
        QFETCH(QByteArray, zone);
        QFETCH(double, t0);
        QFETCH(double, t1);
        QFETCH(int, maxTicks);
        QFETCH(QList<double>, at);
        QFETCH(QStringList, labels);
        const QTimeZone z(zone);
        // A QTimeZone made from an id the system does not know is invalid. QSKIP leaves out the
        // current row only, so the UTC rows still run where the Berlin data is absent.
        if (!z.isValid()) QSKIP("time zone not installed");
        const QList<TimeTick> ticks = TimeTicks(t0, t1, maxTicks, z);
        QList<double> gotAt;
        QStringList gotLabels;
        for (const TimeTick& t : ticks) {
            gotAt << t.at;
            gotLabels << t.label;
        }
        // QCOMPARE leaves the function at the first mismatch. With the labels first, a wrong step
        // is reported as readable clock times and not as epoch numbers.
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotAt, at);
    }

    // The ticks are described by first, step and count, with the last at first + (count - 1) *
    // step; decimals is how many digits after the point the step needs: 0 for 2.0, 1 for 0.1, 3
    // for 0.001.
    void valueTicks_data() {
        QTest::addColumn<double>("v0");
        QTest::addColumn<double>("v1");
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("decimals");
        // A zoomed range: steps of 1 give 10 ticks, of 2 give 12 .. 20.
        QTest::newRow("zoomed") << 11.38 << 21.12 << 6 << 12.0 << 2.0 << 5 << 0;
        // 0.05 gives 0.15 .. 0.40, six ticks: one too many.
        QTest::newRow("hundredths") << 0.15 << 0.40 << 5 << 0.2 << 0.1 << 3 << 1;
        // The first tick is rounded up to -3, since -4 would lie below the range. From -3 to 2
        // with zero between them makes 6 ticks.
        QTest::newRow("either side of zero") << -3.7 << 2.2 << 7 << -3.0 << 1.0 << 6 << 0;
        // The range is only 0.004 wide at 1000, and its upper end is itself a tick. Rounding error
        // in the division by the step must not drop that fifth one.
        QTest::newRow("deep zoom") << 1000.0 << 1000.004 << 5 << 1000.0 << 0.001 << 5 << 3;
        // Steps of 10 would give 11 ticks; 20 gives 6 with both ends counted.
        QTest::newRow("percent") << 0.0 << 100.0 << 6 << 0.0 << 20.0 << 6 << 0;
        // Steps of 2 would give 12 ticks, 4 .. 26; steps of 5 give 5, 10, .. 25.
        QTest::newRow("fives") << 3.2 << 27.0 << 5 << 5.0 << 5.0 << 5 << 0;
    }
    void valueTicks() {
        QFETCH(double, v0);
        QFETCH(double, v1);
        QFETCH(int, maxTicks);
        QFETCH(double, first);
        QFETCH(double, step);
        QFETCH(int, count);
        QFETCH(int, decimals);
        const ValueTicks t = NiceValueTicks(v0, v1, maxTicks);
        // A computed step may differ from the literal in its last bits, so the tolerance is a
        // share of the step. In the deep zoom that is 1e-12, still wider than the gap of about
        // 1.1e-13 between neighbouring doubles at 1000. The message prints 17 digits, enough to
        // tell any two doubles apart.
        QVERIFY2(qAbs(t.first - first) < step * 1e-9, qPrintable(QString::number(t.first, 'g', 17)));
        QVERIFY2(qAbs(t.step - step) < step * 1e-9, qPrintable(QString::number(t.step, 'g', 17)));
        QCOMPARE(t.count, count);
        QCOMPARE(t.decimals, decimals);
    }
};

// The class is declared in this .cpp with Q_OBJECT, so its moc output has to be included after it.
QTEST_MAIN(TstChartTicks)
#include "tst_chartticks.moc"
