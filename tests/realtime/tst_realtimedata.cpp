// The real-time read without widgets: request fields, loop interval and the
// decoding of replies (DoData).
#include "crc16.h"
#include "frames.h"
#include "hextext.h"
#include "realtimedata.h"
#include "testsupport_core.h"

#include <QTest>

using testsupport::Hex;
using testsupport::WithCrc;

namespace {

}  // namespace

// Each test calls free functions of realtime on plain values, one run per row of the table its
// _data slot fills, so column names and types must match the QFETCH lines. The tests share no
// state. ParseRequest and ParseInterval give either a result or a message, while DoData gives just
// the boxes to write and leaves out those that must keep their text.
class TestRealtimeData : public QObject {
    Q_OBJECT
private slots:
    void doData_data();
    void doData();
    void request_data();
    void request();
    void interval_data();
    void interval();
};

// Values start at the fourth reply byte, two bytes each, high byte first: 09 29 is 2345, which
// divisor 100 turns into 23.45. A box absent from "shown" is one that DoData must not touch.
void TestRealtimeData::doData_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("divisors");  // valueDivisor 0..2
    QTest::addColumn<QStringList>("shown");    // "k=text" per box written

    const QList<int> d100{100, 100, 0};
    QTest::newRow("type 0: 2345 and -100") << WithCrc("02 03 04 09 29 FF 9C") << 2 << d100
                                           << QStringList{"0=23.45", "1=-01.00"};
    // By the rule for values above 40000 this would be -1, yet it has to show 00.00 and not
    // -00.01.
    QTest::newRow("65535 counts as 0") << WithCrc("02 03 04 FF FF 00 00") << 1 << d100 << QStringList{"0=00.00"};
    QTest::newRow("40000 is positive") << WithCrc("02 03 04 9C 40 00 00") << 1 << d100 << QStringList{"0=400.00"};
    // The sign changes above 40000, not at 32768 as in a signed 16-bit number: 40001 - 65536 =
    // -25535, and over 100 that is -255.35.
    QTest::newRow("40001 is negative") << WithCrc("02 03 04 9C 41 00 00") << 1 << d100 << QStringList{"0=-255.35"};
    QTest::newRow("65534 is -2") << WithCrc("02 03 04 FF FE 00 00") << 1 << d100 << QStringList{"0=-00.02"};
    QTest::newRow("small values keep two integer digits") << WithCrc("02 03 04 00 05 00 00") << 1 << d100
                                                          << QStringList{"0=00.05"};
    QTest::newRow("type 4 raw 350") << WithCrc("02 03 04 01 5E 00 00") << 1 << QList<int>{1, 0, 0}
                                    << QStringList{"0=350.00"};
    QTest::newRow("type 11 raw 87") << WithCrc("02 03 04 00 57 00 00") << 1 << QList<int>{1, 0, 0}
                                    << QStringList{"0=87.00"};
    // Divisor 1000 gives three decimals where two are shown, so these rows pin the rounding: 3.304
    // to 03.30, 3.305 to 03.31, -25.535 to -25.54.
    const QList<int> d1000{1000, 0, 0};
    QTest::newRow("type 5 raw 3300") << WithCrc("02 03 04 0C E4 00 00") << 1 << d1000 << QStringList{"0=03.30"};
    QTest::newRow("divisor 1000: 3304 rounds down") << WithCrc("02 03 04 0C E8 00 00") << 1 << d1000
                                                    << QStringList{"0=03.30"};
    QTest::newRow("divisor 1000: 3305 rounds half up") << WithCrc("02 03 04 0C E9 00 00") << 1 << d1000
                                                       << QStringList{"0=03.31"};
    QTest::newRow("divisor 1000: -25535 rounds away from zero") << WithCrc("02 03 04 9C 41 00 00") << 1 << d1000
                                                                << QStringList{"0=-25.54"};
    // -0.002 rounds to zero and must lose its sign with it.
    QTest::newRow("divisor 1000: -2 shows no sign") << WithCrc("02 03 04 FF FE 00 00") << 1 << d1000
                                                    << QStringList{"0=00.00"};
    QTest::newRow("count 1: only value 0") << WithCrc("02 03 04 09 29 FF 9C") << 1 << d100 << QStringList{"0=23.45"};
    QTest::newRow("count 0: nothing") << WithCrc("02 03 04 09 29 FF 9C") << 0 << d100 << QStringList{};
    // The reply holds a third value and its divisor is set, but doData() passes 2 as the number of
    // boxes.
    QTest::newRow("count 3: no box for value 2") << WithCrc("02 03 06 09 29 FF 9C 00 01") << 3 << QList<int>{100, 100, 100}
                                                 << QStringList{"0=23.45", "1=-01.00"};
    // A byte count of 2 announces one register; both are decoded all the same, as the count asked
    // for and the bytes present decide.
    QTest::newRow("byte count field not consulted") << WithCrc("02 03 02 09 29 FF 9C") << 2 << d100
                                                    << QStringList{"0=23.45", "1=-01.00"};
    QTest::newRow("divisor 0: that box keeps its text") << WithCrc("02 03 04 09 29 FF 9C") << 2 << QList<int>{0, 100, 0}
                                                        << QStringList{"1=-01.00"};
    QTest::newRow("no divisor at all") << WithCrc("02 03 04 09 29 FF 9C") << 2 << QList<int>{0, 0, 0} << QStringList{};
    // The CRC sits here where value 0 would be and must not be shown as a number.
    QTest::newRow("exception reply (5 bytes)") << WithCrc("02 83 02") << 2 << d100 << QStringList{};
    QTest::newRow("empty reply") << QByteArray() << 2 << d100 << QStringList{};
    // Value 1 needs bytes 5 and 6, counted from 0. Byte 6 is missing, so the half register is
    // dropped.
    QTest::newRow("6 bytes: value 0 only, nothing read past the end") << Hex("02 03 04 09 29 FF") << 2 << d100
                                                                      << QStringList{"0=23.45"};
    // Both values are complete and just the CRC is absent; DoData decodes without it.
    QTest::newRow("7 bytes: value 1 cut short") << Hex("02 03 04 09 29 FF 9C") << 2 << d100
                                                << QStringList{"0=23.45", "1=-01.00"};
    QTest::newRow("8 bytes: two of the four data bytes of value 1 missing") << Hex("02 03 08 09 29 FF 9C 12") << 3
                                                                           << QList<int>{100, 100, 100}
                                                                           << QStringList{"0=23.45", "1=-01.00"};
}

