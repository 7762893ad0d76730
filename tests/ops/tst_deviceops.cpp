// The device operations through ops alone, against the simulated recorder on
// a pseudo-terminal of its own: the clock read, written and set to the PC's
// time, the recording interval, the channel parameter block and the live
// voltage of the calibration. Each runs the window's way (as the link is
// set, 快速通讯 off or on) and the command line's (fixed waits, verified).
// What is expected comes from the recorder's own registers and from frames
// worked out by hand. No window, no widgets.
#include "clock.h"
#include "interval.h"
#include "link.h"
#include "parameters.h"
#include "qtserialio.h"
#include "recorder.h"
#include "voltagecalibration.h"
#include "opsbench.h"

#include <QTest>

// How a test runs its exchanges: as the window sets them from its link, or
// as the command line gives them.
enum class Kind { Window, FixedWaits, Verified };
using Frames = QList<QByteArray>;

namespace {

QByteArray Hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

int Digits(int bcd) { return (bcd >> 4) * 10 + (bcd & 15); }
uint16_t Bcd(int hi, int lo) { return uint16_t(((hi / 10) << 12) | ((hi % 10) << 8) | ((lo / 10) << 4) | (lo % 10)); }

// One recorder, station 1 at 38400 baud, nothing stored, and the link to it.
struct Bench : opstest::Bench {
    Bench() : opstest::Bench(0, 60) {}
    // The adapter is known not to echo, as after any read: what the writes
    // do with an adapter not yet known is tested on its own.
    bool open() {
        if (!opstest::Bench::open()) return false;
        link.adapter().learn(Hex("01 03 00 26 00 01 65 C1"), Hex("01 03 02 00 00 B8 44"));
        return true;
    }
    // The recorder's clock as its registers 28..31 hold it, read straight
    // from them.
    QDateTime clock() const {
        const uint16_t r28 = recorder.holding(28), r29 = recorder.holding(29), r30 = recorder.holding(30),
                       r31 = recorder.holding(31);
        return QDateTime(QDate(Digits(r31 >> 8) * 100 + Digits(r31 & 0xFF), Digits(r30 & 0xFF), Digits(r29 >> 8)),
                         QTime(Digits(r29 & 0xFF), Digits(r28 >> 8), Digits(r28 & 0xFF)), Qt::UTC);
    }
    void setClock(const QDateTime& t) {
        const QDate d = t.date();
        const QTime tm = t.time();
        recorder.setHolding(31, Bcd(20, d.year() - 2000));
        recorder.setHolding(30, Bcd(d.dayOfWeek() % 7 + 1, d.month()));
        recorder.setHolding(29, Bcd(d.day(), tm.hour()));
        recorder.setHolding(28, Bcd(tm.minute(), tm.second()));
    }
};

// The PC's clock as the recorder keeps time: local wall time counted like UTC.
QDateTime PcWall() {
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// The ways an operation runs: the window's with 快速通讯 off and on, the
// command line's with the fixed waits and with the verified exchange.
void AddWays() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fast");
    QTest::newRow("window") << int(Kind::Window) << false;
    QTest::newRow("window, 快速通讯") << int(Kind::Window) << true;
    QTest::newRow("fixed waits") << int(Kind::FixedWaits) << false;
    QTest::newRow("verified") << int(Kind::Verified) << false;
}

ops::ExchangeOptions OptionsOf(modbus::ModbusLink& link, Kind kind) {
    if (kind == Kind::Window) return ops::WindowOptions(link.fastMode());
    ops::ExchangeOptions o;
    o.policy = kind == Kind::FixedWaits ? ops::Policy::FixedWaits : ops::Policy::Verified;
    o.timeout = std::chrono::milliseconds(300);
    o.retries = 2;
    return o;
}

ops::ExchangeOptions WayOf(Bench& bench) {
    QFETCH(int, kind);
    QFETCH(bool, fast);
    bench.link.setFastMode({fast, std::chrono::milliseconds(300), 2});
    return OptionsOf(bench.link, Kind(kind));
}

}  // namespace

class TestDeviceOps : public QObject {
    Q_OBJECT
private slots:
    void clockRead_data() { AddWays(); }
    void clockRead();
    void clockRefused();
    void clockWrite_data();
    void clockWrite();
    void coilOnce_data();
    void coilOnce();
    void sync();
    void interval_data() { AddWays(); }
    void interval();
    void parameters_data() { AddWays(); }
    void parameters();
    void parametersRefused();
    void voltage();
};

