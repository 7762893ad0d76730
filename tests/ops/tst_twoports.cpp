// Two downloads on two ports at once, each port on a thread of its own
// (ops::PortThread), against two simulated recorders on pseudo-terminals of
// this test's own. That they ran side by side is read from the recorders'
// own logs: each recorder's first request came before the other's last
// reply. Each download gets every byte of its own recorder's memory. No
// window, no widgets, no QApplication.
#include "blockplan.h"
#include "download.h"
#include "link.h"
#include "portthread.h"
#include "recorder.h"
#include "registermap.h"

#include <QFuture>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>

using ops::BlockSpan;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 9600;

// A recorder at `station` holding `records` records at one channel, its line
// paced at 9600 baud as a real one: a block of 100 registers takes a quarter
// of a second to come in, so a download of ten blocks runs for seconds.
struct Recorder {
    Recorder(int station, int records) : sim(sim::Options{station, kBaud, 1, records, 3600, 1.0, 0, true}) {}
    bool start() {
        std::string error;
        if (!sim.start(&error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        return true;
    }
    QString path() const { return QString::fromStdString(sim.devicePath()); }
    QByteArray memory(qint64 from, int length) const {
        const auto m = sim.memory(int(from), length);
        return QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.size()));
    }
    // The requests for record memory the recorder received.
    int blockRequests() const {
        int n = 0;
        for (const auto& q : sim.requests()) n += q.size() == 8 && q[1] == modbus::reg::kReadRecordMemory;
        return n;
    }
    sim::Recorder sim;
};

ops::DownloadOptions Options(bool verified) {
    ops::DownloadOptions o;
    o.policy = verified ? ops::Policy::Verified : ops::Policy::FixedWaits;
    o.timeout = std::chrono::milliseconds(1000);
    o.retries = 2;
    o.pause = std::chrono::milliseconds(20);
    return o;
}

// The blocks a download of `records` records at one channel reads: the
// verified one exactly the bytes the pointer covers, the fixed waits' page
// loop whole pages up to the one the pointer falls in.
QList<BlockSpan> Plan(bool verified, int records) {
    const qint64 bytes = qint64(records) * 10;
    return verified ? ops::PointerBlocks(bytes) : ops::PageLoopBlocks(bytes / 200);
}

QFuture<ops::DownloadResult> StartDownload(ops::PortThread& port, uint8_t station, bool verified, int records,
                                           std::shared_ptr<std::atomic<bool>> stop = {}) {
    return port.run([station, verified, records, stop](modbus::ModbusLink& link) {
        ops::Download download(link, Options(verified));
        return download.run(station, Plan(verified, records), [stop] { return stop && stop->load(); });
    });
}

bool Open(ops::PortThread& port, const Recorder& r) {
    const QString why = port.open(r.path(), kBaud).result();
    if (!why.isEmpty()) qWarning("%s", qPrintable(why));
    return why.isEmpty();
}

}  // namespace

class TestTwoPorts : public QObject {
    Q_OBJECT
private slots:
    void twoAtOnce_data();
    void twoAtOnce();
    void oneAtATimeOnOnePort();
    void endedWithItsPort();
};

void TestTwoPorts::twoAtOnce_data() {
    QTest::addColumn<bool>("verifiedA");
    QTest::addColumn<bool>("verifiedB");
    QTest::newRow("both with the fixed waits") << false << false;
    QTest::newRow("both verified") << true << true;
    QTest::newRow("fixed waits on A, verified on B") << false << true;
}

