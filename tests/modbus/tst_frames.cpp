// Frames, CRC, hex texts and operator numbers: pure code, tables of cases.
#include "crc16.h"
#include "frames.h"
#include "hextext.h"
#include "operatorinput.h"
#include "wiretime.h"
#include "testsupport_core.h"

#include <QRandomGenerator>
#include <QTest>

#include <modbus.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace modbus;
using testsupport::Hex;

// Each test slot with a _data partner runs once for every row of that table, and QFETCH picks up
// the row's columns by name. The expected side is mostly written out as literals, so a builder and
// its check cannot drift together. The exception is crcAgainstLibmodbus, which takes its expected
// bytes from libmodbus over a pseudo-terminal and so uses random frames. No slot keeps state for
// another.
class TstFrames : public QObject {
    Q_OBJECT
private slots:
    // The second argument of Crc16 is the index of the last byte, not a length: 8 for these nine
    // characters. 0x4B37 is the usual check value of the Modbus CRC over "123456789".
    void crcCheckValue() {
        const QByteArray digits("123456789");
        QCOMPARE(Crc16(digits, 8).value(), uint16_t(0x4B37));
    }

    // BuildReadRequest takes station, function, start register and register count, and the last
    // two go out high byte first: start 0x1C and count 4 become 00 1C 00 04. The frames end in
    // their CRC, low byte first.
    void workedFrames_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("real-time read, station 2") << BuildReadRequest(2, 3, 0, 2) << Hex("02 03 00 00 00 02 C4 38");
        QTest::newRow("clock read") << BuildReadRequest(2, 3, 0x1C, 4) << Hex("02 03 00 1C 00 04 85 FC");
        QTest::newRow("write register") << BuildWriteRegister(2, 0x00, 0x2D, 0x00, 0x3C) << Hex("02 06 00 2D 00 3C 19 E1");
        QTest::newRow("coil on") << BuildWriteCoil(2, 0, 0, 1) << Hex("02 05 00 00 FF 00 8C 09");
        // Here and in the next row left(6) cuts off the CRC, so only the address and value bytes
        // are compared. The value 1 goes out as FF 00, while 0 and 2 both go out as 00 00.
        QTest::newRow("coil value 0") << BuildWriteCoil(2, 0, 0, 0).left(6) << Hex("02 05 00 00 00 00");
        QTest::newRow("coil value 2") << BuildWriteCoil(2, 0, 0, 2).left(6) << Hex("02 05 00 00 00 00");
        // The register count and the byte count both come from the data's length: two bytes give
        // 00 01 and 02, the four bytes of the next row 00 02 and 04.
        QTest::newRow("write registers") << *BuildWriteRegisters(2, 0x26, Hex("00 00")) << Hex("02 10 00 26 00 01 02 00 00 B5 A6");
        QTest::newRow("clear pointer") << *BuildWriteRegisters(1, 39, Hex("00 00 00 00"))
                                       << Hex("01 10 00 27 00 02 04 00 00 00 00 B0 51");
        QTest::newRow("record count") << BuildReadRequest(1, 3, 0x26, 1) << Hex("01 03 00 26 00 01 65 C1");
        QTest::newRow("record memory") << BuildReadRequest(1, 4, 0x14, 5) << Hex("01 04 00 14 00 05 70 0D");
    }
    void workedFrames() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        // Compared as spaced hex so that a failure prints readable bytes.
        QCOMPARE(frame.toHex(' '), expected.toHex(' '));
    }

    // CRCs of random frames against libmodbus, which appends its own CRC to
    // a raw RTU request sent over a pseudo-terminal.
    void crcAgainstLibmodbus() {
        testsupport::PtyPeer peer;
        QVERIFY(peer.ok());
        modbus_t* ctx = modbus_new_rtu(peer.slavePath().toLocal8Bit().constData(), 9600, 'N', 8, 1);
        QVERIFY(ctx);
        QCOMPARE(modbus_connect(ctx), 0);
        auto* rng = QRandomGenerator::global();
        for (int i = 0; i < 50; ++i) {
            // bounded(20) gives 0 to 19, so a frame has 2 to 21 bytes, and raw[1] below exists
            // even in the shortest.
            QByteArray raw(2 + int(rng->bounded(20)), Qt::Uninitialized);
            for (auto& c : raw) c = char(rng->bounded(256));
            raw[1] = char(0x10);  // a function libmodbus sends raw without complaint
            QVERIFY(modbus_send_raw_request(ctx, reinterpret_cast<const uint8_t*>(raw.constData()), int(raw.size())) > 0);
            // Each frame is read off before the next is sent; leftovers would be counted into the
            // next frame's size.
            const QByteArray wire = peer.read(500);
            // Must hold before the two CRC bytes are indexed below. With a raw frame of 2 bytes,
            // wire has 4 and the CRC sits at wire[2] and wire[3].
            QCOMPARE(wire.size(), raw.size() + 2);
            const Crc c = Crc16(raw, int(raw.size()) - 1);
            QCOMPARE(uint8_t(wire[raw.size()]), c.low);
            QCOMPARE(uint8_t(wire[raw.size() + 1]), c.high);
            QVERIFY(ReplyCrcOk(wire));
        }
        // Closing still uses the context, so it comes before the free.
        modbus_close(ctx);
        modbus_free(ctx);
    }

    // Only the bytes and their trailing CRC count here, not whether the frame is a sensible reply:
    // the good row is in fact a read request. The swapped row pins the byte order, and the last
    // two rows are too short to hold a CRC with anything before it.
    void replyCrc_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::newRow("good") << Hex("02 03 00 1C 00 04 85 FC") << true;
        QTest::newRow("crc swapped") << Hex("02 03 00 1C 00 04 FC 85") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("two bytes") << Hex("85 FC") << false;
    }
    void replyCrc() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QCOMPARE(ReplyCrcOk(reply), ok);
    }

    void expectedLengthAndRegisters() {
        // A read's reply has 3 bytes before the data and 2 of CRC after it, so 2 registers give 3
        // + 4 + 2 = 9 and 7 registers give 19.
        QCOMPARE(ExpectedReplyLength(BuildReadRequest(2, 3, 0, 2)), 9);
        QCOMPARE(ExpectedReplyLength(BuildReadRequest(2, 3, 0x31, 7)), 19);
        // 125 equals 5 + 2 x 60: the value 0x3C stands where a read request has its register
        // count.
        QCOMPARE(ExpectedReplyLength(BuildWriteRegister(2, 0, 0x2D, 0, 0x3C)), 125);
        const QByteArray nine = Hex("02 03 04 00 FA 01 2C AA BB");
        // Register i is taken from bytes 3 + 2i and 4 + 2i, high byte first. The closing AA BB
        // plays no part in it.
        QCOMPARE(*ReplyRegister(nine, 0), uint16_t(0x00FA));
        QCOMPARE(*ReplyRegister(nine, 1), uint16_t(0x012C));
        // A 7-byte reply carries only the first register; bytes 5-6 are its CRC.
        const QByteArray seven = nine.left(7);
        QVERIFY(ReplyRegister(seven, 0));
        QCOMPARE(*ReplyRegister(seven, 1), uint16_t(0x012C));
        // Register 1 needs bytes 5 and 6, and register 0 needs bytes 3 and 4. One byte short of
        // that gives nothing, not half a value.
        QVERIFY(!ReplyRegister(nine.left(6), 1));
        QVERIFY(!ReplyRegister(nine.left(4), 0));
        // The frame holds its byte count in a single byte, so 256 data bytes cannot be expressed
        // and no frame is built.
        QVERIFY(!BuildWriteRegisters(1, 0, QByteArray(256, 0)));
    }

    // The request text puts a space after each byte, the reply text one before it. The data text
    // leaves out the first three bytes and the last two, so five bytes leave nothing and six leave
    // one.
    void hexTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("data");
        QTest::newRow("real-time request") << Hex("02 03 00 00 00 02 C4 38") << "02 03 00 00 00 02 C4 38 "
                                           << " 02 03 00 00 00 02 C4 38" << " 00 00 02";
        QTest::newRow("0x0A byte") << Hex("0A") << "0A " << " 0A" << "";
        QTest::newRow("reply of nine") << Hex("02 03 04 00 0A FF F6 28 87") << "02 03 04 00 0A FF F6 28 87 "
                                       << " 02 03 04 00 0A FF F6 28 87" << " 00 0A FF F6";
        QTest::newRow("five bytes") << Hex("02 83 02 30 F1") << "02 83 02 30 F1 " << " 02 83 02 30 F1" << "";
        QTest::newRow("six bytes") << Hex("02 04 02 5B 11 22") << "02 04 02 5B 11 22 " << " 02 04 02 5B 11 22" << " 5B";
        QTest::newRow("nothing") << QByteArray() << "" << "" << "";
    }
    void hexTexts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QFETCH(QString, data);
        QCOMPARE(RequestText(bytes), request);
        QCOMPARE(ShowHex(bytes), reply);
        QCOMPARE(ShowModbusDateHex(bytes), data);
    }

    void formatHexEveryByte() {
        // The counter is an int because a uint8_t would wrap before reaching 256 and the loop
        // would not end.
        for (int b = 0; b < 256; ++b) QCOMPARE(FormatHex(uint8_t(b)), QStringLiteral("%1").arg(b, 2, 16, QChar(u'0')).toUpper());
    }

    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "12" << true << 12.0;
        QTest::newRow("spaces") << "  3.7 " << true << 3.7;
        QTest::newRow("negative") << "-1.234" << true << -1.234;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "12a" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("exponent") << "1e3" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        // QChar::isDigit counts these characters as digits, so a check built on it would let them
        // through.
        QTest::newRow("full-width digits") << "１２" << false << 0.0;
    }
    void numbers() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto v = ParseNumber(text);
        // A mismatch ends the test here, so the line below does not dereference an empty result.
        QCOMPARE(bool(v), ok);
        if (ok) QCOMPARE(*v, value);
    }

    // Ties go to the even neighbour: 123.5 up to 124, 122.5 down to 122, -1.5 to -2. For -0.5 a
    // negative zero would pass too, as it compares equal to 0.0.
    void rounding_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("119.4") << 119.4 << 119.0;
        QTest::newRow("123.5") << 123.5 << 124.0;
        QTest::newRow("122.5") << 122.5 << 122.0;
        QTest::newRow("-0.5") << -0.5 << 0.0;
        QTest::newRow("-1.5") << -1.5 << -2.0;
    }
    void rounding() {
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(RoundHalfEven(in), out);
    }

    // The limits apply to the whole number and include both ends: 65535.4 is above the maximum as
    // typed but rounds to 65535 and is taken, while 0.4 rounds to 0 and misses the minimum of 1.
    // Flooring is not truncation: -0.5 becomes -1 and is refused, where cutting off the fraction
    // would give 0.
    void ranges() {
        QCOMPARE(*ParseFloorInRange(QStringLiteral("12.9"), 0, 255), 12);
        QVERIFY(!ParseFloorInRange(QStringLiteral("256"), 0, 255));
        QVERIFY(!ParseFloorInRange(QStringLiteral("-0.5"), 0, 255));
        QCOMPARE(*ParseRoundedInRange(QStringLiteral("65535.4"), 1, 65535), 65535);
        QVERIFY(!ParseRoundedInRange(QStringLiteral("0.4"), 1, 65535));
    }

    // One or two hex digits in either case, without a sign. "25" means 0x25, which is 37, not
    // decimal 25.
    void hexBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("byte");  // -1: refused
        QTest::newRow("5") << "5" << 0x05;
        QTest::newRow("05") << "05" << 0x05;
        QTest::newRow("25") << "25" << 0x25;
        QTest::newRow("FF") << "ff" << 0xFF;
        QTest::newRow("three digits") << "100" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("letters") << "G1" << -1;
        QTest::newRow("sign") << "+5" << -1;
    }
    void hexBytes() {
        QFETCH(QString, text);
        QFETCH(int, byte);
        const auto v = ParseHexByte(text);
        // -1 can stand for a refusal because a parsed byte lies between 0 and 255.
        QCOMPARE(v ? int(*v) : -1, byte);
    }

    // The two wire times, worked by hand. WireTime: bytes x 11 bits, in
    // whole milliseconds rounded up. LineMs: (bytes + 3.5) x 10 bits, the
    // same rounding.
    void wireTimes_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("wireMs");
        QTest::addColumn<int>("lineMs");
        // 88 000 / 9600 = 9.17; 115 000 / 9600 = 11.98
        QTest::newRow("a request at 9600") << 8 << 9600 << 10 << 12;
        // 88 000 / 38400 = 2.29; 115 000 / 38400 = 2.99
        QTest::newRow("a request at 38400") << 8 << 38400 << 3 << 3;
        // a 100-register reply: 2 255 000 / 9600 = 234.9; 2 085 000 / 9600 = 217.2
        QTest::newRow("a block at 9600") << 205 << 9600 << 235 << 218;
        // 11 000 / 115200 = 0.095; 45 000 / 115200 = 0.39
        QTest::newRow("one byte at 115200") << 1 << 115200 << 1 << 1;
        // 11 000 / 1200 = 9.17; 45 000 / 1200 = 37.5
        QTest::newRow("one byte at 1200") << 1 << 1200 << 10 << 38;
        // the silence alone: 35 000 / 9600 = 3.65
        QTest::newRow("no bytes") << 0 << 9600 << 0 << 4;
        // A zero rate must give 0 for both times instead of reaching the division.
        QTest::newRow("no baud rate") << 8 << 0 << 0 << 0;
    }
    void wireTimes() {
        QFETCH(int, bytes);
        QFETCH(int, baud);
        // QTEST compares with the row's column of that name, so the expected times need no QFETCH.
        QTEST(int(modbus::WireTime(bytes, baud).count()), "wireMs");
        QTEST(modbus::LineMs(bytes, baud), "lineMs");
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TstFrames)
#include "tst_frames.moc"
