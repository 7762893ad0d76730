// The simulated recorder without a line: CRC, framing of bursts, the answers
// to each request, the clock, the recording, the fault option syntax.
#include <QtTest>

#include "device.h"
#include "recorder.h"
#include "simbytes.h"

using namespace simtest;
using sim::Bytes;

namespace {

// Sunday 2 March 2025, 09:05:07.
time_t Start() {
    tm c{};
    c.tm_year = 125;
    c.tm_mon = 2;
    c.tm_mday = 2;
    c.tm_hour = 9;
    c.tm_min = 5;
    c.tm_sec = 7;
    return timegm(&c);
}

sim::DeviceConfig Config(int channels = 1, int interval = 60, int records = 0) {
    return {1, channels, interval, records, Start()};
}

// Runs one request (given without CRC) and returns the reply without its CRC,
// after checking that the CRC is right.
Bytes Ask(sim::Device& d, const QString& request) {
    Bytes r = d.Execute(HexCrc(request));
    // A reply with a wrong CRC turns into the lone byte EE, which matches none of the expected
    // replies, as those begin with 01. A caller that drops the return value does not notice it.
    if (!sim::CrcOk(r)) return {0xEE};
    r.resize(r.size() - 2);
    return r;
}

// Reads registers 28 to 31 (1C hex) in one request. The reply holds minute, second, day, hour,
// weekday, month and the year in BCD: Sunday 2 March 2025, 09:05:07 reads 05 07 02 09 01 03 20 25,
// with Sunday as 1.
QString ClockHex(sim::Device& d) { return ToHex(Ask(d, QStringLiteral("01 03 00 1C 00 04"))); }

}  // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot with the same name
// plus _data. The tests move the device's time with Advance instead of waiting.
class TestSimDevice : public QObject {
    Q_OBJECT
private slots:
    void crc_data();
    void crc();
    void splitBurst_data();
    void splitBurst();
    void answers_data();
    void answers();
    void clockWrite_data();
    void clockWrite();
    void clockRunsAndSetsFields();
    void recordsByIntervalAndCoil();
    void prefilledRecords();
    void clearingCountAndPointer();
    void memoryEdgesAndFull();
    void liveValues();
    void faultRule_data();
    void faultRule();
    void busyOption_data();
    void busyOption();
    void slowDownOption_data();
    void slowDownOption();
    void requestRegisters_data();
    void requestRegisters();
};

void TestSimDevice::crc_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // 4B37 is the published check value of CRC-16/MODBUS for these nine digits, so a wrong
    // polynomial, start value or bit order shows here.
    QTest::newRow("check value") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("clock read, station 2") << QByteArray::fromHex("0203001C0004") << 0xFC85;
    QTest::newRow("interval write, station 2") << QByteArray::fromHex("0206002D003C") << 0xE119;
    QTest::newRow("coil 0 on, station 2") << QByteArray::fromHex("02050000FF00") << 0x098C;
    QTest::newRow("count clear, station 2") << QByteArray::fromHex("021000260001020000") << 0xA6B5;
}

void TestSimDevice::crc() {
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(sim::Crc16(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()))), crc);
    Bytes frame(data.begin(), data.end());
    sim::AppendCrc(frame);
    QCOMPARE(frame[frame.size() - 2], uint8_t(crc & 0xFF));  // low byte first
    QVERIFY(sim::CrcOk(frame));
    // The same two bytes in the wrong order must be refused. This needs a CRC whose two bytes
    // differ, as in every row above; with equal bytes the swap would change nothing and the check
    // would fail.
    std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);
    QVERIFY(!sim::CrcOk(frame));
}