// The recorder runs 125 s ahead of the PC: read, the clock is the one its
// registers hold (or a second on, if it ticked meanwhile) and the drift is
// 125 s, give or take the second the recorder shows as whole.
void TestDeviceOps::clockRead() {
    Bench bench;
    QVERIFY(bench.open());
    const ops::ExchangeOptions way = WayOf(bench);
    bench.setClock(PcWall().addSecs(125));
    const QDateTime held = bench.clock();
    bench.recorder.clearRequests();

    ops::ClockOptions o;
    o.exchange = way;
    const ops::ClockReading c = ops::Clock(bench.link, o).read(1);
    QCOMPARE(bench.requests(), Frames{Hex("01 03 00 1C 00 04 85 CF")});
    QVERIFY(c.ok());
    QVERIFY(c.valid());
    QVERIFY2(c.recorder == held || c.recorder == held.addSecs(1), qPrintable(c.recorder.toString(Qt::ISODate)));
    QVERIFY(c.drift);
    QVERIFY2(*c.drift >= 124 && *c.drift <= 126, qPrintable(QString::number(*c.drift)));
    // The boxes show each BCD byte as its digits, the year within the century.
    QCOMPARE(c.boxes[6], QString::number(c.recorder.date().year() - 2000));
    QCOMPARE(c.boxes[5], QString::number(c.recorder.date().month()));
    QCOMPARE(c.boxes[3], QString::number(c.recorder.date().dayOfWeek() % 7 + 1));
    QCOMPARE(c.boxes[2], QString::number(c.recorder.time().hour()));
}

// An exception reply gives no clock and no boxes.
void TestDeviceOps::clockRefused() {
    Bench bench;
    QVERIFY(bench.open());
    bench.recorder.addFault({sim::Fault::Exception, 3, 1});
    ops::ClockOptions o;
    const ops::ClockReading c = ops::Clock(bench.link, o).read(1);
    QVERIFY(c.exchange.sent);
    QVERIFY(!c.ok());
    QCOMPARE(c.exchange.judged().status, modbus::ReplyStatus::Exception);
    QCOMPARE(c.exchange.judged().exceptionCode, uint8_t(4));
    QVERIFY(!c.recorder.isValid());
    QVERIFY(c.boxes[0].isEmpty());
}

// 2030-01-02 03:04:05, a Wednesday (weekday 4): year register first, then
// coil 8, and the recorder's clock runs from the time written.
void TestDeviceOps::clockWrite_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("window, its pauses") << int(Kind::Window) << 500;
    QTest::newRow("verified, no pauses") << int(Kind::Verified) << 0;
}

void TestDeviceOps::clockWrite() {
    QFETCH(int, kind);
    QFETCH(int, pauseMs);
    Bench bench;
    QVERIFY(bench.open());
    bench.recorder.clearRequests();
    ops::ClockOptions o;
    o.exchange = OptionsOf(bench.link, Kind(kind));
    o.pause = std::chrono::milliseconds(pauseMs);
    ops::Clock clock(bench.link, o);
    const auto bytes = ops::ClockBytesOf(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    QVERIFY(bytes);
    const ops::ClockWrite w = clock.write(1, *bytes);
    QVERIFY(w.finished);
    QVERIFY(w.allAnswered());
    QCOMPARE(w.registers.size(), 4);
    QVERIFY(w.coil);
    QCOMPARE(bench.requests(), (Frames{Hex("01 06 00 25 20 30 81 D5"), Hex("01 06 00 24 04 01 0A C1"),
                                       Hex("01 06 00 23 02 03 39 61"), Hex("01 06 00 22 04 05 EB 03"),
                                       Hex("01 05 00 08 FF 00 0D F8")}));
    QCOMPARE(bench.recorder.holding(31), uint16_t(0x2030));
    QCOMPARE(bench.recorder.holding(30), uint16_t(0x0401));
    QCOMPARE(bench.recorder.holding(29), uint16_t(0x0203));
    QVERIFY(bench.recorder.holding(28) == 0x0405 || bench.recorder.holding(28) == 0x0406);
}

// Coil 8 sets the clock each time it lands: unanswered, it is not sent again,
// with retries to spare, whichever way retries.
void TestDeviceOps::coilOnce_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fast");
    QTest::newRow("window, 快速通讯") << int(Kind::Window) << true;
    QTest::newRow("verified") << int(Kind::Verified) << false;
}

