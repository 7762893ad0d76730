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

using namespace std::chrono_literals;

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
        o.baud = 115200;
        o.pace = true;
        o.records = 300;  // 3000 bytes: 15 blocks of 100 registers
        o.seed = 4706;
        o.intervalS = 0;  // no record is added while it runs
        o.busyBaseMs = baseMs;
        o.busyPerRegUs = perRegUs;
        o.slowAfter = slowAfter;
        o.slowFactor = factor;
        sim::Recorder recorder(o);
        std::string why;
        QVERIFY2(recorder.start(&why), why.c_str());
        modbus::QtSerialIO port;
        port.setPortName(QString::fromStdString(recorder.devicePath()));
        port.setBaudRate(o.baud);
        QVERIFY(port.open(nullptr));
        modbus::ModbusLink link(port);
        modbus::TurnaroundBook book;
        link.setTurnaround(&book);
        QList<modbus::TimeoutChoice> waits;
        QObject::connect(&link, &modbus::ModbusLink::frameLogged, [&](const modbus::FrameEvent& f) {
            // The waits of reads of a block's length (pieces of other lengths,
            // read while a reply is still owed, are kinds of their own).
            if (f.direction == modbus::FrameEvent::Direction::Sent && f.timeout &&
                modbus::CountClass(modbus::RegistersOf(f.bytes)) == modbus::CountClass(100))
                waits << *f.timeout;
        });

        // The memory once or twice: the first pass learns, the second runs on what was learned.
        QList<ops::BlockSpan> plan;
        for (int i = 0; i < passes; ++i) plan += ops::PointerBlocks(3000);
        ops::DownloadOptions options;
        options.policy = ops::Policy::Verified;
        options.timeout = 1000ms;
        options.retries = 2;
        auto op = link.begin();
        ops::Download run(link, options);
        const ops::DownloadResult r = run.run(1, plan);
        QCOMPARE(r.blocks.size(), plan.size());
        QVERIFY2(r.lost().isEmpty(), qPrintable(QStringLiteral("%1 blocks lost").arg(r.lost().size())));
        // The recorder also answers the requests whose timeout ran out:
        // none of those answers is taken for a later block's.
        QStringList shifted;
        for (const ops::BlockRead& b : r.blocks) {
            const std::vector<uint8_t> m = recorder.memory(int(b.span.address), 2 * b.span.registers);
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
        o.baud = 115200;
        o.pace = true;
        o.records = 300;  // 15 blocks
        o.seed = 4706;
        o.intervalS = 0;
        o.busyBaseMs = 5;
        sim::Recorder recorder(o);
        std::string why;
        QVERIFY2(recorder.start(&why), why.c_str());
        recorder.addFault(*sim::ParseFaultRule("silence:fn=4:addr=2000:count=5"));
        modbus::QtSerialIO port;
        port.setPortName(QString::fromStdString(recorder.devicePath()));
        port.setBaudRate(o.baud);
        QVERIFY(port.open(nullptr));
        modbus::ModbusLink link(port);
        modbus::TurnaroundBook book;
        link.setTurnaround(&book);
        QList<modbus::TimeoutChoice> block10;
        QObject::connect(&link, &modbus::ModbusLink::frameLogged, [&](const modbus::FrameEvent& f) {
            if (f.direction == modbus::FrameEvent::Direction::Sent && f.timeout &&
                f.bytes.startsWith(QByteArray::fromHex("010407d0")))
                block10 << *f.timeout;
        });
        ops::DownloadOptions options;
        options.policy = ops::Policy::Verified;
        options.timeout = 1000ms;
        options.retries = 2;
        options.secondPass = true;
        auto op = link.begin();
        ops::Download run(link, options);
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