// Compares the whole list as index=text, so an extra box, a missing one or a changed order fails
// just as a wrong text does. The loop reads three divisors, so each row has to supply three, used
// or not.
void TestRealtimeData::doData() {
    QFETCH(QByteArray, reply);
    QFETCH(int, count);
    QFETCH(QList<int>, divisors);
    QFETCH(QStringList, shown);
    std::array<int16_t, 3> d{};
    for (int i = 0; i < 3; ++i) d[size_t(i)] = int16_t(divisors[i]);
    QStringList got;
    for (const auto& v : realtime::DoData(reply, count, d, 2)) got << QStringLiteral("%1=%2").arg(v.index).arg(v.text);
    QCOMPARE(got, shown);
}

// Each row fills either frame or message, and request() picks its branch by that. The start
// address goes out less one, so start 10 is sent as 00 09. The expected text ends in a space
// because RequestText puts one after the last byte too.
void TestRealtimeData::request_data() {
    QTest::addColumn<QStringList>("fields");  // station, function, start, count
    QTest::addColumn<QString>("frame");       // request text, or empty
    QTest::addColumn<QString>("message");     // or empty

    QTest::newRow("defaults after start-up") << QStringList{"2", "3", "1", "2"} << "02 03 00 00 00 02 C4 38 " << "";
    QTest::newRow("start 10") << QStringList{"2", "3", "10", "2"}
                              << "02 03 00 09 00 02 14 3A " << "";
    QTest::newRow("start 255") << QStringList{"2", "3", "255", "2"}
                               << "02 03 00 FE 00 02 A5 C8 " << "";
    QTest::newRow("fractions floored, spaces allowed") << QStringList{" 2.9 ", "3.5", "1.99", "1.2"}
                                                       << "02 03 00 00 00 01 84 39 " << "";
    QTest::newRow("any function, count 0") << QStringList{"255", "4", "1", "0"}
                                           << "FF 04 00 00 00 00 E5 D4 " << "";

    QTest::newRow("start 0") << QStringList{"2", "3", "0", "2"} << "" << "起始地址必须是 1 到 255 的整数";
    QTest::newRow("start 256") << QStringList{"2", "3", "256", "2"} << "" << "起始地址必须是 1 到 255 的整数";
    // The range is checked after flooring: 0.5 becomes 0, below the lowest start of 1.
    QTest::newRow("start 0.5") << QStringList{"2", "3", "0.5", "2"} << "" << "起始地址必须是 1 到 255 的整数";
    QTest::newRow("station 256") << QStringList{"256", "3", "1", "2"} << "" << "设备地址必须是 0 到 255 的整数";
    // Flooring goes down, not toward zero: -0.5 becomes -1 and is refused, where cutting off the
    // fraction would let it pass as 0.
    QTest::newRow("station -0.5") << QStringList{"-0.5", "3", "1", "2"} << "" << "设备地址必须是 0 到 255 的整数";
    QTest::newRow("station empty") << QStringList{"", "3", "1", "2"} << "" << "设备地址必须是 0 到 255 的整数";
    QTest::newRow("function in hexadecimal") << QStringList{"2", "0x03", "1", "2"} << "" << "功能号必须是 0 到 255 的整数";
    QTest::newRow("count letters") << QStringList{"2", "3", "1", "two"} << "" << "数据长度必须是 0 到 255 的整数";
    QTest::newRow("count 300") << QStringList{"2", "3", "1", "300"} << "" << "数据长度必须是 0 到 255 的整数";
}