void TestSimDevice::splitBurst_data() {
    // Pieces: "R <hex>" a whole request, "J <hex>" bytes that are none.
    QTest::addColumn<QString>("burst");
    QTest::addColumn<QStringList>("pieces");
    const QString read = ToHex(HexCrc(QStringLiteral("01 03 00 2D 00 01")));
    const QString other = ToHex(HexCrc(QStringLiteral("02 03 00 1C 00 04")));
    const QString regs = ToHex(HexCrc(QStringLiteral("01 10 00 27 00 02 04 00 00 00 00")));
    const QString unknown = ToHex(HexCrc(QStringLiteral("01 2B 0E 01 00")));
    const QString id = ToHex(HexCrc(QStringLiteral("01 11")));
    QString bad = read;
    // Overwrites the last CRC byte, the final two hex digits of the text. The row is a bad frame
    // only as long as the real byte there is not 00 itself.
    bad.replace(bad.size() - 2, 2, QStringLiteral("00"));
    QTest::newRow("one request") << read << QStringList{QStringLiteral("R ") + read};
    QTest::newRow("noise first") << (QStringLiteral("FF 00 13 ") + read) << QStringList{QStringLiteral("J FF 00 13"), QStringLiteral("R ") + read};
    QTest::newRow("noise after") << (read + QStringLiteral(" 55 AA")) << QStringList{QStringLiteral("R ") + read, QStringLiteral("J 55 AA")};
    QTest::newRow("another station's frame first")
        << (other + u' ' + read) << QStringList{QStringLiteral("R ") + other, QStringLiteral("R ") + read};
    // The first eight bytes, 01 03 00 2D 01 03 00 2D, have the length of a read request but no
    // matching CRC. They must not be consumed as one block, or the whole request that starts at
    // the fifth byte would be lost.
    QTest::newRow("cut frame, then a whole one")
        << (QStringLiteral("01 03 00 2D ") + read) << QStringList{QStringLiteral("J 01 03 00 2D"), QStringLiteral("R ") + read};
    QTest::newRow("bad CRC") << bad << QStringList{QStringLiteral("J ") + bad};
    QTest::newRow("only noise") << QStringLiteral("03 03 03") << QStringList{QStringLiteral("J 03 03 03")};
    QTest::newRow("multiple registers") << regs << QStringList{QStringLiteral("R ") + regs};
    QTest::newRow("report slave id") << id << QStringList{QStringLiteral("R ") + id};
    QTest::newRow("function of unknown length") << unknown << QStringList{QStringLiteral("R ") + unknown};
}

void TestSimDevice::splitBurst() {
    QFETCH(QString, burst);
    QFETCH(QStringList, pieces);
    QStringList got;
    for (const auto& p : sim::SplitBurst(Hex(burst))) got << (p.request ? QStringLiteral("R ") : QStringLiteral("J ")) + ToHex(p.bytes);
    QCOMPARE(got, pieces);
}

