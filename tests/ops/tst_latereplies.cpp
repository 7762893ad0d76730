// Replies later than the timeout, against the simulated recorder (paced at
// 38400 baud) on a pseudo-terminal of this test's own: the record information, a live read,
// a download of the blocks the pointer covers and a record-by-record run,
// each right after a request whose reply came 1.2 or 3 times the response
// timeout late. Every value taken is the recorder's own, or the exchange
// names its fault: a late reply is never taken as another request's.
#include "blockplan.h"
#include "download.h"
#include "exchange.h"
#include "link.h"
#include "liveread.h"
#include "qtserialio.h"
#include "recorder.h"
#include "recordinfo.h"
#include "recordlayout.h"
#include "registermap.h"

#include <QSignalSpy>
#include <QTest>
#include <string>

namespace {

using std::chrono::milliseconds;

constexpr int kCeiling = 100;  // the response timeout of these tests, ms
constexpr int kRecords = 60;
constexpr int kIntervalRegister = 45;  // holds the recording interval, 3600: a value that stands still

// Paced, as a real line: a reply's bytes follow each other at the line's
// speed, so the copy queued behind a late reply comes after it, not with it.
sim::Options Paced(int channels) {
    sim::Options o{1, 38400, channels, kRecords, 3600};
    o.pace = true;
    return o;
}

struct Line {
    explicit Line(int channels) : recorder(Paced(channels)) {}
    bool open() {
        std::string error;
        if (!recorder.start(&error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        port.setPortName(QString::fromStdString(recorder.devicePath()));
        port.setBaudRate(38400);
        QString why;
        if (!port.open(&why)) return false;
        QObject::connect(&link, &modbus::ModbusLink::frameLogged, &link, [this](const modbus::FrameEvent& f) {
            if (f.late) ++lateLogged;
        });
        op = link.begin(true);
        return bool(op);
    }
    QByteArray memory(qint64 from, int length) const {
        const auto m = recorder.memory(int(from), length);
        return QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.size()));
    }
    sim::Recorder recorder;
    modbus::QtSerialIO port;
    modbus::ModbusLink link{port};
    modbus::Operation op;
    int lateLogged = 0;
};

ops::ExchangeOptions Verified(int retries = 2) {
    ops::ExchangeOptions o;
    o.policy = ops::Policy::Verified;
    o.timeout = milliseconds(kCeiling);
    o.retries = retries;
    return o;
}

ops::DownloadOptions VerifiedDownload(int channels) {
    ops::DownloadOptions o;
    o.policy = ops::Policy::Verified;
    o.timeout = milliseconds(kCeiling);
    o.retries = 2;
    o.layout = records::Layout{channels};
    o.secondPass = true;
    return o;
}

}  // namespace

class TestLateReplies : public QObject {
    Q_OBJECT
private slots:
    void afterALateReply_data();
    void afterALateReply();
};

// `fault`: km4706-sim's --fault form with the lateness left out (added from
// the factor). "once" rows make one request late: the one before the
// request under test, of the same shape. "half" rows make every other one
// late at random.
void TestLateReplies::afterALateReply_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("once");
    // Whether the late reply itself comes in the quiet wait and is dropped
    // there (the traffic log shows it). A short reply 1.2 x the timeout late
    // does; a block's reply then still comes within its attempt (the timeout
    // plus 62 ms on the line at 38400); at 3 x the retry after the quiet wait
    // takes it, the same bytes as its own.
    QTest::addColumn<bool>("dropped");
    // The retries of the live read (2 unless a row says otherwise).
    QTest::addColumn<int>("liveRetries");
    for (double factor : {1.2, 3.0}) {
        const QByteArray f = QByteArray::number(factor);
        const bool dropped = factor < 2;
        QTest::newRow("info after a late live read, " + f + "x") << "info" << 1 << "late:fn=3:addr=45:count=1" << factor << true
                                                                 << dropped << 2;
        QTest::newRow("live after a late record count, " + f + "x") << "live" << 1 << "late:fn=3:addr=38:count=1" << factor
                                                                    << true << dropped << 2;
        QTest::newRow("blocks after a late block 0, one channel, " + f + "x")
            << "blocks" << 1 << "late:fn=4:addr=0:count=1" << factor << true << false << 2;
        QTest::newRow("blocks after a late block 0, two channels, " + f + "x")
            << "blocks" << 2 << "late:fn=4:addr=0:count=1" << factor << true << false << 2;
        QTest::newRow("records after a late record 2, " + f + "x") << "records" << 1 << "late:fn=4:addr=10:count=1" << factor
                                                                   << true << dropped << 2;
    }
    // The live read, sent once, stays unanswered: the record count's
    // request is the next one after the late reply's.
    QTest::newRow("info after a live read sent once and late, 1.2x")
        << "info" << 1 << "late:fn=3:addr=45:count=1" << 1.2 << true << true << 0;
    QTest::newRow("info and live, half of them late, 1.2x") << "info" << 1 << "late:fn=3:fraction=0.5" << 1.2 << false << false << 2;
    QTest::newRow("blocks, half of them late, 1.2x") << "blocks" << 1 << "late:fn=4:fraction=0.5" << 1.2 << false << false << 2;
    QTest::newRow("blocks, half of them late, 3x") << "blocks" << 2 << "late:fn=4:fraction=0.5" << 3.0 << false << false << 2;
    QTest::newRow("records, half of them late, 1.2x") << "records" << 1 << "late:fn=4:fraction=0.5" << 1.2 << false << false << 2;
}

