// The record information, the coil actions and the live read through the
// operations alone, against the simulated recorder on a pseudo-terminal of
// this test's own. What the operations read is held against what the
// recorder holds; what they write against what it holds afterwards, and
// the requests against frames worked out by hand. No window, no widgets.
#include "coils.h"
#include "exchange.h"
#include "link.h"
#include "liveread.h"
#include "opsbench.h"
#include "qtserialio.h"
#include "recorder.h"
#include "recordinfo.h"

#include <QSignalSpy>
#include <QTest>
#include <array>

Q_DECLARE_METATYPE(modbus::ReplyStatus)
Q_DECLARE_METATYPE(modbus::AdapterEcho)

namespace {

QByteArray Hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

// Requests with their CRCs, worked out by hand, station 1.
const QByteArray kReadCount = Hex("01 03 00 26 00 01 65 C1");
const QByteArray kReadPointer = Hex("01 03 00 27 00 02 74 00");
const QByteArray kCoil0 = Hex("01 05 00 00 FF 00 8C 3A");
const QByteArray kCoil3 = Hex("01 05 00 03 FF 00 7C 3A");
const QByteArray kZeroPointer = Hex("01 10 00 27 00 02 04 00 00 00 00 B0 51");
const QByteArray kZeroCount = Hex("01 10 00 26 00 01 02 00 00 A1 56");
const QByteArray kReadLive2 = Hex("01 03 00 00 00 02 C4 0B");

// A recorder at station 1, one channel, `records` records stored and no
// automatic record during the test; a link to it holding the operation.
struct Bench : opstest::Bench {
    explicit Bench(int records) : opstest::Bench(records, 3600) {}
    // The adapter is known not to echo, as after any read: what the writes
    // do with an adapter not yet known is tested on its own.
    bool open() {
        if (!opstest::Bench::open()) return false;
        link.adapter().learn(Hex("01 03 00 26 00 01 65 C1"), Hex("01 03 02 00 00 B8 44"));
        return true;
    }
};

ops::ExchangeOptions Options(bool verified, int retries = 2) {
    ops::ExchangeOptions o;
    o.policy = verified ? ops::Policy::Verified : ops::Policy::FixedWaits;
    o.timeout = std::chrono::milliseconds(200);
    o.retries = retries;
    return o;
}

}  // namespace

class TestRecordOps : public QObject {
    Q_OBJECT
private slots:
    void recordInfo_data();
    void recordInfo();
    void recordInfoDisplay_data();
    void recordInfoDisplay();
    void noCount();
    void manualRecord_data();
    void manualRecord();
    void learnBeforeSingleWrite_data();
    void learnBeforeSingleWrite();
    void clearPointer();
    void clearCount_data();
    void clearCount();
    void closedPort();
    void liveRead_data();
    void liveRead();
};

// --- the record information -------------------------------------------------

// A count that is not answered ends the record information before the
// pointer is asked for, or not; a lost reply is asked for again by the
// verified exchange only.
void TestRecordOps::recordInfo_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("fault");  // -1: none; else a sim::Fault on the first read
    QTest::addColumn<bool>("stopAtFailedCount");
    QTest::addColumn<QList<QByteArray>>("asked");
    QTest::addColumn<bool>("countRead");
    QTest::addColumn<int>("retries");
    const int silence = int(sim::Fault::Silence), badCrc = int(sim::Fault::BadCrc);
    const QList<QByteArray> both{kReadCount, kReadPointer};
    QTest::newRow("fixed waits") << false << -1 << false << both << true << 0;
    QTest::newRow("verified") << true << -1 << true << both << true << 0;
    QTest::newRow("fixed waits, count silent: the pointer is read all the same")
        << false << silence << false << both << false << 0;
    QTest::newRow("fixed waits, count silent, stopping there")
        << false << silence << true << QList<QByteArray>{kReadCount} << false << 0;
    QTest::newRow("fixed waits, count damaged: not asked again") << false << badCrc << false << both << false << 0;
    QTest::newRow("verified, count damaged once: asked again")
        << true << badCrc << true << QList<QByteArray>{kReadCount, kReadCount, kReadPointer} << true << 1;
}