// Each row runs on a new device, so a write in one row does not change the reply in the next. A
// refused request comes back with 80 hex added to the function and one exception code: 83 02 is
// function 03 refused for its address, 83 03 for its count.
void TestSimDevice::answers_data() {
    QTest::addColumn<QString>("request");  // without CRC
    QTest::addColumn<QString>("reply");    // without CRC
    QTest::newRow("clock") << "01 03 00 1C 00 04" << "01 03 08 05 07 02 09 01 03 20 25";
    QTest::newRow("interval") << "01 03 00 2D 00 01" << "01 03 02 00 3C";
    QTest::newRow("parameter block")
        << "01 03 00 31 00 07" << "01 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D";
    QTest::newRow("count and pointer, empty") << "01 03 00 26 00 03" << "01 03 06 00 00 00 00 00 00";
    QTest::newRow("channel not fitted") << "01 03 00 01 00 01" << "01 03 02 FF FF";
    // 3F (63) is the last register, so a read of one is answered, while a read of two would reach
    // 64 and is refused whole, with no partial data.
    QTest::newRow("last register of the map") << "01 03 00 3F 00 01" << "01 03 02 00 00";
    QTest::newRow("read past the map") << "01 03 00 3F 00 02" << "01 83 02";
    QTest::newRow("read of no register") << "01 03 00 00 00 00" << "01 83 03";
    QTest::newRow("read coils") << "01 01 00 00 00 10" << "01 01 02 00 00";
    QTest::newRow("write interval") << "01 06 00 2D 01 2C" << "01 06 00 2D 01 2C";
    QTest::newRow("write clock read block") << "01 06 00 1C 00 00" << "01 86 02";
    QTest::newRow("write a live value") << "01 06 00 00 00 00" << "01 86 02";
    QTest::newRow("clear count") << "01 10 00 26 00 01 02 00 00" << "01 10 00 26 00 01";
    QTest::newRow("clear pointer") << "01 10 00 27 00 02 04 00 00 00 00" << "01 10 00 27 00 02";
    QTest::newRow("write parameter block")
        << "01 10 00 31 00 07 0E 27 10 00 00 00 00 13 88 00 00 13 88 00 06" << "01 10 00 31 00 07";
    QTest::newRow("byte count not 2n") << "01 10 00 26 00 01 04 00 00 00 00" << "01 90 03";
    // The block covers registers 2C and 2D. The second takes a write on its own, as the interval
    // row shows, but one register that cannot be written refuses the whole request.
    QTest::newRow("multiple write over a gap") << "01 10 00 2C 00 02 04 00 00 00 00" << "01 90 02";
    QTest::newRow("coil 0 on") << "01 05 00 00 FF 00" << "01 05 00 00 FF 00";
    QTest::newRow("coil value not FF00 or 0") << "01 05 00 00 12 34" << "01 85 03";
    QTest::newRow("coil outside 0, 3, 8") << "01 05 00 05 FF 00" << "01 85 02";
    QTest::newRow("empty record memory") << "01 04 00 00 00 02" << "01 04 04 FF FF FF FF";
    QTest::newRow("memory read of no register") << "01 04 00 00 00 00" << "01 84 03";
    QTest::newRow("memory read of 256 registers") << "01 04 00 00 01 00" << "01 84 03";
    QTest::newRow("report slave id") << "01 11" << "01 91 01";
    QTest::newRow("unknown function") << "01 2B 0E 01 00" << "01 AB 01";
}

void TestSimDevice::answers() {
    QFETCH(QString, request);
    QFETCH(QString, reply);
    sim::Device d(Config());
    QCOMPARE(ToHex(Ask(d, request)), reply);
}

void TestSimDevice::clockWrite_data() {
    QTest::addColumn<QString>("block");  // registers 34..37
    QTest::addColumn<QString>("clock");  // registers 28..31 after coil 8
    // The values the master sends for Sunday 2 March 2025, 09:05:07.
    QTest::newRow("valid") << "05 07 02 09 01 03 20 25" << "01 03 08 05 07 02 09 01 03 20 25";
    QTest::newRow("weekday kept as given") << "05 07 02 09 04 03 20 25" << "01 03 08 05 07 02 09 04 03 20 25";
    // The month byte is 13, past December. The whole block is then refused, not just the month,
    // and the clock still shows Thursday 1 January 2026, 00:00:00.
    QTest::newRow("month not BCD: clock unchanged")
        << "05 07 02 09 01 13 20 25" << "01 03 08 00 00 01 00 05 01 20 26";
    QTest::newRow("31 April: clock unchanged") << "05 07 31 09 05 04 20 25" << "01 03 08 00 00 01 00 05 01 20 26";
}

void TestSimDevice::clockWrite() {
    QFETCH(QString, block);
    QFETCH(QString, clock);
    tm c{};
    c.tm_year = 126;  // Thursday 1 January 2026, 00:00:00
    c.tm_mday = 1;
    sim::Device d({1, 1, 60, 0, timegm(&c)});
    const Bytes b = Hex(block);
    // Year register first, seconds register last, as the master writes them.
    for (int reg = 37; reg >= 34; --reg) {
        // Two block bytes go to each register: for register 37 the index is 6, which picks 20 25
        // in the rows above and gives the request 01 06 00 25 20 25.
        const int i = 2 * (reg - 34);
        Ask(d, QStringLiteral("01 06 00 %1 %2 %3")
                   .arg(reg, 2, 16, QLatin1Char('0'))
                   .arg(b[size_t(i)], 2, 16, QLatin1Char('0'))
                   .arg(b[size_t(i + 1)], 2, 16, QLatin1Char('0')));
    }
    QCOMPARE(ClockHex(d), QStringLiteral("01 03 08 00 00 01 00 05 01 20 26"));  // not before coil 8
    // The block reads back as it was sent, even in the rows where the clock then refuses it: the
    // date is checked at coil 8 and not at the register writes.
    QCOMPARE(ToHex(Ask(d, QStringLiteral("01 03 00 22 00 04"))), QStringLiteral("01 03 08 ") + block);
    Ask(d, QStringLiteral("01 05 00 08 FF 00"));
    QCOMPARE(ClockHex(d), clock);
    // The coil reads as on in every row, also when the block was refused, so it tells a master
    // nothing about success.
    QVERIFY(d.coil(8));
}