void TestDeviceOps::coilOnce() {
    Bench bench;
    QVERIFY(bench.open());
    ops::ClockOptions o;
    o.exchange = WayOf(bench);
    o.pause = std::chrono::milliseconds(0);
    bench.recorder.addFault({sim::Fault::Silence, 5});
    bench.recorder.clearRequests();
    const auto bytes = ops::ClockBytesOf(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    const ops::ClockWrite w = ops::Clock(bench.link, o).write(1, *bytes);
    QCOMPARE(bench.functions(), (QList<int>{6, 6, 6, 6, 5}));
    QVERIFY(w.coil);
    QCOMPARE(w.coil->attempts, 1);
    QCOMPARE(w.coil->judged().status, modbus::ReplyStatus::NoReply);
    QVERIFY(!w.allAnswered());
}

// 同步时钟 the window's way: the four writes with the fixed waits, coil 8,
// and the clock read back. The recorder's registers then hold the PC's wall
// time to the second, and the second written is the one planned.
void TestDeviceOps::sync() {
    Bench bench;
    QVERIFY(bench.open());
    bench.setClock(QDateTime(QDate(2021, 6, 1), QTime(12, 0, 0), Qt::UTC));
    bench.recorder.clearRequests();
    ops::ClockOptions o;
    ops::Clock clock(bench.link, o);
    const ops::SyncResult r = clock.sync(1);
    QVERIFY(r.bytes);
    QVERIFY(r.write.finished);
    QVERIFY(r.readBack);
    QCOMPARE(bench.functions(), (QList<int>{6, 6, 6, 6, 5, 3}));
    // The minute/second register, written last, holds the planned second.
    const QByteArray last = bench.requests().at(3);
    QCOMPARE(uint8_t(last[4]), uint8_t(Bcd(r.plan.second.time().minute(), 0) >> 8));
    QCOMPARE(uint8_t(last[5]), uint8_t(Bcd(0, r.plan.second.time().second())));
    QVERIFY(r.readBack->valid());
    QVERIFY2(std::abs(*r.readBack->drift) <= 1, qPrintable(QString::number(*r.readBack->drift)));
    const qint64 off = PcWall().msecsTo(bench.clock());
    QVERIFY2(off >= -2000 && off <= 1000, qPrintable(QString::number(off)));
}

// 120 s written lands in register 45 and reads back; a register with its
// top bit set is no interval.
void TestDeviceOps::interval() {
    Bench bench;
    QVERIFY(bench.open());
    const ops::ExchangeOptions way = WayOf(bench);
    ops::Interval interval(bench.link, way);
    bench.recorder.clearRequests();
    const ops::Exchange w = interval.write(1, 120);
    QVERIFY(w.ok());
    QCOMPARE(bench.recorder.holding(45), uint16_t(120));
    const ops::IntervalReading r = interval.read(1);
    QCOMPARE(bench.requests(), (Frames{Hex("01 06 00 2D 00 78 19 E1"), Hex("01 03 00 2D 00 01 14 03")}));
    QVERIFY(r.ok());
    QCOMPARE(r.seconds, std::optional<int>(120));

    bench.recorder.setHolding(45, 0x8001);
    const ops::IntervalReading high = interval.read(1);
    QVERIFY(high.ok());
    QCOMPARE(high.raw, std::optional<uint16_t>(0x8001));
    QVERIFY(!high.seconds);
}

// Channel 1's block: the coefficient and the voltage minimum read as they
// are, the others signed (65435 is -100, 65534 is -1). A block written lands
// in registers 49..55.
void TestDeviceOps::parameters() {
    Bench bench;
    QVERIFY(bench.open());
    const ops::ExchangeOptions way = WayOf(bench);
    const uint16_t held[7] = {40000, 65435, 352, 65534, 100, 1194, 13};
    for (int k = 0; k < 7; ++k) bench.recorder.setHolding(49 + k, held[k]);
    ops::Parameters parameters(bench.link, way);
    const ops::ParameterBlock b = parameters.read(1, 0);
    QVERIFY(b.ok());
    QCOMPARE(b.values, (std::array<int, 7>{40000, -100, 352, -1, 100, 1194, 13}));

    bench.recorder.clearRequests();
    const ops::Exchange w = parameters.write(1, 0, {10000, 0, 0, 5000, 0, 5000, 6});
    QVERIFY(w.ok());
    QCOMPARE(bench.requests(), Frames{Hex("01 10 00 31 00 07 0E 27 10 00 00 00 00 13 88 00 00 13 88 00 06 0F 96")});
    const uint16_t written[7] = {10000, 0, 0, 5000, 0, 5000, 6};
    for (int k = 0; k < 7; ++k) QCOMPARE(bench.recorder.holding(49 + k), written[k]);
}

// An exception reply (intact, but no values) fills none: its code and CRC
// stand where the registers would.
void TestDeviceOps::parametersRefused() {
    Bench bench;
    QVERIFY(bench.open());
    bench.recorder.setHolding(49, 11620);
    bench.recorder.addFault({sim::Fault::Exception, 3, 1});
    const ops::ParameterBlock b = ops::Parameters(bench.link, {}).read(1, 0);
    QVERIFY(b.exchange.sent);
    QVERIFY(!b.ok());
    QCOMPARE(b.exchange.judged().status, modbus::ReplyStatus::Exception);
    QCOMPARE(b.values, (std::array<int, 7>{}));
}

// The calibration's voltage is the live register 8 + n as it stands.
void TestDeviceOps::voltage() {
    Bench bench;
    QVERIFY(bench.open());
    bench.recorder.setHolding(8, 2352);
    bench.recorder.clearRequests();
    const ops::VoltageReading v = ops::Calibration(bench.link, {}).readVoltage(1, 0);
    QCOMPARE(bench.requests(), Frames{Hex("01 03 00 08 00 01 05 C8")});
    QVERIFY(v.ok());
    QCOMPARE(v.value, std::optional<uint16_t>(2352));
}

QTEST_GUILESS_MAIN(TestDeviceOps)
#include "tst_deviceops.moc"