void TestRecordOps::recordInfo() {
    QFETCH(bool, verified);
    QFETCH(int, fault);
    QFETCH(bool, stopAtFailedCount);
    QFETCH(QList<QByteArray>, asked);
    QFETCH(bool, countRead);
    QFETCH(int, retries);

    Bench bench(25);
    QVERIFY(bench.open());
    if (fault >= 0) bench.recorder.addFault({sim::Fault(fault), 0x03, 1});
    ops::RecordInfoOptions o;
    o.exchange = Options(verified);
    o.stopAtFailedCount = stopAtFailedCount;
    ops::RecordInfo info(bench.link, o);
    QSignalSpy early(&info, &ops::RecordInfo::countRead);
    const ops::RecordInfoResult r = info.run(1);

    QCOMPARE(bench.requests(), asked);
    QCOMPARE(r.retries(), retries);
    QVERIFY(!r.interrupted());
    // The count is told of before the pointer is asked for, answered or not.
    QCOMPARE(early.size(), 1);
    QCOMPARE(r.count.ok(), countRead);
    if (countRead) {
        QCOMPARE(r.records, std::optional<int>(bench.recorder.holding(38)));
        QCOMPARE(r.countRegister, std::optional<uint16_t>(bench.recorder.holding(38)));
    } else {
        QCOMPARE(r.records, std::nullopt);
        QVERIFY(r.count.verdict);
        QCOMPARE(r.count.verdict->status, fault == int(sim::Fault::Silence) ? modbus::ReplyStatus::NoReply
                                                                            : modbus::ReplyStatus::BadCrc);
    }
    if (asked.last() == kReadPointer) {
        QVERIFY(r.pointer.ok());
        QCOMPARE(r.pointerBytes, std::optional<int>(bench.recorder.holding(39)));
        QCOMPARE(bench.recorder.holding(39), 250);  // 25 records of 10 bytes
    } else {
        QVERIFY(!r.pointer.sent);
        QCOMPARE(r.pointerBytes, std::nullopt);
    }
}

// The window shows the pointer's request after the count's in the command
// box and leaves the count's reply in the reply box; the command line shows
// each request alone.
void TestRecordOps::recordInfoDisplay_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<bool>("window");
    QTest::newRow("fixed waits, the window's way") << false << true;
    QTest::newRow("fixed waits, each alone") << false << false;
    QTest::newRow("verified, the window's way") << true << true;
    QTest::newRow("verified, each alone") << true << false;
}

void TestRecordOps::recordInfoDisplay() {
    QFETCH(bool, verified);
    QFETCH(bool, window);
    Bench bench(3);
    QVERIFY(bench.open());
    ops::RecordInfoOptions o;
    o.exchange = Options(verified);
    o.appendPointer = window;
    o.keepCountReply = window;
    ops::RecordInfo info(bench.link, o);
    QSignalSpy emptied(&bench.link, &modbus::ModbusLink::stateTextChanged);
    QSignalSpy command(&bench.link, &modbus::ModbusLink::commandTextChanged);
    const ops::RecordInfoResult r = info.run(1);
    QVERIFY(r.pointer.ok());
    // Every emptying of the reply box: the count's request, and the
    // pointer's unless the count's reply stays.
    QCOMPARE(emptied.size(), window ? 1 : 2);
    const QString shown = command.last().at(0).toString().simplified();
    QCOMPARE(shown, window ? QStringLiteral("01 03 00 26 00 01 65 C1 01 03 00 27 00 02 74 00")
                           : QStringLiteral("01 03 00 27 00 02 74 00"));
}

// Register 38 at 32768 or above holds no record count: the register is
// given, the count is not.
void TestRecordOps::noCount() {
    Bench bench(0);
    QVERIFY(bench.open());
    bench.recorder.setHolding(38, 0x8000);
    ops::RecordInfo info(bench.link, {Options(true), false, false, true});
    const ops::RecordInfoResult r = info.run(1);
    QVERIFY(r.count.ok());
    QCOMPARE(r.countRegister, std::optional<uint16_t>(0x8000));
    QCOMPARE(r.records, std::nullopt);
    QCOMPARE(r.pointerBytes, std::optional<int>(0));
}

// --- the coils -----------------------------------------------------------------

// Coil 0 takes a record. It goes out once, even when the verified exchange
// would ask again for a lost reply.
void TestRecordOps::manualRecord_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<bool>("silent");
    QTest::newRow("fixed waits") << false << false;
    QTest::newRow("verified") << true << false;
    QTest::newRow("fixed waits, no reply") << false << true;
    QTest::newRow("verified, no reply: not sent again") << true << true;
}

void TestRecordOps::manualRecord() {
    QFETCH(bool, verified);
    QFETCH(bool, silent);
    Bench bench(3);
    QVERIFY(bench.open());
    if (silent) bench.recorder.addFault({sim::Fault::Silence, 0x05, 1});
    const ops::Exchange x = ops::ManualRecord(bench.link, 1, Options(verified, 2));
    QCOMPARE(bench.requests(), QList<QByteArray>{kCoil0});
    QCOMPARE(x.attempts, 1);
    QCOMPARE(x.ok(), !silent);
    QVERIFY(x.verdict);
    // A silenced request is not carried out: no record is taken.
    QCOMPARE(bench.recorder.holding(38), silent ? 3 : 4);
    QCOMPARE(bench.recorder.holding(39), silent ? 30 : 40);
    if (!silent) QCOMPARE(x.frame(), kCoil0);  // a coil write is answered with its request
}

