// The learned reply timeout on a real serial line, against the simulated
// recorder on a paced pseudo-terminal: a download from a recorder that
// slows down mid-run (its processing time five times as long) loses no
// block, and the timeouts it waited are the learned ones, backed off.
#include "blockplan.h"
#include "download.h"
#include "link.h"
#include "qtserialio.h"
#include "recorder.h"
#include "turnaround.h"

#include <QTest>
#include <functional>
#include <string>

using namespace std::chrono_literals;

namespace {

// The paced recorder at 115200 baud with 300 records (3000 bytes: 15 blocks
// of 100 registers), no record added while it runs, on a pseudo-terminal of
// the test's own; a link that learns its timeouts; the waits of the
// requests `counted` picks, in the order they went out.
struct LearningLine {
    explicit LearningLine(sim::Options o) : recorder(Paced(o)) {}
    static sim::Options Paced(sim::Options o) {
        o.baud = 115200;
        o.pace = true;
        o.records = 300;
        o.seed = 4706;
        o.intervalS = 0;
        return o;
    }
    bool open(const std::function<bool(const QByteArray&)>& counted, std::string* why) {
        if (!recorder.start(why)) return false;
        port.setPortName(QString::fromStdString(recorder.devicePath()));
        port.setBaudRate(115200);
        if (!port.open(nullptr)) return false;
        link.setTurnaround(&book);
        QObject::connect(&link, &modbus::ModbusLink::frameLogged, [this, counted](const modbus::FrameEvent& f) {
            if (f.direction == modbus::FrameEvent::Direction::Sent && f.timeout && counted(f.bytes)) waits << *f.timeout;
        });
        return true;
    }
    sim::Recorder recorder;
    modbus::QtSerialIO port;
    modbus::ModbusLink link{port};
    modbus::TurnaroundBook book;
    QList<modbus::TimeoutChoice> waits;
};

ops::DownloadOptions Verified(bool secondPass) {
    ops::DownloadOptions options;
    options.policy = ops::Policy::Verified;
    options.timeout = 1000ms;
    options.retries = 2;
    options.secondPass = secondPass;
    return options;
}

}  // namespace