void TestSimDevice::clockRunsAndSetsFields() {
    sim::Device d(Config());
    // Half a second alone must not move the displayed second. The next half completes it, which
    // needs the fraction to be kept between calls.
    d.Advance(0.5);
    QCOMPARE(ClockHex(d), QStringLiteral("01 03 08 05 07 02 09 01 03 20 25"));
    // After the first whole second it is 09:05:08, or 32708 seconds into the day, and 86400 -
    // 32708 = 53692 are left to midnight.
    d.Advance(0.5 + 53692);  // to Monday 00:00:00
    QCOMPARE(ClockHex(d), QStringLiteral("01 03 08 00 00 03 00 02 03 20 25"));
    d.Advance(29 * 86400 - 1);  // to Monday 31 March, 23:59:59
    QCOMPARE(ClockHex(d), QStringLiteral("01 03 08 59 59 31 23 02 03 20 25"));
    // A clock register set directly changes that field only (the weekday too
    // stays as it was, as in a clock chip).
    d.setHolding(31, 0x2030);
    QCOMPARE(ClockHex(d), QStringLiteral("01 03 08 59 59 31 23 02 03 20 30"));
}

void TestSimDevice::recordsByIntervalAndCoil() {
    sim::Device d(Config());
    d.Advance(59);
    QCOMPARE(d.holding(38), uint16_t(0));
    d.Advance(1);
    QCOMPARE(d.holding(38), uint16_t(1));
    QCOMPARE(d.holding(39), uint16_t(10));
    // A record is the two bytes 5B 5D, then year, month, day, hour, minute and second in BCD, then
    // two bytes per channel, high byte first. One channel makes 10 bytes, which is where the
    // pointer in register 39 stands; the two FF after it are memory not yet written.
    const uint16_t v = d.modelValue(0, double(Start() + 60));
    QCOMPARE(ToHex(d.memory(0, 12)), ToHex(Concat({Hex(QStringLiteral("5B 5D 25 03 02 09 06 07")),
                                                   Bytes{uint8_t(v >> 8), uint8_t(v)}, Bytes{0xFF, 0xFF}})));
    // Coil 0 takes one now, with the value the live register holds.
    d.Advance(20);
    // FDE8 lies far above the range liveValues allows for this channel, so finding it in the
    // record proves that coil 0 copies the register and does not compute the model value afresh.
    d.setHolding(0, 0xFDE8);
    Ask(d, QStringLiteral("01 05 00 00 FF 00"));
    QCOMPARE(ToHex(d.memory(10, 10)), QStringLiteral("5B 5D 25 03 02 09 06 27 FD E8"));
    QCOMPARE(ToHex(Ask(d, QStringLiteral("01 03 00 26 00 02"))), QStringLiteral("01 03 04 00 02 00 14"));
    // A new interval counts from when it is written; 0 stops the recording.
    Ask(d, QStringLiteral("01 06 00 2D 00 05"));
    // Twelve seconds hold two whole intervals of 5, so the count goes from 2 to 4; the last two
    // seconds are not enough for a third.
    d.Advance(12);
    QCOMPARE(d.holding(38), uint16_t(4));
    Ask(d, QStringLiteral("01 06 00 2D 00 00"));
    d.Advance(600);
    QCOMPARE(d.holding(38), uint16_t(4));
    // Two channels: 12-byte records.
    sim::Device two(Config(2));
    two.Advance(60);
    QCOMPARE(two.holding(39), uint16_t(12));
    QCOMPARE(ToHex(two.memory(0, 8)), QStringLiteral("5B 5D 25 03 02 09 06 07"));
    QCOMPARE(two.memory(12, 1), Bytes{0xFF});
}