// While the port's adapter is not known, the verified exchange reads the
// record count before a single write, until a reply (or a copy of the
// read alone) has shown what the adapter does; the fixed waits send the
// write alone. Then the write is judged by it: behind an echoing adapter
// only the recorder's own copy after the echo confirms it.
void TestRecordOps::learnBeforeSingleWrite_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("reads");  // record count reads before coil 0
    QTest::addColumn<modbus::ReplyStatus>("status");
    QTest::addColumn<modbus::AdapterEcho>("learned");
    using S = modbus::ReplyStatus;
    using A = modbus::AdapterEcho;
    QTest::newRow("no echo") << true << QStringList{} << 1 << S::Answered << A::NoEcho;
    QTest::newRow("echoing adapter") << true << QStringList{"adapter-echo"} << 1 << S::Answered << A::Echoes;
    QTest::newRow("echoing adapter, silent recorder")
        << true << QStringList{"adapter-echo", "silence"} << 1 << S::AdapterEchoOnly << A::Echoes;
    QTest::newRow("silent recorder, no echo: asked again, nothing learned")
        << true << QStringList{"silence"} << 3 << S::NoReply << A::Unknown;
    QTest::newRow("first read lost, then answered") << true << QStringList{"silence:fn=3:count=1"} << 2 << S::Answered
                                                    << A::NoEcho;
    QTest::newRow("fixed waits: the write alone, its copy confirms nothing")
        << false << QStringList{} << 0 << S::UnconfirmedCopy << A::Unknown;
    QTest::newRow("fixed waits, echoing adapter: two copies")
        << false << QStringList{"adapter-echo"} << 0 << S::Answered << A::Unknown;
}

void TestRecordOps::learnBeforeSingleWrite() {
    QFETCH(bool, verified);
    QFETCH(QStringList, faults);
    QFETCH(int, reads);
    QFETCH(modbus::ReplyStatus, status);
    Bench bench(3);
    QVERIFY(bench.open());
    bench.link.adapter().forget();
    for (const QString& f : faults) bench.recorder.addFault(*sim::ParseFaultRule(f.toStdString()));
    const ops::Exchange x = ops::ManualRecord(bench.link, 1, Options(verified, 2));
    QList<QByteArray> expected;
    for (int i = 0; i < reads; ++i) expected << kReadCount;
    expected << kCoil0;
    QCOMPARE(bench.requests(), expected);
    QVERIFY(x.verdict);
    QCOMPARE(x.verdict->status, status);
    QTEST(bench.link.adapter().state(), "learned");
    // A record was taken exactly when the recorder heard coil 0.
    const bool heard = !faults.contains(QStringLiteral("silence"));
    QCOMPARE(int(bench.recorder.holding(38)), heard ? 4 : 3);
}

// The pointer written to 0; a lost reply is asked for again by the verified
// exchange (a second write leaves the recorder as the first).
void TestRecordOps::clearPointer() {
    Bench bench(5);
    QVERIFY(bench.open());
    bench.recorder.addFault({sim::Fault::Silence, 0x10, 1});
    const ops::Exchange x = ops::ClearPointer(bench.link, 1, Options(true, 2));
    QVERIFY(x.ok());
    QCOMPARE(x.attempts, 2);
    QCOMPARE(bench.requests(), (QList<QByteArray>{kZeroPointer, kZeroPointer}));
    QCOMPARE(bench.recorder.holding(39), 0);
    QCOMPARE(bench.recorder.holding(38), 5);  // the count stays
}

// The count written to 0, then coil 3: the records are cleared. The coil
// follows a count write that was answered or not; the caller hears of the
// count's write before the coil goes out.
void TestRecordOps::clearCount_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<bool>("countRefused");
    QTest::newRow("fixed waits") << false << false;
    QTest::newRow("verified") << true << false;
    QTest::newRow("fixed waits, count write refused: the coil still goes") << false << true;
}