void TestTwoPorts::twoAtOnce() {
    QFETCH(bool, verifiedA);
    QFETCH(bool, verifiedB);
    // Two recorders with memories of their own: 200 records at station 1,
    // 150 at station 2 (the sizes differ, so one's bytes cannot pass for the other's).
    Recorder a(1, 200), b(2, 150);
    QVERIFY(a.start());
    QVERIFY(b.start());
    ops::PortThread portA, portB;
    QVERIFY(Open(portA, a));
    QVERIFY(Open(portB, b));

    QFuture<ops::DownloadResult> fa = StartDownload(portA, 1, verifiedA, 200);
    QFuture<ops::DownloadResult> fb = StartDownload(portB, 2, verifiedB, 150);
    QVERIFY(QTest::qWaitFor([&] { return fa.isFinished() && fb.isFinished(); }, 120000));
    const ops::DownloadResult ra = fa.result(), rb = fb.result();

    // They overlapped: each recorder was asked before the other's last reply left.
    const std::vector<Clock::time_point> askedA = a.sim.requestTimes(), askedB = b.sim.requestTimes();
    const std::vector<Clock::time_point> repliedA = a.sim.replyTimes(), repliedB = b.sim.replyTimes();
    QVERIFY(!askedA.empty() && !askedB.empty() && !repliedA.empty() && !repliedB.empty());
    QVERIFY2(askedB.front() < repliedA.back(), "port B was first asked after port A's download had ended");
    QVERIFY2(askedA.front() < repliedB.back(), "port A was first asked after port B's download had ended");

    // Each download read its own plan from its own recorder, every byte.
    const struct {
        const Recorder& recorder;
        const ops::DownloadResult& result;
        bool verified;
        int records;
    } sides[] = {{a, ra, verifiedA, 200}, {b, rb, verifiedB, 150}};
    for (const auto& side : sides) {
        const QList<BlockSpan> plan = Plan(side.verified, side.records);
        QCOMPARE(side.result.end, records::DownloadEnd::Completed);
        QCOMPARE(side.result.blocks.size(), plan.size());
        QCOMPARE(side.recorder.blockRequests(), plan.size());
        QCOMPARE(side.result.lost(), QList<int>{});
        for (qsizetype i = 0; i < plan.size(); ++i) {
            const ops::BlockRead& block = side.result.blocks[i];
            QCOMPARE(block.span, plan[i]);
            QVERIFY(block.ok());
            QCOMPARE(block.data, side.recorder.memory(block.span.address, 2 * block.span.registers));
        }
        QCOMPARE(ops::MarkedRecords(side.result, records::Layout{1}), side.records);
    }
}

// Two calls given to one port at once run one after the other: the second
// one's first request leaves after the first one's last reply is in.
void TestTwoPorts::oneAtATimeOnOnePort() {
    Recorder r(1, 40);
    QVERIFY(r.start());
    ops::PortThread port;
    QVERIFY(Open(port, r));
    QFuture<ops::DownloadResult> first = StartDownload(port, 1, true, 40);
    QFuture<ops::DownloadResult> second = StartDownload(port, 1, false, 40);
    QVERIFY(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished(); }, 60000));
    QCOMPARE(first.result().end, records::DownloadEnd::Completed);
    QCOMPARE(second.result().end, records::DownloadEnd::Completed);
    // The verified download asks for 2 blocks (400 bytes), the page loop for 3 pages.
    const auto asked = r.sim.requestTimes();
    const auto replied = r.sim.replyTimes();
    QCOMPARE(asked.size(), size_t(5));
    QCOMPARE(replied.size(), size_t(5));
    QVERIFY(replied[1] < asked[2]);
    for (const ops::DownloadResult& result : {first.result(), second.result()})
        for (const ops::BlockRead& block : result.blocks) QCOMPARE(block.data, r.memory(block.span.address, 2 * block.span.registers));
}

// A port ended while its download waits ends that wait as a closing window
// does: the download ends there as cut off, and the calls still waiting are
// cancelled unrun.
void TestTwoPorts::endedWithItsPort() {
    Recorder r(1, 200);
    QVERIFY(r.start());
    QFuture<ops::DownloadResult> running, waiting;
    {
        ops::PortThread port;
        QVERIFY(Open(port, r));
        running = StartDownload(port, 1, false, 200);
        waiting = StartDownload(port, 1, false, 200);
        QVERIFY(QTest::qWaitFor([&] { return r.blockRequests() >= 2; }, 30000));
    }
    QVERIFY(running.isFinished());
    QCOMPARE(running.resultCount(), 1);
    const ops::DownloadResult cut = running.result();
    QCOMPARE(cut.end, records::DownloadEnd::PortLost);
    QVERIFY(waiting.isCanceled());
    QCOMPARE(waiting.resultCount(), 0);
    // Nothing went out after the block that was cut off.
    QTest::qWait(100);
    QVERIFY(r.blockRequests() <= cut.blocks.size() + 1);
}

QTEST_GUILESS_MAIN(TestTwoPorts)
#include "tst_twoports.moc"
