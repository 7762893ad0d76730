// The simulated recorder on its pseudo-terminal, seen from a bare master:
// what each fault puts on the wire, framing after noise and after frames for
// other stations, and a download of record memory.
#include <QtTest>

#include <thread>

#include "rawmaster.h"
#include "recorder.h"
#include "simbytes.h"

using namespace simtest;
using sim::Bytes;

namespace {

// Function 3 asks station 1 for one register from 0x002D, which is holding register 45. With its
// two CRC bytes the request is 8 bytes long.
const Bytes kReadInterval = HexCrc(QStringLiteral("01 03 00 2D 00 01"));
// The value 0x003C is 60, what register 45 holds after a start with default options. The reply is
// 7 bytes long, hence the 7 given to ask() wherever it is expected.
const Bytes kIntervalReply = HexCrc(QStringLiteral("01 03 02 00 3C"));

// A recorder, started, and a master on its port.
struct Line {
    // A failed start only prints a warning here, since a constructor cannot end a test; a test
    // that depends on it checks `started` itself.
    explicit Line(sim::Options o = {}) : recorder(o) {
        std::string why;
        started = recorder.start(&why);
        if (!started) qWarning("start: %s", why.c_str());
        master.open(recorder.devicePath());
    }
    // Declared before the master, so it is built first and destroyed last: the pseudo-terminal
    // outlives the master's use of it.
    sim::Recorder recorder;
    RawMaster master;
    bool started = false;
};

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data has filled in.
// The tests build their own Line, so faults, logs and register values do not carry over from one
// row or test to the next.
class TestSimWire : public QObject {
    Q_OBJECT
private slots:
    void faults_data();
    void faults();
    void faultSelection();
    void closedPtyCanStartAgain();
    void framing_data();
    void framing();
    void logsEveryPiece();
    void broadcastAndStation();
    void adapterEchoesEveryPiece_data();
    void adapterEchoesEveryPiece();
    void busy_data();
    void busy();
    void portReopened();
    void download();
    void pacedLine_data();
    void pacedLine();
};

// Each rule is text for ParseFaultRule: a fault's name, then optional settings after a colon, as
// in "short:keep=5". An empty `wire` means that the master must receive nothing.
void TestSimWire::faults_data() {
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QString>("wire");     // what the master receives; for noise, after the noise
    QTest::addColumn<int>("noise");        // random bytes in front of `wire`
    QTest::addColumn<int>("quietMs");      // nothing at all arrives before this
    QTest::addColumn<bool>("hangUp");
    // Flipping all eight bits of the last byte keeps the frame 7 bytes long and makes its CRC
    // certain to be wrong.
    Bytes bad = kIntervalReply;
    bad.back() ^= 0xFF;
    const QString reply = ToHex(kIntervalReply);
    QTest::newRow("no fault") << QStringList{} << reply << 0 << 0 << false;
    QTest::newRow("silence") << QStringList{"silence"} << "" << 0 << 0 << false;
    QTest::newRow("short") << QStringList{"short"} << "01 03 02" << 0 << 0 << false;
    // Five bytes are all of the reply but its CRC; without `keep` the row above expects three.
    QTest::newRow("short, 5 bytes") << QStringList{"short:keep=5"} << "01 03 02 00 3C" << 0 << 0 << false;
    QTest::newRow("bad CRC") << QStringList{"badcrc"} << ToHex(bad) << 0 << 0 << false;
    // An exception answers with the function's high bit set, 0x03 becoming 0x83, and one code
    // byte. The plain rule is expected to give code 04.
    QTest::newRow("exception 04") << QStringList{"exception"} << ToHex(HexCrc(QStringLiteral("01 83 04"))) << 0 << 0
                                  << false;
    QTest::newRow("exception 06") << QStringList{"exception:code=6"} << ToHex(HexCrc(QStringLiteral("01 83 06"))) << 0
                                  << 0 << false;
    // The 400 ms delay lies between the 200 ms that must stay quiet and the 600 ms read that
    // follows, so a slow machine has room on both sides.
    QTest::newRow("late") << QStringList{"late:late=400"} << reply << 0 << 200 << false;
    // The noise is random, so its content cannot be compared: the test asks for 5 + 7 = 12 bytes
    // and compares the last 7.
    QTest::newRow("noise") << QStringList{"noise:noise=5"} << reply << 5 << 0 << false;
    QTest::newRow("echo") << QStringList{"echo"} << ToHex(Concat({kReadInterval, kIntervalReply})) << 0 << 0 << false;
    QTest::newRow("echo and bad CRC") << QStringList{"echo", "badcrc"} << ToHex(Concat({kReadInterval, bad})) << 0
                                      << 0 << false;
    QTest::newRow("pty closed") << QStringList{"close"} << "" << 0 << 0 << true;
    // The recorder's own echo goes with its answer; an adapter's echo goes
    // back whatever the recorder does.
    const QString echoed = ToHex(kReadInterval);
    QTest::newRow("echo, silent recorder") << QStringList{"echo", "silence"} << "" << 0 << 0 << false;
    QTest::newRow("adapter echo") << QStringList{"adapter-echo"} << ToHex(Concat({kReadInterval, kIntervalReply})) << 0
                                  << 0 << false;
    QTest::newRow("adapter echo, silent recorder") << QStringList{"adapter-echo", "silence"} << echoed << 0 << 0 << false;
    // The two rules of the row above in the other order, with the same bytes expected: the order
    // in which they are added must not matter.
    QTest::newRow("silent recorder, adapter echo") << QStringList{"silence", "adapter-echo"} << echoed << 0 << 0 << false;
    QTest::newRow("adapter echo, exception")
        << QStringList{"adapter-echo", "exception:code=2"} << ToHex(Concat({kReadInterval, HexCrc(QStringLiteral("01 83 02"))}))
        << 0 << 0 << false;
    QTest::newRow("adapter echo, bad CRC") << QStringList{"adapter-echo", "badcrc"} << ToHex(Concat({kReadInterval, bad}))
                                           << 0 << 0 << false;
    // `quietMs` stays 0 although the reply is 400 ms late, because the adapter's echo may arrive
    // before it.
    QTest::newRow("adapter echo, late reply")
        << QStringList{"adapter-echo", "late:late=400"} << ToHex(Concat({kReadInterval, kIntervalReply})) << 0 << 0 << false;
    // The request has function 3, so a rule limited to function 6 leaves it without an echo.
    QTest::newRow("adapter echo of function 6 only")
        << QStringList{"adapter-echo:fn=6", "silence"} << "" << 0 << 0 << false;
    // A rule with a count of 0 has no uses left from the start and must do nothing.
    QTest::newRow("adapter echo used up")
        << QStringList{"adapter-echo:count=0", "silence"} << "" << 0 << 0 << false;
    // Closing the port wins over the adapter: not even the echo reaches the master.
    QTest::newRow("adapter echo, pty closed") << QStringList{"adapter-echo", "close"} << "" << 0 << 0 << true;
}

// Adds a row's rules to a fresh recorder, sends one request and compares what comes back byte for
// byte. Then it checks both ends of the port: the master sees a hang-up exactly when the recorder
// is no longer open.
void TestSimWire::faults() {
    QFETCH(QStringList, rules);
    QFETCH(QString, wire);
    QFETCH(int, noise);
    QFETCH(int, quietMs);
    QFETCH(bool, hangUp);
    Line line;
    QVERIFY(line.started);
    for (const QString& r : rules) line.recorder.addFault(*sim::ParseFaultRule(r.toStdString()));

    QVERIFY(line.master.send(kReadInterval));
    if (quietMs > 0) QCOMPARE(ToHex(line.master.read(quietMs)), QString());
    // With nothing expected there is no length to wait for, so the line is watched for 200 ms;
    // otherwise the read has up to 600 ms for the known number of bytes.
    const Bytes got = wire.isEmpty() ? line.master.read(200) : line.master.read(600, size_t(noise) + Hex(wire).size());
    // The length has to be checked first: QCOMPARE leaves the test when it fails, so the next line
    // never steps past the end of a reply shorter than the noise.
    QCOMPARE(got.size(), size_t(noise) + Hex(wire).size());
    QCOMPARE(ToHex(Bytes(got.begin() + noise, got.end())), wire);
    QCOMPARE(line.master.hungUp(), hangUp);
    QCOMPARE(line.recorder.isOpen(), !hangUp);
    // The request is logged once whatever the fault does to the answer, also under silence or a
    // closed port.
    QCOMPARE(line.recorder.requests().size(), size_t(1));
}

// Checks which requests a rule applies to: by function, by a number of uses and by a share of the
// requests. It also checks what a fault does to the register behind a write. The steps share one
// recorder, so clearFaults() separates them and later checks build on the value 60 left in
// register 45.
void TestSimWire::faultSelection() {
    sim::Options o;
    o.seed = 7;
    Line line(o);
    // Writes 60, the value already there, so the register reads the same whether or not the write
    // is carried out. The normal answer to function 6 repeats the request, which is why replies
    // are compared with `write` itself.
    const Bytes write = HexCrc(QStringLiteral("01 06 00 2D 00 3C"));
    // Only function 6, and only twice.
    line.recorder.addFault({sim::Fault::Silence, 6, 2});
    // The read is answered and does not count as one of the rule's two uses: both writes below
    // still meet silence, and the third gets its answer.
    QCOMPARE(line.master.ask(kReadInterval, 7), kIntervalReply);
    QCOMPARE(line.master.ask(write, 8, 150), Bytes{});
    QCOMPARE(line.master.ask(write, 8, 150), Bytes{});
    QCOMPARE(line.master.ask(write, 8), write);
    // A share of the requests: some answered, some not.
    line.recorder.clearFaults();
    sim::FaultRule half{sim::Fault::Silence};
    half.fraction = 0.5;
    line.recorder.addFault(half);
    int answered = 0;
    for (int i = 0; i < 20; ++i) answered += line.master.ask(kReadInterval, 7, 60) == kIntervalReply;
    // Twenty requests at one half give ten answers on average. The wide limits of 3 and 17 let
    // chance vary, while a rule that hits no request or every request still fails.
    QVERIFY2(answered >= 3 && answered <= 17, qPrintable(QString::number(answered)));
    // A silent request is not carried out.
    line.recorder.clearFaults();
    line.recorder.addFault({sim::Fault::Silence, 6});
    // The write carries 5. Register 45 still holding 60 afterwards shows that silence drops the
    // request itself and not just its answer.
    line.master.ask(HexCrc(QStringLiteral("01 06 00 2D 00 05")), 8, 100);
    QCOMPARE(line.recorder.holding(45), uint16_t(60));
    // A write answered as if it were taken, and forgotten; the read in front
    // of it does not use the rule up.
    line.recorder.clearFaults();
    line.recorder.addFault({sim::Fault::IgnoreWrite, -1, 1});
    // 0x012C is 300. The first such write is confirmed while the register stays at 60; the rule's
    // one use is then spent, and the same frame sent again stores 300.
    const Bytes write300 = HexCrc(QStringLiteral("01 06 00 2D 01 2C"));
    QCOMPARE(line.master.ask(kReadInterval, 7), kIntervalReply);
    QCOMPARE(line.master.ask(write300, 8), write300);
    QCOMPARE(line.recorder.holding(45), uint16_t(60));
    QCOMPARE(line.master.ask(write300, 8), write300);
    QCOMPARE(line.recorder.holding(45), uint16_t(300));
}

// After a fault has closed the port, start() on the same recorder must bring it back. The rule's
// count of 1 matters: the request after the restart would otherwise close the port again.
void TestSimWire::closedPtyCanStartAgain() {
    Line line;
    line.recorder.addFault({sim::Fault::ClosePty, -1, 1});
    line.master.send(kReadInterval);
    // No byte will come; the read gives the recorder time to close the port before hungUp() is
    // asked.
    line.master.read(300, 1);
    QVERIFY(line.master.hungUp());
    QVERIFY(!line.recorder.isOpen());
    QVERIFY(line.recorder.start());
    // The path is taken again after start(), since a new pseudo-terminal may have another name.
    RawMaster again(line.recorder.devicePath());
    QCOMPARE(again.ask(kReadInterval, 7), kIntervalReply);
}

void TestSimWire::framing_data() {
    // Each entry of `sends` is written at once; `gapMs` passes between them.
    // At 1200 baud the silence that ends a frame is 32 ms: a pause of 10 ms
    // inside a frame does not end it.
    QTest::addColumn<int>("baud");
    QTest::addColumn<QStringList>("sends");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("wire");
    const QString read = ToHex(kReadInterval);
    const QString reply = ToHex(kIntervalReply);
    // A request to station 2, which this recorder must pass over without losing its place in the
    // bytes that follow.
    const QString other = ToHex(HexCrc(QStringLiteral("02 03 00 1C 00 04")));
    // Three bytes of head, eight of data and two of CRC make 13 bytes, so a reply on the line does
    // not have the 8-byte length of the read requests used here.
    const QString otherReply = ToHex(HexCrc(QStringLiteral("02 03 08 00 00 00 00 00 00 00 00")));
    QString badCrc = read;
    // ToHex puts a space between bytes, so the last two characters are the last byte. The CRC of
    // this request is 14 03, and 00 in place of the 03 makes it wrong.
    badCrc.replace(badCrc.size() - 2, 2, QStringLiteral("00"));
    // Noise and request go out in one write with no silence between them, so the recorder has to
    // find the frame inside the run of bytes.
    QTest::newRow("noise right before") << 9600 << QStringList{QStringLiteral("FF 00 13 ") + read} << 0 << reply;
    // At 9600 baud the silence that ends a frame is about 4 ms, an eighth of that at 1200, so a
    // gap of 30 ms clearly separates the two writes.
    QTest::newRow("noise, silence, request") << 9600 << QStringList{QStringLiteral("FF 00 13"), read} << 30 << reply;
    QTest::newRow("other station, then ours at once") << 9600 << QStringList{other + u' ' + read} << 0 << reply;
    QTest::newRow("other station, silence, ours") << 9600 << QStringList{other, read} << 30 << reply;
    QTest::newRow("other station's reply, silence, ours") << 9600 << QStringList{otherReply, read} << 30 << reply;
    // Fourteen characters are five bytes, "01 03 00 2D 00"; the rest never comes, and the silence
    // must make the recorder drop them.
    QTest::newRow("cut request, silence, whole one") << 9600 << QStringList{read.left(14), read} << 30 << reply;
    // left(8) is the first three bytes, and mid(9) skips the space after them and takes the other
    // five.
    QTest::newRow("request in two writes, 10 ms apart") << 1200 << QStringList{read.left(8), read.mid(9)} << 10 << reply;
    QTest::newRow("bad CRC, silence, request") << 9600 << QStringList{badCrc, read} << 30 << reply;
    QTest::newRow("only a bad CRC") << 9600 << QStringList{badCrc} << 0 << QString();
    QTest::newRow("only another station") << 9600 << QStringList{other} << 0 << QString();
}

// Sends a row's pieces with the pause after each, then compares everything that came back. The
// closing request shows that no leftover bytes upset the next frame.
void TestSimWire::framing() {
    QFETCH(int, baud);
    QFETCH(QStringList, sends);
    QFETCH(int, gapMs);
    QFETCH(QString, wire);
    sim::Options o;
    o.baud = baud;
    Line line(o);
    for (const QString& s : sends) {
        QVERIFY(line.master.send(Hex(s)));
        if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    const size_t expected = Hex(wire).size();
    // When nothing is expected, SIZE_MAX lifts the limit on length, so any stray byte within the
    // 150 ms makes the comparison fail.
    QCOMPARE(ToHex(line.master.read(expected ? 500 : 150, expected ? expected : SIZE_MAX)), wire);
    // And in step afterwards.
    QCOMPARE(line.master.ask(kReadInterval, 7), kIntervalReply);
}

// requests() logs whatever arrives, split into pieces, and not just what the recorder answers. One
// write of 2 + 8 + 8 = 18 bytes gives three entries, and replies() gains only the answer to the
// third.
void TestSimWire::logsEveryPiece() {
    Line line;
    const Bytes other = HexCrc(QStringLiteral("02 06 00 2D 00 01"));
    line.master.send(Concat({Hex(QStringLiteral("AA 55")), other, kReadInterval}));
    QCOMPARE(line.master.read(500, 7), kIntervalReply);
    line.master.send(Hex(QStringLiteral("01 03 00")));
    // The cut frame is complete for the log only once silence has ended it; this wait lets that
    // happen before the log is read.
    line.master.read(100);
    const auto log = line.recorder.requests();
    QCOMPARE(log.size(), size_t(4));
    QCOMPARE(log[0], Hex(QStringLiteral("AA 55")));
    QCOMPARE(log[1], other);
    QCOMPARE(log[2], kReadInterval);
    QCOMPARE(log[3], Hex(QStringLiteral("01 03 00")));
    QCOMPARE(line.recorder.replies(), std::vector<Bytes>{kIntervalReply});
    line.recorder.clearRequests();
    QVERIFY(line.recorder.requests().empty());
}

void TestSimWire::broadcastAndStation() {
    Line line;
    // Station 0: carried out, not answered.
    QCOMPARE(line.master.ask(HexCrc(QStringLiteral("00 06 00 2D 00 0A")), 8, 150), Bytes{});
    QCOMPARE(line.recorder.holding(45), uint16_t(10));
    // From here station 1 gets no answer and station 5 does. Its reply carries 0x000A, the 10 that
    // the broadcast stored.
    line.recorder.setStation(5);
    QCOMPARE(line.master.ask(kReadInterval, 7, 150), Bytes{});
    QCOMPARE(line.master.ask(HexCrc(QStringLiteral("05 03 00 2D 00 01")), 7),
             HexCrc(QStringLiteral("05 03 02 00 0A")));
}

// An echoing adapter sends back all that the master sends, piece by piece:
// also what the recorder never answers. The recorder still answers its own.
void TestSimWire::adapterEchoesEveryPiece_data() {
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("wire");
    const QString other = ToHex(HexCrc(QStringLiteral("02 03 00 2D 00 01")));
    QString badCrc = ToHex(kReadInterval);
    badCrc.replace(badCrc.size() - 2, 2, QStringLiteral("00"));
    const QString broadcast = ToHex(HexCrc(QStringLiteral("00 06 00 2D 00 0A")));
    QTest::newRow("another station's request") << other << other;
    QTest::newRow("a bad CRC") << badCrc << badCrc;
    // The recorder carries out a broadcast but does not answer it, so the adapter's copy is all
    // that comes back.
    QTest::newRow("a broadcast") << broadcast << broadcast;
    QTest::newRow("noise") << QStringLiteral("AA 55 13") << QStringLiteral("AA 55 13");
    QTest::newRow("noise, then ours") << QStringLiteral("AA 55 ") + ToHex(kReadInterval)
                                      << QStringLiteral("AA 55 ") + ToHex(Concat({kReadInterval, kIntervalReply}));
    const QString write = ToHex(HexCrc(QStringLiteral("01 06 00 2D 00 3C")));
    // The answer to function 6 equals its request, so the adapter's copy and the recorder's reply
    // look the same; only the 16 bytes in all tell that both came.
    QTest::newRow("a single write: two copies") << write << write + u' ' + write;
}

void TestSimWire::adapterEchoesEveryPiece() {
    QFETCH(QString, sent);
    QFETCH(QString, wire);
    Line line;
    line.recorder.addFault(*sim::ParseFaultRule("adapter-echo"));
    QVERIFY(line.master.send(Hex(sent)));
    QCOMPARE(ToHex(line.master.read(600, Hex(wire).size())), wire);
}

// --busy: an answer starts its base time plus the time per register after
// the request; the adapter's echo does not wait for it.
void TestSimWire::busy_data() {
    QTest::addColumn<int>("baseMs");
    QTest::addColumn<int>("perRegUs");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("replyLength");
    QTest::addColumn<int>("quietMs");  // nothing of the reply before this
    // The answer is due after 150 ms; each row's quiet time ends 10 ms before the answer is due.
    QTest::newRow("base only, one register") << 150 << 0 << ToHex(kReadInterval) << 7 << 140;
    // 0x0064 is 100 registers, and 100 × 2000 µs is 200 ms. The reply has 3 + 200 + 2 = 205 bytes.
    QTest::newRow("per register, 100 registers of memory")
        << 0 << 2000 << ToHex(HexCrc(QStringLiteral("01 04 00 00 00 64"))) << 205 << 190;
    // 100 ms plus 4 × 25 ms is 200 ms, and the reply has 3 + 8 + 2 = 13 bytes.
    QTest::newRow("base and per register, 4 registers")
        << 100 << 25000 << ToHex(HexCrc(QStringLiteral("01 03 00 1C 00 04"))) << 13 << 190;
    // 100 ms plus 1 × 50 ms is 150 ms. Were the value 0x003C taken for a count, the wait would be
    // 100 + 60 × 50 = 3100 ms, longer than busy() reads.
    QTest::newRow("a single write counts one register")
        << 100 << 50000 << ToHex(HexCrc(QStringLiteral("01 06 00 2D 00 3C"))) << 8 << 140;
    QTest::newRow("a coil write counts one register")
        << 100 << 50000 << ToHex(HexCrc(QStringLiteral("01 05 00 00 FF 00"))) << 8 << 140;
}

// The adapter's echo marks the moment when the request is on the line. The reply's content differs
// from row to row, so only its length and CRC are checked.
void TestSimWire::busy() {
    QFETCH(int, baseMs);
    QFETCH(int, perRegUs);
    QFETCH(QString, request);
    QFETCH(int, replyLength);
    QFETCH(int, quietMs);
    sim::Options o;
    o.busyBaseMs = baseMs;
    o.busyPerRegUs = perRegUs;
    Line line(o);
    QVERIFY(line.started);
    line.recorder.addFault(*sim::ParseFaultRule("adapter-echo"));
    const Bytes q = Hex(request);
    QVERIFY(line.master.send(q));
    // The echo at once, then nothing until the processing time has passed.
    QCOMPARE(ToHex(line.master.read(quietMs, q.size(), quietMs)), request);
    const Bytes reply = line.master.read(2000, size_t(replyLength));
    QCOMPARE(reply.size(), size_t(replyLength));
    QVERIFY(sim::CrcOk(reply));
}

// The master closing its end must not end the recorder: the same path opens again without another
// start().
void TestSimWire::portReopened() {
    Line line;
    QCOMPARE(line.master.ask(kReadInterval, 7), kIntervalReply);
    line.master.close();
    QVERIFY(line.master.open(line.recorder.devicePath()));
    QCOMPARE(line.master.ask(kReadInterval, 7), kIntervalReply);
}

void TestSimWire::download() {
    sim::Options o;
    o.records = 300;  // 3000 bytes at one channel
    Line line(o);
    // Register 39 gives the bytes in use: 300 records of 10 bytes each.
    QCOMPARE(line.recorder.holding(39), uint16_t(3000));
    // The 200-byte blocks of a page download, past the last record, and one
    // block that runs off the end of memory.
    std::vector<int> blocks;
    // Sixteen blocks start at 0, 200 and so on up to 3000, so the last one begins right behind the
    // records.
    for (int i = 0; i < 16; ++i) blocks.push_back(200 * i);
    // 65400 + 200 is 65600, 64 bytes past the 65536 that a 16-bit address can reach.
    blocks.push_back(65400);
    for (int address : blocks) {
        // The address counts bytes but the length counts registers: 100 registers are 200 bytes.
        // The casts split the address, so 65400 is sent as FF 78.
        const Bytes request = Crc({0x01, 0x04, uint8_t(address >> 8), uint8_t(address), 0x00, 100});
        const Bytes reply = line.master.ask(request, 205);
        QCOMPARE(reply.size(), size_t(205));
        QVERIFY(sim::CrcOk(reply));
        // 0xC8 is 200, the number of data bytes; the block that passes the end of memory has to be
        // full length too.
        QCOMPARE(ToHex(Bytes(reply.begin(), reply.begin() + 3)), QStringLiteral("01 04 C8"));
        QCOMPARE(Bytes(reply.begin() + 3, reply.end() - 2), line.recorder.memory(address, 200));
    }
    // Record 300 fills bytes 2990 to 2999; the two bytes after it were never written and read FF.
    const Bytes last = line.recorder.memory(2990, 12);
    QCOMPARE(ToHex(Bytes(last.begin(), last.begin() + 2)), QStringLiteral("5B 5D"));
    QCOMPARE(ToHex(Bytes(last.begin() + 10, last.end())), QStringLiteral("FF FF"));
    // 36 of these bytes lie below 65536 and 64 above; both parts must read FF.
    QCOMPARE(line.recorder.memory(65500, 100), Bytes(100, 0xFF));
    // One record, as the record-by-record download reads it: record 3 at byte 20.
    QCOMPARE(line.master.ask(HexCrc(QStringLiteral("01 04 00 14 00 05")), 15),
             Crc(Concat({Hex(QStringLiteral("01 04 0A")), line.recorder.memory(20, 10)})));
}

void TestSimWire::pacedLine_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("wire");  // what the master receives
    const QString interval = ToHex(kReadInterval);
    // 8 + 7 = 15 bytes of 11 bits take 137.5 ms at 1200 baud.
    QTest::newRow("1200 baud, interval") << 1200 << QStringList{} << interval << ToHex(kIntervalReply);
    // The echo crosses the line as well: 8 + 15 = 23 bytes take about 105 ms at 2400 baud.
    QTest::newRow("2400 baud, echo then the reply")
        << 2400 << QStringList{"echo"} << interval << ToHex(Concat({kReadInterval, kIntervalReply}));
    // 15 bytes take 68.75 ms at 2400 baud, and the fault's 100 ms come on top.
    QTest::newRow("2400 baud, late reply") << 2400 << QStringList{"late:late=100"} << interval << ToHex(kIntervalReply);
}

// With --pace every byte crosses the line in its wire time, both ways: the
// whole answer cannot be in before request and answer have crossed (plus a
// late fault's delay), and its bytes are the same as on an unpaced line.
void TestSimWire::pacedLine() {
    QFETCH(int, baud);
    QFETCH(QStringList, rules);
    QFETCH(QString, request);
    QFETCH(QString, wire);
    sim::Options o;
    o.baud = baud;
    o.pace = true;
    Line line(o);
    QVERIFY(line.started);
    // Taken from the parsed rule, so the time expected below follows the row's text.
    int lateMs = 0;
    for (const QString& r : rules) {
        const auto rule = sim::ParseFaultRule(r.toStdString());
        QVERIFY(rule);
        if (rule->fault == sim::Fault::Late) lateMs = rule->lateMs;
        line.recorder.addFault(*rule);
    }
    const Bytes q = Hex(request);
    const Bytes expected = Hex(wire);
    QElapsedTimer t;
    // Started before ask(), so the time the request needs to cross the line counts too.
    t.start();
    const Bytes got = line.master.ask(q, expected.size(), 3000);
    const qint64 elapsedMs = t.elapsed();
    QCOMPARE(ToHex(got), wire);
    const double lineMs = (q.size() + expected.size()) * 11 * 1000.0 / baud;
    // elapsed() cuts off part of a millisecond, which the 1 makes up for. There is only a lower
    // limit, because a busy machine can make the answer later but never earlier than the line
    // allows.
    QVERIFY2(elapsedMs + 1 >= qint64(lineMs) + lateMs,
             qPrintable(QStringLiteral("%1 ms, the line needs %2 ms").arg(elapsedMs).arg(lineMs + lateMs)));
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestSimWire)
#include "tst_simwire.moc"
