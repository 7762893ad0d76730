// The clock, interval and parameter codecs and the calibration maths, with
// the worked numbers of the recorder's documentation as rows.
#include "calibration.h"
#include "clockcodec.h"
#include "clockdrift.h"
#include "paramcodec.h"
#include "testsupport_core.h"

#include <QTest>

using namespace device;
using testsupport::Hex;

using OptText = std::optional<QString>;
using OptInt = std::optional<int>;
// Test tables keep their cells by metatype, so the optional types are declared to Qt before a
// column can hold them. An empty OptInt in a row stands for "the codec gives no value", which
// keeps it apart from a plain 0.
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(OptInt)

class TstDeviceCodec : public QObject {
    Q_OBJECT
private slots:
    // --- clock ----------------------------------------------------------
    void clockReply_data() {
        // QTest pairs the slots by name: clockReply runs once for each row added here. QFETCH and
        // QTEST look a cell up by its column name and type, so a change to either has to be made
        // in both slots.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("boxes");  // by index 0..6; "-" = left as it was
        // After the three header bytes come minute 15, second 30, day 11, hour 09, weekday 02,
        // month 03, century 20 and year 25. The boxes run in another order: second, minute, hour,
        // weekday, day, month, year. So box 0 comes from byte 4, box 2 from byte 6 and box 4 from
        // byte 5.
        const QByteArray full = Hex("01 03 08 15 30 11 09 02 03 20 25 00 00");
        QTest::newRow("full") << full << QStringList{"30", "15", "9", "2", "11", "3", "25"};
        QTest::newRow("no crc") << full.left(11) << QStringList{"30", "15", "9", "2", "11", "3", "25"};
        // Each box depends only on its own byte. Seven bytes reach as far as the hour, so day and
        // hour are filled while weekday, month and year stay empty.
        QTest::newRow("cut after hour") << full.left(7) << QStringList{"30", "15", "9", "-", "11", "-", "-"};
        // Ten bytes end with the century at byte 9. The year box is taken from byte 10, so it
        // stays empty although half of its register has arrived.
        QTest::newRow("century only missing year") << full.left(10) << QStringList{"30", "15", "9", "2", "11", "3", "-"};
        QTest::newRow("header only") << full.left(3) << QStringList{"-", "-", "-", "-", "-", "-", "-"};
        // The boxes show a byte's hexadecimal digits without testing them as a date or time: 0A
        // becomes "A" and FF is passed on as the hour. RecorderClock, tested further down, is the
        // strict reader.
        QTest::newRow("letters upper-case, no leading zero")
            << Hex("01 03 08 0A 05 00 FF 01 12 20 99 00 00") << QStringList{"5", "A", "FF", "1", "0", "12", "99"};
    }
    void clockReply() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, boxes);
        for (int i = 0; i < kClockBoxes; ++i) {
            // "-" becomes an empty optional, so a missing byte is told apart from a byte that
            // reads as "0".
            const OptText want = boxes[i] == QLatin1String("-") ? OptText() : OptText(boxes[i]);
            QCOMPARE(ClockBoxFromReply(reply, i), want);
        }
    }

    void clockFromPc_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("boxes");
        // The weekday counts from Sunday as 1 to Saturday as 7, whereas QDate::dayOfWeek() gives
        // Monday 1 and Sunday 7. The three rows pin both ends and the step between them: Sunday 1,
        // Saturday 7, Monday 2.
        QTest::newRow("Sunday 2 March 2025 09:05:07")
            << QDateTime(QDate(2025, 3, 2), QTime(9, 5, 7)) << QStringList{"7", "5", "9", "1", "2", "3", "25"};
        QTest::newRow("Saturday")
            << QDateTime(QDate(2025, 3, 8), QTime(23, 59, 59)) << QStringList{"59", "59", "23", "7", "8", "3", "25"};
        // The year keeps its last two digits and no leading zero, so 2000 gives "0", not "00".
        QTest::newRow("Monday, year 2000")
            << QDateTime(QDate(2000, 1, 3), QTime(0, 0, 0)) << QStringList{"0", "0", "0", "2", "3", "1", "0"};
    }
    void clockFromPc() {
        QFETCH(QDateTime, now);
        QFETCH(QStringList, boxes);
        const auto texts = ClockTextsFrom(now);
        QCOMPARE(QStringList(texts.begin(), texts.end()), boxes);
    }

    void clockWriteOrder() {
        // The boxes of "当前时间" at 09:05:07 on Sunday 2 March 2025, read as hexadecimal.
        const std::array<uint8_t, kClockBoxes> bytes{0x07, 0x05, 0x09, 0x01, 0x02, 0x03, 0x25};
        // Each entry is a register number, its high byte and its low byte: 37 century and year, 36
        // weekday and month, 35 day and hour, 34 minute and second. The comparison covers the
        // order too: the highest register goes first, and the one with the seconds goes last. The
        // century 0x20 is not among the seven boxes; ClockWriteOrder adds it.
        const std::array<RegisterWrite, 4> want{{{37, 0x20, 0x25}, {36, 0x01, 0x03}, {35, 0x02, 0x09}, {34, 0x05, 0x07}}};
        QVERIFY(ClockWriteOrder(bytes) == want);
    }

    // --- recording interval -------------------------------------------------
    void interval_data() {
        QTest::addColumn<int>("raw");
        QTest::addColumn<OptInt>("shown");
        QTest::newRow("60") << 0x003C << OptInt(60);
        QTest::newRow("9999") << 0x270F << OptInt(9999);
        // The register is read as a signed 16-bit number. 0x7FFF is the largest value shown; from
        // 0x8000 on the result is empty, not negative.
        QTest::newRow("32767") << 0x7FFF << OptInt(32767);
        QTest::newRow("0x8000 does not fit") << 0x8000 << OptInt();
        QTest::newRow("0xFFFF does not fit") << 0xFFFF << OptInt();
    }
    void interval() {
        QFETCH(int, raw);
        QFETCH(OptInt, shown);
        QCOMPARE(DecodeInterval(uint16_t(raw)), shown);
    }

    // --- channel parameters ---------------------------------------------------
    void decodeParam_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("shown");
        // Registers +1 and +3 are signed in their own way: a raw value from 35000 up stands for
        // raw - 65535. Here 65534 - 65535 = -1. The offset is 65535, not the 65536 of two's
        // complement, so a cast to int16_t would be one off.
        QTest::newRow("+3 0xFFFE") << 3 << 0xFFFE << -1;
        QTest::newRow("+3 0x88B8") << 3 << 0x88B8 << -30535;
        // 0x88B7 is 34999, the last raw value taken as positive. One more, 35000, gives 35000 -
        // 65535 = -30535.
        QTest::newRow("+3 0x88B7") << 3 << 0x88B7 << 34999;
        // 65535 - 65535 = 0, so 0 has two raw forms, 0 and 0xFFFF.
        QTest::newRow("+3 0xFFFF") << 3 << 0xFFFF << 0;
        QTest::newRow("+6 13") << 6 << 13 << 13;
        QTest::newRow("+0 11620") << 0 << 0x2D64 << 11620;
        // Registers +0 and +2 are not signed: 60000 stays 60000, where +1 or +3 would show 60000 -
        // 65535 = -5535.
        QTest::newRow("+0 above 32767 shown raw") << 0 << 0xEA60 << 60000;
        QTest::newRow("+1 -1 read back signed") << 1 << 0xFFFE << -1;
        QTest::newRow("+1 -1000 from 计数参数") << 1 << 64535 << -1000;
        QTest::newRow("+1 34999 itself") << 1 << 34999 << 34999;
        QTest::newRow("+1 35000 lowest negative") << 1 << 35000 << -30535;
        QTest::newRow("+2 0x88B8 shown raw") << 2 << 0x88B8 << 35000;
    }
    void decodeParam() {
        QFETCH(int, k);
        QFETCH(int, raw);
        QFETCH(int, shown);
        QCOMPARE(DecodeParam(k, uint16_t(raw)), shown);
    }

    void encodeParam_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<OptInt>("raw");
        QTest::newRow("119.4") << 119.4 << OptInt(119);
        // A half goes to the even neighbour, so 123.5 and 122.5 round in different directions.
        // std::round would give 123 for the second.
        QTest::newRow("123.5 to even") << 123.5 << OptInt(124);
        QTest::newRow("122.5 to even") << 122.5 << OptInt(122);
        // Negative values are stored as v + 65535, the reverse of DecodeParam: -1 gives 65534,
        // which is 0xFFFE.
        QTest::newRow("-1 as v + 65535") << -1.0 << OptInt(0xFFFE);
        QTest::newRow("-30535") << -30535.0 << OptInt(35000);
        QTest::newRow("0") << 0.0 << OptInt(0);
        QTest::newRow("65535") << 65535.0 << OptInt(65535);
        QTest::newRow("-65535") << -65535.0 << OptInt(0);
        // The range is judged after rounding: 65535.5 goes to the even 65536, which no longer
        // fits, so there is no value to write.
        QTest::newRow("65535.5 rounds past 16 bits") << 65535.5 << OptInt();
        QTest::newRow("65536") << 65536.0 << OptInt();
        QTest::newRow("-65536") << -65536.0 << OptInt();
    }
    void encodeParam() {
        QFETCH(double, v);
        QFETCH(OptInt, raw);
        // The result is turned into an OptInt by hand so that it has the column's type and an
        // empty result still compares as empty.
        const auto got = EncodeParam(v);
        QCOMPARE(got ? OptInt(*got) : OptInt(), raw);
    }

    // What a signed register holds after a write is what it shows on a read.
    void signedRoundTrip() {
        // The list stays within -30535 to 34999, the range that survives the trip. 35000 would be
        // stored as 35000 and read back as -30535. Within that range EncodeParam always has a
        // value, so it can be dereferenced.
        for (int v : {-30535, -1, 0, 1, 2352, 34999}) QCOMPARE(DecodeParam(3, *EncodeParam(v)), v);
    }

    void warnings_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QStringList>("shown");
        // The texts are compared character for character, including the double spaces in the three
        // below, so a change of wording has to be made here as well.
        const QString coef = QStringLiteral("电压系数范围为1-65530，对应系数为0.001-6.553，您设置的系数不在范围内");
        const QString offset = QStringLiteral("电压系数范围为-20000-20000，  您设置的参数不在范围内");
        const QString vmin = QStringLiteral("电压系数范围为0-50000，  您设置的参数不在范围内");
        const QString vmax = QStringLiteral("电压系数范围为0-60000，  您设置的参数不在范围内");
        QTest::newRow("reset values") << QList<double>{10000, 0, 0, 5000, 0, 5000, 6} << QStringList{};
        QTest::newRow("edges inside") << QList<double>{65530, 20000, 50000, 60000, 0, 0, 0} << QStringList{};
        QTest::newRow("lower edges inside") << QList<double>{1, -20000, -5, -5, 0, 0, 0} << QStringList{};
        QTest::newRow("coefficient 0") << QList<double>{0, 0, 0, 0, 0, 0, 0} << QStringList{coef};
        QTest::newRow("coefficient 65531") << QList<double>{65531, 0, 0, 0, 0, 0, 0} << QStringList{coef};
        QTest::newRow("offset 20001") << QList<double>{100, 20001, 0, 0, 0, 0, 0} << QStringList{offset};
        QTest::newRow("offset -20001") << QList<double>{100, -20001, 0, 0, 0, 0, 0} << QStringList{offset};
        QTest::newRow("min then max") << QList<double>{100, 0, 50001, 60001, 0, 0, 0} << QStringList{vmin, vmax};
        // The warnings come in parameter order, coefficient, offset, minimum, maximum, and one
        // does not suppress the next.
        QTest::newRow("all four in order") << QList<double>{0, 30000, 50001, 60001, 0, 0, 0}
                                           << QStringList{coef, offset, vmin, vmax};
    }
    void warnings() {
        QFETCH(QList<double>, values);
        QFETCH(QStringList, shown);
        // The array starts at zero and takes the row from the front. A row may not hold more than
        // kParamCount values, as std::copy does not check the size of its target.
        std::array<double, kParamCount> v{};
        std::copy(values.begin(), values.end(), v.begin());
        QCOMPARE(ParamWarnings(v), shown);
    }

    // --- calibration ------------------------------------------------------------
    void calibrate_data() {
        QTest::addColumn<double>("displayLow");
        QTest::addColumn<double>("displayHigh");
        QTest::addColumn<double>("voltageMin");
        QTest::addColumn<double>("voltageMax");
        QTest::addColumn<bool>("divides");
        QTest::addColumn<double>("coefficient");
        QTest::addColumn<double>("offset");
        // k = (119.4 - 100) / (2352 - 352) = 0.0097, and the coefficient is 1000000 k = 9700. The
        // offset is 100 - 0.0097 x 352 = 96.5856, times 100 and rounded down: 9658.
        QTest::newRow("start-up texts") << 100.0 << 119.4 << 352.0 << 2352.0 << true << 9700.0 << 9658.0;
        // 1000000 k comes to just under 11620 in double precision.
        QTest::newRow("123.24") << 100.0 << 123.24 << 352.0 << 2352.0 << true << 11619.0 << 9590.0;
        // A falling coefficient is taken towards minus infinity as well.
        QTest::newRow("falling values") << 100.0 << 0.0 << 0.0 << 3.0 << true << -33333334.0 << 10000.0;
        // A maximum equal to or below the minimum gives no result. The two zeros only fill the
        // row; calibrate() returns before it reads them.
        QTest::newRow("equal voltages") << 100.0 << 119.4 << 352.0 << 352.0 << false << 0.0 << 0.0;
        QTest::newRow("maximum below minimum") << 100.0 << 119.4 << 2352.0 << 352.0 << false << 0.0 << 0.0;
    }
    void calibrate() {
        QFETCH(double, displayLow);
        QFETCH(double, displayHigh);
        QFETCH(double, voltageMin);
        QFETCH(double, voltageMax);
        QFETCH(bool, divides);
        const auto r = Calibrate({displayLow, displayHigh, voltageMin, voltageMax});
        QCOMPARE(bool(r), divides);
        if (!r) return;
        QTEST(r->coefficient, "coefficient");
        QTEST(r->offset, "offset");
        // -0.0 compares equal to 0.0, so the comparison above cannot see the sign.
        QVERIFY(!std::signbit(r->offset));  // never shown as "-0"
    }

    void offsetCode_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("code");
        // -19.95 is -1995.0000763 in single precision and exactly -1995 in
        // double: only the rounding through single gives -1996.
        QTest::newRow("-19.95 through single precision") << -19.95 << -1996.0;
        // The offset is multiplied by 100 and rounded down, not towards zero: -123.4 becomes -124,
        // and in the last row -0.1 becomes -1.
        QTest::newRow("-1.234 towards minus infinity") << -1.234 << -124.0;
        QTest::newRow("96.5856") << 96.5856 << 9658.0;
        QTest::newRow("-0.001") << -0.001 << -1.0;
    }
    void offsetCode() {
        QFETCH(double, offset);
        QTEST(OffsetCode(offset), "code");
    }

    // --- drift and sync -------------------------------------------------------
    void recorderClock_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QDateTime>("clock");  // invalid: no date and time
        const QDateTime march2(QDate(2025, 3, 2), QTime(9, 5, 7), Qt::UTC);
        // The weekday byte is 03 although this date is a Sunday, so the date is built without
        // holding the weekday against it. The times are marked UTC to keep daylight saving out of
        // the arithmetic.
        QTest::newRow("worked") << Hex("01 03 08 05 07 02 09 03 03 20 25 D6 94") << march2;
        QTest::newRow("minute 0x5A no BCD") << Hex("01 03 08 5A 07 02 09 03 03 20 25 00 00") << QDateTime();
        QTest::newRow("31 April") << Hex("01 03 08 05 07 31 09 03 04 20 25 00 00") << QDateTime();
        QTest::newRow("cut") << Hex("01 03 08 05 07 02 09") << QDateTime();
    }
    void recorderClock() {
        QFETCH(QByteArray, frame);
        QFETCH(QDateTime, clock);
        // An empty result becomes an invalid QDateTime, which is how the rows write "no clock".
        QCOMPARE(RecorderClock(frame).value_or(QDateTime()), clock);
    }

    void drift_data() {
        QTest::addColumn<QTime>("recorder");
        QTest::addColumn<QTime>("pc");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("words");
        // The recorder shows whole seconds: 09:05:07 stands for 07.0 to 07.999.
        QTest::newRow("in step, early in the second") << QTime(9, 5, 7) << QTime(9, 5, 7, 100) << qint64(0)
                                                      << QStringLiteral("设备时钟与电脑时钟一致");
        QTest::newRow("in step, late in the second") << QTime(9, 5, 7) << QTime(9, 5, 7, 900) << qint64(0)
                                                     << QStringLiteral("设备时钟与电脑时钟一致");
        // Half a second is added to the recorder's time before the PC's is taken away: 55.5 - 67.4
        // = -11.9, rounded to -12. A negative number means the recorder is slow.
        QTest::newRow("12 s slow") << QTime(9, 4, 55) << QTime(9, 5, 7, 400) << qint64(-12)
                                   << QStringLiteral("设备时钟比电脑慢 12 秒");
        QTest::newRow("one hour two minutes five seconds fast")
            << QTime(10, 7, 12) << QTime(9, 5, 7, 300) << qint64(3725) << QStringLiteral("设备时钟比电脑快 1 小时 2 分 5 秒");
        // Units that come to zero are left out, so 60 seconds read as one minute with no seconds
        // after it.
        QTest::newRow("one minute slow") << QTime(9, 4, 7) << QTime(9, 5, 7, 500) << qint64(-60)
                                         << QStringLiteral("设备时钟比电脑慢 1 分");
    }
    void drift() {
        QFETCH(QTime, recorder);
        QFETCH(QTime, pc);
        const QDate d(2025, 3, 2);
        const qint64 s = DriftSeconds(QDateTime(d, recorder, Qt::UTC), QDateTime(d, pc, Qt::UTC));
        QTEST(s, "seconds");
        QTEST(DriftWords(s), "words");
    }

    void daysOfDrift() { QCOMPARE(DriftWords(-(2 * 86400 + 3)), QStringLiteral("设备时钟比电脑慢 2 天 3 秒")); }

    void syncTarget_data() {
        QTest::addColumn<QTime>("pc");
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<QTime>("second");
        QTest::addColumn<qint64>("coilAt");
        QTest::newRow("mid-second") << QTime(9, 5, 7, 250) << qint64(4300) << QTime(9, 5, 12) << qint64(4750);
        // 07.700 + 4.300 is exactly 12.000, and that second is kept. SecondToWrite in
        // tst_clockset.cpp differs: there an exact hit moves on to the next second.
        QTest::newRow("lead ends on a second") << QTime(9, 5, 7, 700) << qint64(4300) << QTime(9, 5, 12) << qint64(4300);
        QTest::newRow("over midnight") << QTime(23, 59, 58, 0) << qint64(4300) << QTime(0, 0, 3) << qint64(5000);
    }
    void syncTarget() {
        QFETCH(QTime, pc);
        QFETCH(qint64, lead);
        const auto t = SyncTargetAfter(QDateTime(QDate(2025, 3, 2), pc, Qt::UTC), lead);
        // Only the time of day is compared here; the change of date over midnight is covered by
        // syncPlan.
        QTEST(t.second.time(), "second");
        QTEST(t.coilAtMs, "coilAt");
    }

    void lineTime_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("ms");
        // 8 bytes and 3.5 characters of silence, 10 bits each.
        QTest::newRow("9600") << 9600 << 12;
        // 115 bits at 38400 baud take 2.99 ms. Rounding up keeps the line time from being reckoned
        // too short.
        QTest::newRow("38400") << 38400 << 3;
    }
    void lineTime() {
        QFETCH(int, baud);
        QTEST(LineMs(8, baud), "ms");
    }

    // "同步时钟" on a clock the test gives: the PC's wall time at the start,
    // and how long the four register writes took. The lead is the writes'
    // 4 x (500 ms wait + 500 ms pause) and 300 ms to spare; coil 8 (8 bytes
    // and 3.5 characters of silence, 10 bits each) leaves its line time
    // before the written second begins.
    void syncPlan_data() {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("elapsed");  // when the writes were done, from the start
        QTest::addColumn<QDateTime>("second");
        QTest::addColumn<qint64>("coilSend");
        QTest::addColumn<qint64>("wait");
        const QDate d(2025, 3, 2);
        auto at = [&](int h, int m, int s, int ms = 0) { return QDateTime(d, QTime(h, m, s, ms), Qt::UTC); };
        // 07.250 + 4.300 = 11.550: second 12, 4750 ms away; 12 ms on the line at 9600.
        QTest::newRow("9600, writes on time") << at(9, 5, 7, 250) << 9600 << qint64(4000) << at(9, 5, 12) << qint64(4738) << qint64(738);
        // 3 ms on the line at 38400, 96 ms at 1200.
        QTest::newRow("38400") << at(9, 5, 7, 250) << 38400 << qint64(4000) << at(9, 5, 12) << qint64(4747) << qint64(747);
        // At 1200 baud 115 bits take 95.8 ms, rounded up to 96: 4750 - 96 = 4654, and 4654 - 4000
        // leaves 654 ms to wait.
        QTest::newRow("1200") << at(9, 5, 7, 250) << 1200 << qint64(4000) << at(9, 5, 12) << qint64(4654) << qint64(654);
        // 07.700 + 4.300 = 12.000 exactly: that second itself.
        QTest::newRow("lead ends on a second") << at(9, 5, 7, 700) << 9600 << qint64(4100) << at(9, 5, 12) << qint64(4288) << qint64(188);
        // A loaded machine: the writes took longer than their waits. The coil goes at once.
        QTest::newRow("writes late") << at(9, 5, 7, 250) << 9600 << qint64(4900) << at(9, 5, 12) << qint64(4738) << qint64(0);
        // The wait is coilSendMs less the elapsed time and never below zero. This row is the edge,
        // 4738 - 4738 = 0; the row above would come to -162.
        QTest::newRow("coil due now") << at(9, 5, 7, 250) << 9600 << qint64(4738) << at(9, 5, 12) << qint64(4738) << qint64(0);
        // 23:59:58.000 + 4.300 = 00:00:02.300 the next day: second 03, 5000 ms away.
        QTest::newRow("over midnight") << at(23, 59, 58) << 9600 << qint64(4000) << QDateTime(d.addDays(1), QTime(0, 0, 3), Qt::UTC)
                                       << qint64(4988) << qint64(988);
    }
    void syncPlan() {
        QFETCH(QDateTime, start);
        QFETCH(int, baud);
        QFETCH(qint64, elapsed);
        const SyncPlan plan = PlanSync(start, baud);
        QTEST(plan.second, "second");
        QTEST(plan.coilSendMs, "coilSend");
        // The plan is made once from the start time. Late writes shorten the wait but leave the
        // second alone, because it is the one being written to the registers.
        QTEST(WaitBeforeCoilMs(plan, elapsed), "wait");
    }

    // The recorder reads its clock as the read request lands, one line time
    // after it left. It shows 09:05:07; the request left at 09:05:05.995.
    void clockReadMoment_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QTime>("read");
        QTest::addColumn<qint64>("drift");
        // 12 ms: read at 06.007, 993 ms before what the recorder shows, plus half its second: 1.493 s.
        QTest::newRow("9600") << 9600 << QTime(9, 5, 6, 7) << qint64(1);
        // 3 ms: read at 05.998, 1002 ms + 500 ms: 1.502 s.
        QTest::newRow("38400") << 38400 << QTime(9, 5, 5, 998) << qint64(2);
        // 96 ms: read at 06.091.
        QTest::newRow("1200") << 1200 << QTime(9, 5, 6, 91) << qint64(1);
    }
    void clockReadMoment() {
        QFETCH(int, baud);
        const QDate d(2025, 3, 2);
        // The moment returned is the sending time plus the line time of the 8-byte request, so the
        // same reading can give a different drift at another baud rate.
        const QDateTime read = ClockReadMoment(QDateTime(d, QTime(9, 5, 5, 995), Qt::UTC), baud);
        QTEST(read.time(), "read");
        QCOMPARE(read.date(), d);
        QTEST(DriftSeconds(QDateTime(d, QTime(9, 5, 7), Qt::UTC), read), "drift");
    }
};

QTEST_GUILESS_MAIN(TstDeviceCodec)
#include "tst_devicecodec.moc"