void TestLateReplies::afterALateReply() {
    QFETCH(QString, operation);
    QFETCH(int, channels);
    QFETCH(QString, fault);
    QFETCH(double, factor);
    QFETCH(bool, once);
    QFETCH(bool, dropped);
    QFETCH(int, liveRetries);
    Line line(channels);
    QVERIFY(line.open());
    const QString rule = fault + QStringLiteral(":late=%1").arg(int(kCeiling * factor));
    line.recorder.addFault(*sim::ParseFaultRule(rule.toStdString()));
    const records::Layout layout{channels};
    const qint64 pointer = qint64(kRecords) * layout.recordBytes();
    // A value taken must be the recorder's; one not taken must say why.
    const auto named = [](const ops::Exchange& x) {
        return x.ok() || (x.verdict && !modbus::DescribeVerdict(*x.verdict).isEmpty());
    };

    if (operation == u"info" || operation == u"live") {
        ops::LiveRead live(line.link, Verified(liveRetries));
        ops::RecordInfoOptions io;
        io.exchange = Verified();
        ops::RecordInfo info(line.link, io);
        for (int round = 0; round < (once ? 1 : 4); ++round) {
            if (operation == u"info") {
                const ops::LiveReading before = live.read(1, {0x03, kIntervalRegister, 1});
                if (before.exchange.ok()) QCOMPARE(before.values, QList<int>{3600});
                const ops::RecordInfoResult r = info.run(1);
                QVERIFY(named(r.count));
                if (r.count.ok()) QCOMPARE(r.records, std::optional<int>(kRecords));
                QVERIFY(named(r.pointer));
                if (r.pointer.ok()) QCOMPARE(r.pointerBytes, std::optional<int>(int(pointer)));
                if (once) QVERIFY(r.count.ok() && r.pointer.ok());
            } else {
                const ops::RecordInfoResult r = info.run(1);
                if (r.count.ok()) QCOMPARE(r.records, std::optional<int>(kRecords));
                const ops::LiveReading after = live.read(1, {0x03, kIntervalRegister, 1});
                QVERIFY(named(after.exchange));
                if (after.exchange.ok()) QCOMPARE(after.values, QList<int>{3600});
                if (once) QVERIFY(after.exchange.ok());
            }
        }
    } else if (operation == u"blocks") {
        ops::Download download(line.link, VerifiedDownload(channels));
        const QList<ops::BlockSpan> plan = ops::PointerBlocks(pointer);
        const ops::DownloadResult r = download.run(1, plan);
        QCOMPARE(r.end, records::DownloadEnd::Completed);
        QCOMPARE(r.blocks.size(), plan.size());
        for (const ops::BlockRead& b : r.blocks) {
            QVERIFY(b.verdict);
            if (b.ok()) QCOMPARE(b.data, line.memory(b.span.address, 2 * b.span.registers));
            else QVERIFY(b.data.isEmpty());
        }
        if (once) QCOMPARE(r.lost(), QList<int>{});
    } else {
        ops::Download download(line.link, VerifiedDownload(channels));
        for (int n = 1; n <= 6; ++n) {
            bool cut = false;
            const ops::BlockSpan span{layout.recordAddress(n), layout.recordRegisters()};
            const ops::BlockRead b = download.read(1, span, &cut);
            QVERIFY(!cut);
            QVERIFY(b.verdict);
            if (b.ok()) QCOMPARE(b.data, line.memory(span.address, layout.recordBytes()));
            else QVERIFY(b.data.isEmpty());
            if (once) QVERIFY(b.ok());
        }
    }
    // The late reply was dropped where the traffic log shows it.
    if (dropped) QVERIFY(line.lateLogged > 0);
}

QTEST_GUILESS_MAIN(TestLateReplies)
#include "tst_latereplies.moc"