class TstLearnedTimeout : public QObject {
    Q_OBJECT
private slots:
    void recorderThatSlowsDown_data() {
        QTest::addColumn<int>("baseMs");
        QTest::addColumn<int>("perRegUs");
        QTest::addColumn<int>("slowAfter");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("passes");  // over the memory of 15 blocks
        // The last wait may reach the ceiling: after a step as large as
        // twentyfold, RTTVAR grows by a quarter of the step with the first
        // answers (RFC 6298), so SRTT + 4 RTTVAR stays over 1000 ms for a
        // while; so does a wait backed off to the ceiling.
        QTest::addColumn<bool>("mayReachCeiling");
        // Twenty answers to learn from, so the margin has shrunk to a few
        // ms before the processing time grows fivefold: 20 + 10 ms a block
        // becomes 150 ms.
        QTest::newRow("a slow memory, five times slower") << 20 << 100 << 20 << 5 << 2 << false;
        // Twenty times slower: 600 ms, past the learned wait doubled twice
        // (and past the three attempts of the first block so slow): the
        // last attempt waits the ceiling. Whether the fourth doubling of
        // the learned wait (about 37 or 38 ms) falls just short of 600 ms or
        // just past it decides how many answers it learns from by the end.
        QTest::newRow("twenty times slower") << 20 << 100 << 26 << 20 << 2 << true;
        // The first answer is already slower: nothing but the ceiling stood.
        QTest::newRow("slower from the second answer") << 20 << 100 << 1 << 5 << 1 << false;
    }
    void recorderThatSlowsDown() {
        QFETCH(int, baseMs);
        QFETCH(int, perRegUs);
        QFETCH(int, slowAfter);
        QFETCH(int, factor);
        QFETCH(int, passes);
        QFETCH(bool, mayReachCeiling);
        sim::Options o;
        o.busyBaseMs = baseMs;
        o.busyPerRegUs = perRegUs;
        o.slowAfter = slowAfter;
        o.slowFactor = factor;
        LearningLine line(o);
        std::string why;
        // The waits of reads of a block's length (pieces of other lengths,
        // read while a reply is still owed, are kinds of their own).
        QVERIFY2(line.open([](const QByteArray& request) {
            return modbus::CountClass(modbus::RegistersOf(request)) == modbus::CountClass(100);
        }, &why), why.c_str());
        const QList<modbus::TimeoutChoice>& waits = line.waits;

        // The memory once or twice: the first pass learns, the second runs on what was learned.
        QList<ops::BlockSpan> plan;
        for (int i = 0; i < passes; ++i) plan += ops::PointerBlocks(3000);
        auto op = line.link.begin();
        ops::Download run(line.link, Verified(false));
        const ops::DownloadResult r = run.run(1, plan);
        QCOMPARE(r.blocks.size(), plan.size());
        QVERIFY2(r.lost().isEmpty(), qPrintable(QStringLiteral("%1 blocks lost").arg(r.lost().size())));
        // The recorder also answers the requests whose timeout ran out:
        // none of those answers is taken for a later block's.
        QStringList shifted;
        for (const ops::BlockRead& b : r.blocks) {
            const std::vector<uint8_t> m = line.recorder.memory(int(b.span.address), 2 * b.span.registers);
            if (b.data != QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.size())))
                shifted << QString::number(b.span.address);
        }
        QVERIFY2(shifted.isEmpty(), qPrintable(QStringLiteral("blocks holding another block's data: ") + shifted.join(u' ')));

        // The first block waited the ceiling; learned waits came after it,
        // and the last one covers the slower recorder (its processing time
        // at least, 30 ms times the factor).
        QCOMPARE(waits.first().learned, false);
        QCOMPARE(waits.first().timeout, 1000ms);
        int learned = 0;
        for (const modbus::TimeoutChoice& w : waits) learned += w.learned;
        QVERIFY(learned >= plan.size() / 2);
        QVERIFY(waits.last().learned);
        QVERIFY2(waits.last().timeout >= std::chrono::milliseconds(30 * factor) &&
                     (waits.last().timeout < 1000ms || (mayReachCeiling && waits.last().timeout == 1000ms)),
                 qPrintable(QStringLiteral("%1 ms").arg(waits.last().timeout.count())));
    }

    // A block lost through every attempt of the main pass: those attempts
    // wait what was learned (backed off), the last one too, for the block is
    // asked for again after the last block; the second pass's last attempt
    // waits the ceiling.
    void lastAttemptOfTheMainPass() {
        sim::Options o;
        o.busyBaseMs = 5;
        LearningLine line(o);
        line.recorder.addFault(*sim::ParseFaultRule("silence:fn=4:addr=2000:count=5"));
        std::string why;
        // The requests for block 10 (address 2000).
        QVERIFY2(line.open([](const QByteArray& request) { return request.startsWith(QByteArray::fromHex("010407d0")); },
                           &why),
                 why.c_str());
        const QList<modbus::TimeoutChoice>& block10 = line.waits;
        auto op = line.link.begin();
        ops::Download run(line.link, Verified(true));
        const ops::DownloadResult r = run.run(1, ops::PointerBlocks(3000));
        QVERIFY(r.lost().isEmpty());
        QCOMPARE(r.reread, 1);
        // Three attempts in the main pass, three in the second (the sixth answered).
        QCOMPARE(block10.size(), 6);
        for (int i = 0; i < 5; ++i) QVERIFY2(block10[i].learned && block10[i].timeout < 1000ms, qPrintable(QString::number(i)));
        QCOMPARE(block10[5].learned, false);
        QCOMPARE(block10[5].timeout, 1000ms);
    }
};

QTEST_GUILESS_MAIN(TstLearnedTimeout)
#include "tst_learnedtimeout.moc"