void TestSimDevice::prefilledRecords() {
    // The prefilled records lie one interval apart and end at the start time: three of them at 60
    // seconds carry 09:03:07, 09:04:07 and 09:05:07.
    sim::Device d(Config(1, 60, 3));
    QCOMPARE(d.holding(38), uint16_t(3));
    QCOMPARE(d.holding(39), uint16_t(30));
    Bytes dates;
    // Reads one record more than there are, so the fourth must come back as blank memory, FF FF
    // FF.
    for (int i = 0; i < 4; ++i) {
        const Bytes rec = d.memory(10 * i, 8);
        dates.insert(dates.end(), rec.begin() + 5, rec.end());  // hh mm ss
    }
    QCOMPARE(ToHex(dates), QStringLiteral("09 03 07 09 04 07 09 05 07 FF FF FF"));
    d.Advance(60);  // the next one an interval after the start
    QCOMPARE(ToHex(d.memory(30, 8)), QStringLiteral("5B 5D 25 03 02 09 06 07"));
    // No more than the memory holds.
    sim::Device full(Config(1, 1, 10000));
    // 6553 records of 10 bytes end at 65530. The next would end at 65540, past the 65536 bytes
    // that a 16-bit address reaches, so the other 3447 asked for are left out.
    QCOMPARE(full.holding(38), uint16_t(6553));
    QCOMPARE(full.holding(39), uint16_t(65530));
}

void TestSimDevice::clearingCountAndPointer() {
    sim::Device d(Config(1, 60, 5));
    // Pointer cleared alone: the next record overwrites record 1, the count goes on.
    Ask(d, QStringLiteral("01 10 00 27 00 02 04 00 00 00 00"));
    Ask(d, QStringLiteral("01 05 00 00 FF 00"));
    QCOMPARE(d.holding(38), uint16_t(6));
    QCOMPARE(d.holding(39), uint16_t(10));
    // Record 1 was prefilled with 09:01:07, so 09:05:07 here proves the overwrite. The clock was
    // not advanced, which is why the new record has the start time.
    QCOMPARE(ToHex(d.memory(0, 8)), QStringLiteral("5B 5D 25 03 02 09 05 07"));
    QCOMPARE(d.memory(40, 2), Hex(QStringLiteral("5B 5D")));  // old record 5 still there
    // Count cleared, then coil 3: all records gone.
    Ask(d, QStringLiteral("01 10 00 26 00 01 02 00 00"));
    QCOMPARE(d.holding(38), uint16_t(0));
    Ask(d, QStringLiteral("01 05 00 03 FF 00"));
    QCOMPARE(ToHex(Ask(d, QStringLiteral("01 03 00 26 00 03"))), QStringLiteral("01 03 06 00 00 00 00 00 00"));
    // 60 bytes cover the 50 that the five prefilled records took, so the old records are erased
    // and not merely uncounted.
    QCOMPARE(d.memory(0, 60), Bytes(60, 0xFF));
}

void TestSimDevice::memoryEdgesAndFull() {
    sim::Device d(Config());
    d.setMemory(65530, Hex(QStringLiteral("01 02 03 04 05 06")));
    // The read starts at FFFA (65530) and asks for 10 bytes. Only 6 lie before the end of memory
    // at 65536; the other 4 are filled with FF, and the address neither wraps to 0 nor gives an
    // exception.
    QCOMPARE(ToHex(Ask(d, QStringLiteral("01 04 FF FA 00 05"))),
             QStringLiteral("01 04 0A 01 02 03 04 05 06 FF FF FF FF"));
    // 255 registers: 510 bytes, the byte count field keeps its low byte.
    const Bytes big = Ask(d, QStringLiteral("01 04 00 00 00 FF"));
    QCOMPARE(big.size(), size_t(3 + 510));
    // 510 is 01FE hex and the field is a single byte, so FE is sent. For a read this long a master
    // has to take the length from its own request.
    QCOMPARE(big[2], uint8_t(0xFE));
    // A record that would pass the end of memory is not taken.
    d.setHolding(39, 65525);
    Ask(d, QStringLiteral("01 05 00 00 FF 00"));
    // 65525 + 10 = 65535 still fits. The next record would end at 65545, so the pointer and the
    // count both stay as they are.
    QCOMPARE(d.holding(39), uint16_t(65535));
    Ask(d, QStringLiteral("01 05 00 00 FF 00"));
    QCOMPARE(d.holding(39), uint16_t(65535));
    QCOMPARE(d.holding(38), uint16_t(1));
}