void TestRecordOps::clearCount() {
    QFETCH(bool, verified);
    QFETCH(bool, countRefused);
    Bench bench(5);
    QVERIFY(bench.open());
    if (countRefused) bench.recorder.addFault({sim::Fault::Exception, 0x10, 1});
    int heard = 0;
    qsizetype askedWhenHeard = -1;
    const ops::ClearCountResult r = ops::ClearCount(bench.link, 1, Options(verified), [&](const ops::Exchange& x) {
        ++heard;
        askedWhenHeard = bench.requests().size();
        QCOMPARE(x.request, kZeroCount);
    });
    QCOMPARE(heard, 1);
    QCOMPARE(askedWhenHeard, 1);
    QCOMPARE(bench.requests(), (QList<QByteArray>{kZeroCount, kCoil3}));
    QCOMPARE(r.count.ok(), !countRefused);
    if (countRefused) QCOMPARE(r.count.verdict->status, modbus::ReplyStatus::Exception);
    QVERIFY(r.coil.ok());
    QCOMPARE(bench.recorder.holding(38), 0);
    QCOMPARE(bench.recorder.holding(39), 0);
    const auto erased = bench.recorder.memory(0, 50);
    QVERIFY(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
}

// With the port closed nothing goes out and nothing is judged; 清条数 does
// not go on to the coil.
void TestRecordOps::closedPort() {
    Bench bench(5);  // not opened
    const ops::ExchangeOptions fixed = Options(false);
    const ops::Exchange manual = ops::ManualRecord(bench.link, 1, fixed);
    QVERIFY(!manual.sent);
    QVERIFY(!manual.verdict);
    const ops::ClearCountResult clear = ops::ClearCount(bench.link, 1, Options(true));
    QVERIFY(!clear.count.sent);
    QVERIFY(!clear.coil.sent);
    ops::RecordInfo info(bench.link, {fixed, true, true, false});
    QSignalSpy early(&info, &ops::RecordInfo::countRead);
    const ops::RecordInfoResult r = info.run(1);
    QVERIFY(!r.count.sent);
    QVERIFY(!r.pointer.sent);
    QCOMPARE(early.size(), 0);
    ops::LiveRead live(bench.link, fixed);
    QSignalSpy ran(&live, &ops::LiveRead::exchangeRan);
    QVERIFY(!live.read(1, {}).exchange.sent);
    QCOMPARE(ran.size(), 0);
}

// --- the live read --------------------------------------------------------------

// Two registers asked for: the live value of channel 1 and the next one
// (channel 2, not fitted: 65535, "no value"). Raw values above 40000 stand
// for raw - 65536.
void TestRecordOps::liveRead_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");  // at divisor 100
    QTest::addColumn<int>("asked");
    QTest::newRow("fixed waits") << false << 2345 << false << 2345 << "23.45" << 1;
    QTest::newRow("verified") << true << 2345 << false << 2345 << "23.45" << 1;
    QTest::newRow("below zero") << false << 65000 << false << -536 << "-05.36" << 1;
    QTest::newRow("highest positive") << true << 40000 << false << 40000 << "400.00" << 1;
    QTest::newRow("fixed waits, no reply: no values, asked once") << false << 2345 << true << 0 << "" << 1;
    QTest::newRow("verified, no reply: asked again") << true << 2345 << true << 0 << "" << 2;
}

void TestRecordOps::liveRead() {
    QFETCH(bool, verified);
    QFETCH(int, raw);
    QFETCH(bool, silent);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, asked);
    Bench bench(0);
    QVERIFY(bench.open());
    bench.recorder.setHolding(0, uint16_t(raw));
    bench.recorder.setHolding(1, 0xFFFF);
    if (silent) bench.recorder.addFault({sim::Fault::Silence, 0x03, -1});
    ops::LiveRead live(bench.link, Options(verified, 1));
    QSignalSpy ran(&live, &ops::LiveRead::exchangeRan);
    // The exchange is shown running before the reply is taken.
    qsizetype takenWhenRan = -1;
    connect(&live, &ops::LiveRead::exchangeRan, this, [&] {
        takenWhenRan = 0;
        for (const auto& e : bench.recorder.requests()) takenWhenRan += !e.empty();
    });
    const ops::LiveReading r = live.read(1, {0x03, 0, 2});

    QCOMPARE(bench.requests(), QList<QByteArray>(asked, kReadLive2));
    QCOMPARE(ran.size(), 1);  // answered or not
    QCOMPARE(takenWhenRan, qsizetype(asked));
    QVERIFY(!r.exchange.interrupted);
    const std::array<int16_t, 3> divisors{100, 100, 0};
    if (silent) {
        QVERIFY(!r.exchange.ok());
        QCOMPARE(r.exchange.verdict->status, modbus::ReplyStatus::NoReply);
        QVERIFY(r.values.isEmpty());
        QVERIFY(r.texts(divisors, 2).isEmpty());
        return;
    }
    QVERIFY(r.exchange.ok());
    QCOMPARE(r.values, (QList<int>{value, 0}));
    const QList<realtime::ValueText> texts = r.texts(divisors, 2);
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[0].index, 0);
    QCOMPARE(texts[0].text, text);
    QCOMPARE(texts[1].text, QStringLiteral("00.00"));
    // Only as many boxes as there are; a value without its divisor has none.
    QCOMPARE(r.texts(divisors, 1).size(), 1);
    QCOMPARE(r.texts(std::array<int16_t, 1>{0}, 2).size(), 0);
}

QTEST_GUILESS_MAIN(TestRecordOps)
#include "tst_recordops.moc"