// The kind of result is checked before std::get, which would throw on the wrong one; a failed
// QVERIFY leaves the test first. An accepted request goes on through BuildRequest, so parsing and
// the bytes sent are tested together.
void TestRealtimeData::request() {
    QFETCH(QStringList, fields);
    QFETCH(QString, frame);
    QFETCH(QString, message);
    const auto r = realtime::ParseRequest({fields[0], fields[1], fields[2], fields[3]});
    if (message.isEmpty()) {
        QVERIFY(std::holds_alternative<realtime::Request>(r));
        QCOMPARE(modbus::RequestText(realtime::BuildRequest(std::get<realtime::Request>(r))), frame);
    } else {
        QVERIFY(std::holds_alternative<QString>(r));
        QCOMPARE(std::get<QString>(r), message);
    }
}

// 0 can mark a refusal because it lies outside the permitted 1 to 65535. Unlike the request
// fields, the interval is rounded, not floored, before the range check: 0.6 becomes 1 and passes,
// 65535.6 becomes 65536 and fails.
void TestRealtimeData::interval_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");  // 0 = refused
    QTest::newRow("1000") << "1000" << 1000;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("65535") << "65535" << 65535;
    QTest::newRow("0.6 to nearest") << "0.6" << 1;
    QTest::newRow("2.5 to even") << "2.5" << 2;
    QTest::newRow("65535.4") << "65535.4" << 65535;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("0.4") << "0.4" << 0;
    QTest::newRow("65535.6") << "65535.6" << 0;
    QTest::newRow("-100") << "-100" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("1s") << "1s" << 0;
}

// Out of range, empty or not a number: each refusal must give the same message.
void TestRealtimeData::interval() {
    QFETCH(QString, text);
    QFETCH(int, ms);
    const auto r = realtime::ParseInterval(text);
    if (ms) {
        QCOMPARE(std::get<int>(r), ms);
    } else {
        QCOMPARE(std::get<QString>(r), QStringLiteral("定时(ms)必须是 1 到 65535 的整数（毫秒）"));
    }
}

// No application object is created, so a test added here cannot rely on widgets or an event loop.
QTEST_APPLESS_MAIN(TestRealtimeData)
#include "tst_realtimedata.moc"