void TestSimDevice::liveValues() {
    sim::Device d(Config(2));
    uint16_t t = d.holding(0), m = d.holding(1);
    for (int i = 0; i < 2 * 86400; i += 10) {
        d.Advance(10);
        const uint16_t t2 = d.holding(0), m2 = d.holding(1);
        QVERIFY2(t2 >= 1000 && t2 <= 3000, "soil temperature 10..30 degrees");
        QVERIFY2(m2 >= 2000 && m2 <= 4000, "soil moisture 20..40 %");
        // The values are hundredths, so 30 is a change of 0.3 degrees or 0.3 % in 10 seconds. The
        // uint16_t operands are widened to int before the subtraction, so a falling value gives a
        // small negative number and not a wrap.
        QVERIFY2(std::abs(t2 - t) <= 30 && std::abs(m2 - m) <= 30, "changes slowly");
        t = t2;
        m = m2;
    }
    // The voltage follows the factory calibration of channel 0.
    QVERIFY(std::abs(d.holding(8) - (352 + t / 100.0 * 2000 / 60)) <= 1);
    QCOMPARE(d.holding(2), uint16_t(0xFFFF));  // no third channel
}

void TestSimDevice::faultRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("late");
    using F = sim::Fault;
    // A key left out keeps its default: -1 for fn and count, 1.0 for fraction and 300 for late.
    // The zeros in the refused rows are fillers, as faultRule returns before it compares them.
    QTest::newRow("bare") << "silence" << true << int(F::Silence) << -1 << -1 << 1.0 << 300;
    QTest::newRow("all keys") << "late:fn=3:count=2:fraction=0.5:late=400" << true << int(F::Late) << 3 << 2 << 0.5
                              << 400;
    QTest::newRow("close") << "close:count=1" << true << int(F::ClosePty) << -1 << 1 << 1.0 << 300;
    QTest::newRow("ignore-write") << "ignore-write:fn=6:count=1" << true << int(F::IgnoreWrite) << 6 << 1 << 1.0 << 300;
    QTest::newRow("adapter-echo") << "adapter-echo" << true << int(F::AdapterEcho) << -1 << -1 << 1.0 << 300;
    QTest::newRow("adapter-echo, some") << "adapter-echo:fraction=0.25" << true << int(F::AdapterEcho) << -1 << -1 << 0.25 << 300;
    QTest::newRow("adapter, no dash") << "adapterecho" << false << 0 << 0 << 0 << 0.0 << 0;
    QTest::newRow("unknown name") << "lost" << false << 0 << 0 << 0 << 0.0 << 0;
    QTest::newRow("unknown key") << "late:delay=3" << false << 0 << 0 << 0 << 0.0 << 0;
    QTest::newRow("not a number") << "late:late=abc" << false << 0 << 0 << 0 << 0.0 << 0;
    QTest::newRow("no value") << "short:keep" << false << 0 << 0 << 0 << 0.0 << 0;
}

void TestSimDevice::faultRule() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    std::string why;
    const auto rule = sim::ParseFaultRule(text.toStdString(), &why);
    QCOMPARE(rule.has_value(), ok);
    // A refused rule must come with a reason. The return also keeps the lines below from reading
    // an empty optional.
    if (!ok) {
        QVERIFY(!why.empty());
        return;
    }
    QTEST(int(rule->fault), "fault");
    QTEST(rule->function, "function");
    QTEST(rule->count, "count");
    QTEST(rule->fraction, "fraction");
    QTEST(rule->lateMs, "late");
}

void TestSimDevice::busyOption_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("baseMs");
    QTest::addColumn<int>("perRegUs");
    QTest::newRow("both") << "50,200" << true << 50 << 200;
    QTest::newRow("zero") << "0,0" << true << 0 << 0;
    // This row and the two too long ones pin the limits from both sides: 60000 and 1000000 are
    // taken, 60001 and 1000001 are not.
    QTest::newRow("largest") << "60000,1000000" << true << 60000 << 1000000;
    QTest::newRow("one number") << "50" << false << 0 << 0;
    QTest::newRow("empty base") << ",200" << false << 0 << 0;
    QTest::newRow("empty per register") << "50," << false << 0 << 0;
    QTest::newRow("negative") << "-1,0" << false << 0 << 0;
    QTest::newRow("base too long") << "60001,0" << false << 0 << 0;
    QTest::newRow("per register too long") << "0,1000001" << false << 0 << 0;
    QTest::newRow("a fraction") << "1.5,0" << false << 0 << 0;
    QTest::newRow("three numbers") << "1,2,3" << false << 0 << 0;
}

void TestSimDevice::busyOption() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    std::string why;
    const auto busy = sim::ParseBusy(text.toStdString(), &why);
    QCOMPARE(busy.has_value(), ok);
    if (!ok) {
        QVERIFY(!why.empty());
        return;
    }
    QTEST(busy->baseMs, "baseMs");
    QTEST(busy->perRegUs, "perRegUs");
}

void TestSimDevice::slowDownOption_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("factor");
    QTest::newRow("both") << "20,5" << true << 20 << 5;
    // The first number may be 0 but the factor may not, as the factor 0 row shows.
    QTest::newRow("from the first answer") << "0,2" << true << 0 << 2;
    QTest::newRow("largest") << "1000000,100" << true << 1000000 << 100;
    QTest::newRow("one number") << "20" << false << 0 << 0;
    QTest::newRow("factor 0") << "20,0" << false << 0 << 0;
    QTest::newRow("factor too large") << "20,101" << false << 0 << 0;
    QTest::newRow("negative") << "-1,5" << false << 0 << 0;
    QTest::newRow("a fraction") << "20,1.5" << false << 0 << 0;
}

void TestSimDevice::slowDownOption() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    std::string why;
    const auto slow = sim::ParseSlowDown(text.toStdString(), &why);
    QCOMPARE(slow.has_value(), ok);
    if (!ok) {
        QVERIFY(!why.empty());
        return;
    }
    QTEST(slow->after, "after");
    QTEST(slow->factor, "factor");
}

void TestSimDevice::requestRegisters_data() {
    // The requests carry no CRC here, unlike those given to Execute.
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("registers");
    QTest::newRow("holding read of 4") << "01 03 00 1C 00 04" << 4;
    QTest::newRow("memory read of 100") << "01 04 00 00 00 64" << 100;
    QTest::newRow("memory read of 255") << "01 04 00 00 00 FF" << 255;
    // The last two bytes are a value, 003C, and not a count, so the result is 1 and not 60.
    QTest::newRow("single register write") << "01 06 00 2D 00 3C" << 1;
    QTest::newRow("coil write") << "01 05 00 08 FF 00" << 1;
    QTest::newRow("two registers written") << "01 10 00 27 00 02 04 00 00 00 00" << 2;
    QTest::newRow("16 coils read") << "01 01 00 00 00 10" << 1;
    // Coils are counted in units of 16, rounded up: 16 fill one register and the 17th opens a
    // second.
    QTest::newRow("17 coils read") << "01 01 00 00 00 11" << 2;
    QTest::newRow("unknown function") << "01 11 00 00 00 01" << 0;
    QTest::newRow("too short") << "01 03 00" << 0;
}

void TestSimDevice::requestRegisters() {
    QFETCH(QString, request);
    QTEST(sim::RequestRegisters(Hex(request)), "registers");
}

QTEST_APPLESS_MAIN(TestSimDevice)
#include "tst_simdevice.moc"
