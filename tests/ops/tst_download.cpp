// Downloads of record memory through the operations alone: the blocks a
// plan reads, the records counted in what was read and the report of a
// shortfall, and whole downloads against the simulated recorder with the
// fixed waits and with the verified exchange. No window, no widgets.
#include "blockplan.h"
#include "crc16.h"
#include "download.h"
#include "link.h"
#include "newrecords.h"
#include "opsbench.h"
#include "qtserialio.h"
#include "recorder.h"
#include "registermap.h"

#include <QSignalSpy>
#include <QTest>

using ops::BlockSpan;

Q_DECLARE_METATYPE(QList<ops::BlockSpan>)
Q_DECLARE_METATYPE(ops::BlockSpan)

namespace {

QByteArray Hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

// A record at one channel: the mark, a time, a value.
QByteArray Record(int minute) {
    QByteArray r = Hex("5B 5D 25 03 11 09 00 30 01 F4");
    r[6] = char(minute);
    return r;
}

QByteArray Records(int n, int first = 0) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out += Record(first + i);
    return out;
}

// What a download read, made by hand: block i at i x 200 bytes, holding
// `blocks[i]` (an empty one stayed lost).
ops::DownloadResult ReadOf(const QList<QByteArray>& blocks, const QList<BlockSpan>& plan = {}) {
    ops::DownloadResult r;
    r.plan = plan;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        ops::BlockRead b;
        b.span = {i * 200, 100};
        b.sent = true;
        b.data = blocks[i];
        b.verdict = modbus::ReplyVerdict{};
        if (!blocks[i].isEmpty()) b.verdict->status = modbus::ReplyStatus::Answered;
        r.blocks << b;
    }
    return r;
}

}  // namespace

class TestDownload : public QObject {
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void pageLoopBlocks_data();
    void pageLoopBlocks();
    void rangeBlocks_data();
    void rangeBlocks();
    void pieces_data();
    void pieces();
    void marks_data();
    void marks();
    void recordsRead_data();
    void recordsRead();
    void report_data();
    void report();
    void misplacedMarks_data();
    void misplacedMarks();
    void againstTheRecorder_data();
    void againstTheRecorder();
    void secondPass_data();
    void secondPass();
    void stopToken();
};

// --- the plan and the count -------------------------------------------------

void TestDownload::blocks_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QList<BlockSpan>>("expected");
    QTest::newRow("pointer 0: nothing") << qint64(0) << QList<BlockSpan>{};
    QTest::newRow("one record") << qint64(10) << QList<BlockSpan>{{0, 5}};
    QTest::newRow("exactly one block") << qint64(200) << QList<BlockSpan>{{0, 100}};
    QTest::newRow("a block and a part") << qint64(250) << QList<BlockSpan>{{0, 100}, {200, 25}};
    QTest::newRow("odd count: a whole last register") << qint64(203) << QList<BlockSpan>{{0, 100}, {200, 2}};
    QTest::newRow("all the memory addresses") << qint64(65536)
                                              << QList<BlockSpan>{{65000, 100}, {65200, 100}, {65400, 68}};
}

void TestDownload::blocks() {
    QFETCH(qint64, bytes);
    QFETCH(QList<BlockSpan>, expected);
    const QList<BlockSpan> plan = ops::PointerBlocks(bytes);
    if (bytes == 65536) {
        QCOMPARE(plan.size(), 328);
        QCOMPARE(plan.mid(325), expected);
    } else {
        QCOMPARE(plan, expected);
    }
}

// The page loop reads whole blocks 0 .. last, as far as addresses reach:
// block 327 starts at 65 400, block 328 would start past 65 535.
void TestDownload::pageLoopBlocks_data() {
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<BlockSpan>>("tail");
    QTest::newRow("no pages") << qint64(-1) << 0 << QList<BlockSpan>{};
    QTest::newRow("one page") << qint64(0) << 1 << QList<BlockSpan>{{0, 100}};
    QTest::newRow("three pages") << qint64(2) << 3 << QList<BlockSpan>{{0, 100}, {200, 100}, {400, 100}};
    QTest::newRow("the last block that fits") << qint64(327) << 328 << QList<BlockSpan>{{65400, 100}};
    QTest::newRow("beyond the address range") << qint64(400) << 328 << QList<BlockSpan>{{65400, 100}};
}

void TestDownload::pageLoopBlocks() {
    QFETCH(qint64, last);
    QFETCH(int, size);
    QFETCH(QList<BlockSpan>, tail);
    const QList<BlockSpan> plan = ops::PageLoopBlocks(last);
    QCOMPARE(plan.size(), size);
    QCOMPARE(plan.mid(size - tail.size()), tail);
}

// Only the new records: from the old pointer on, in blocks of 200 bytes.
void TestDownload::rangeBlocks_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<BlockSpan>>("tail");
    QTest::newRow("nothing new") << qint64(900) << qint64(900) << 0 << QList<BlockSpan>{};
    QTest::newRow("the pointer went back") << qint64(900) << qint64(300) << 0 << QList<BlockSpan>{};
    QTest::newRow("60 records after 30") << qint64(300) << qint64(900) << 3 << QList<BlockSpan>{{300, 100}, {500, 100}, {700, 100}};
    QTest::newRow("odd count: a whole last register") << qint64(300) << qint64(503) << 2 << QList<BlockSpan>{{300, 100}, {500, 2}};
    QTest::newRow("1440 records to a full memory") << qint64(51130) << qint64(65530) << 72 << QList<BlockSpan>{{65330, 100}};
    QTest::newRow("beyond the address range") << qint64(65400) << qint64(70000) << 1 << QList<BlockSpan>{{65400, 68}};
}

void TestDownload::rangeBlocks() {
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, size);
    QFETCH(QList<BlockSpan>, tail);
    const QList<BlockSpan> plan = ops::RangeBlocks(from, to);
    QCOMPARE(plan.size(), size);
    QCOMPARE(plan.mid(size - tail.size()), tail);
    if (size > 0) QCOMPARE(plan.first().address, from);
}

// The reads of a block while replies of some lengths are still owed
// ("clash": register counts whose replies could be taken for an owed one).
// Worked out by hand from the rule: at a block's start and in the last
// block, the rest of the block when nothing it could be taken for is owed;
// otherwise the longest read that clashes with nothing, reaching into the
// next block.
void TestDownload::pieces_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("reach");
    QTest::addColumn<QList<int>>("clash");
    QTest::addColumn<BlockSpan>("piece");
    QTest::newRow("nothing owed: the block") << qint64(200) << qint64(200) << qint64(400) << qint64(600) << QList<int>{}
                                            << BlockSpan{200, 100};
    QTest::newRow("a block owed: 99 registers") << qint64(200) << qint64(200) << qint64(400) << qint64(600)
                                                << QList<int>{100} << BlockSpan{200, 99};
    QTest::newRow("100 and 99 owed: 98") << qint64(200) << qint64(200) << qint64(400) << qint64(600)
                                         << QList<int>{100, 99} << BlockSpan{200, 98};
    QTest::newRow("2 bytes left, a block owed: on into the next") << qint64(200) << qint64(398) << qint64(400)
                                                                  << qint64(600) << QList<int>{100}
                                                                  << BlockSpan{398, 99};
    QTest::newRow("2 bytes left, the block's length free: a block's length on") << qint64(200) << qint64(398)
                                                                                 << qint64(400) << qint64(600)
                                                                                 << QList<int>{99} << BlockSpan{398, 100};
    QTest::newRow("2 bytes left, nothing owed: a block's length on") << qint64(200) << qint64(398) << qint64(400)
                                                                     << qint64(600) << QList<int>{}
                                                                     << BlockSpan{398, 100};
    QTest::newRow("the last block: the rest") << qint64(400) << qint64(598) << qint64(600) << qint64(600)
                                              << QList<int>{100, 99} << BlockSpan{598, 1};
    QTest::newRow("the last block of 60 registers, 60 owed: 59") << qint64(600) << qint64(600) << qint64(720)
                                                                  << qint64(720) << QList<int>{60}
                                                                  << BlockSpan{600, 59};
    QTest::newRow("a short next block bounds the piece") << qint64(400) << qint64(594) << qint64(600)
                                                         << qint64(720) << QList<int>{100, 99, 98}
                                                         << BlockSpan{594, 63};
    QTest::newRow("every length owed: the rest, for the link to wait") << qint64(0) << qint64(0) << qint64(6)
                                                                       << qint64(6) << QList<int>{1, 2, 3}
                                                                       << BlockSpan{0, 3};
}

void TestDownload::pieces() {
    QFETCH(qint64, start);
    QFETCH(qint64, from);
    QFETCH(qint64, end);
    QFETCH(qint64, reach);
    QFETCH(QList<int>, clash);
    QFETCH(BlockSpan, piece);
    const BlockSpan got =
        ops::NextPiece(start, from, end, reach, [&](const BlockSpan& s) { return clash.contains(s.registers); });
    QCOMPARE(got, piece);
}

// The mark of what was read: the record at 0 and the one before the
// pointer, from any read that came through.
void TestDownload::marks_data() {
    QTest::addColumn<qint64>("pointer");
    QTest::addColumn<QList<QByteArray>>("blocks");  // block i at i x 200 bytes; empty: lost
    QTest::addColumn<bool>("smallRead");           // and one record read on its own at address 0
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<bool>("marked");
    QTest::newRow("an empty memory") << qint64(0) << QList<QByteArray>{} << false << QByteArray() << QByteArray() << true;
    QTest::newRow("25 records") << qint64(250) << QList<QByteArray>{Records(20), Records(5, 20)} << false << Record(0)
                                << Record(24) << true;
    QTest::newRow("the last block lost") << qint64(250) << QList<QByteArray>{Records(20), QByteArray()} << false
                                         << QByteArray() << QByteArray() << false;
    QTest::newRow("the last record cut") << qint64(250) << QList<QByteArray>{Records(20), Records(5, 20).chopped(1)} << false
                                         << QByteArray() << QByteArray() << false;
    QTest::newRow("a pointer inside a record") << qint64(245) << QList<QByteArray>{Records(20), Records(5, 20)} << false
                                               << QByteArray() << QByteArray() << false;
    QTest::newRow("only the new records, and the first read alone")
        << qint64(250) << QList<QByteArray>{QByteArray(), Records(5, 20)} << true << Record(0) << Record(24) << true;
    QTest::newRow("only the new records, the first not read")
        << qint64(250) << QList<QByteArray>{QByteArray(), Records(5, 20)} << false << QByteArray() << QByteArray() << false;
}

void TestDownload::marks() {
    QFETCH(qint64, pointer);
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(bool, smallRead);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    QFETCH(bool, marked);
    QList<ops::BlockRead> reads = ReadOf(blocks).blocks;
    if (smallRead) {
        ops::BlockRead b;
        b.span = {0, 5};
        b.sent = true;
        b.data = Record(0);
        b.verdict = modbus::ReplyVerdict{modbus::ReplyStatus::Answered};
        reads.prepend(b);
    }
    const std::optional<ops::MemoryMark> mark = ops::MarkOf(pointer, reads, records::Layout{1});
    QCOMPARE(bool(mark), marked);
    if (!mark) return;
    QCOMPARE(mark->pointer, pointer);
    QCOMPARE(mark->first, first);
    QCOMPARE(mark->last, last);
    QVERIFY(ops::Usable(*mark, records::Layout{1}));
}

void TestDownload::recordsRead_data() {
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing") << QList<QByteArray>{} << 1 << 0;
    QTest::newRow("two whole blocks") << QList<QByteArray>{Records(20), Records(5, 20)} << 1 << 25;
    QTest::newRow("first block lost") << QList<QByteArray>{{}, Records(5, 20)} << 1 << 5;
    // At two channels a record is 12 bytes: record 17 straddles blocks 0
    // and 1, so a lost block 1 takes it too.
    const QByteArray two = Hex("5B 5D 25 03 11 09 00 30 01 F4 00 01").repeated(20);
    QTest::newRow("two channels, whole") << QList<QByteArray>{two.left(200), two.mid(200)} << 2 << 20;
    QTest::newRow("two channels, second block lost") << QList<QByteArray>{two.left(200), {}} << 2 << 16;
    QTest::newRow("erased memory has no mark") << QList<QByteArray>{Records(3) + QByteArray(20, '\xFF')} << 1 << 3;
    QTest::newRow("a cut record is not counted") << QList<QByteArray>{Records(3).left(25)} << 1 << 2;
}

void TestDownload::recordsRead() {
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(int, channels);
    QFETCH(int, expected);
    QCOMPARE(ops::MarkedRecords(ReadOf(blocks), records::Layout{channels}), expected);
}

void TestDownload::report_data() {
    QTest::addColumn<QList<int>>("lost");
    QTest::addColumn<int>("read");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QStringList>("words");  // empty: no report
    QTest::newRow("all read") << QList<int>{} << 25 << qint64(25) << QStringList{};
    QTest::newRow("more than counted") << QList<int>{} << 30 << qint64(25) << QStringList{};
    QTest::newRow("no count to check") << QList<int>{} << 3 << qint64(0) << QStringList{};
    QTest::newRow("short, nothing lost")
        << QList<int>{} << 20 << qint64(25) << QStringList{"读到 20 条记录", "少 5 条", "记录指针所指的 4000 字节"};
    QTest::newRow("short, blocks lost")
        << QList<int>{0, 2} << 5 << qint64(45)
        << QStringList{"读到 5 条记录", "少 40 条", "2 块", "第 1 块（地址 0）", "第 3 块（地址 400）", "已保留"};
    QTest::newRow("lost though the count is met")
        << QList<int>{1} << 25 << qint64(25) << QStringList{"读到 25 条记录", "第 2 块（地址 200）"};
    QTest::newRow("many lost: the first ten and the number")
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 0 << qint64(240)
        << QStringList{"第 10 块（地址 1800）", "等共 12 块"};
}

void TestDownload::report() {
    QFETCH(QList<int>, lost);
    QFETCH(int, read);
    QFETCH(qint64, count);
    QFETCH(QStringList, words);
    // The plan of 20 blocks, read whole but for the lost ones.
    const QList<BlockSpan> plan = ops::PointerBlocks(20 * 200);
    QList<QByteArray> blocks;
    for (int i = 0; i < plan.size(); ++i) blocks << (lost.contains(i) ? QByteArray() : Records(20, 20 * i));
    const QString text = ops::ShortfallText(ReadOf(blocks, plan), read, count);
    if (words.isEmpty()) {
        QCOMPARE(text, QString());
        return;
    }
    for (const QString& w : words) QVERIFY2(text.contains(w), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("第 11 块")), qPrintable(text));
}


namespace {

// Record memory of `n` records at `channels` channels, made byte by byte:
// the mark, a BCD time (a minute apart), then a value per channel.
QByteArray Memory(int n, int channels) {
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        out += Hex("5B 5D 25 03 11 09");
        out += char(((i / 10) % 6) << 4 | (i % 10));  // minute, BCD
        out += char(0x00);                          // second
        for (int c = 0; c < channels; ++c) {
            out += char(0x01 + c);
            out += char(i & 0xFF);
        }
    }
    return out;
}

}  // namespace

// A reply whose records stand elsewhere than its address puts them: the
// block read at `address` holds the bytes read at `from`.
void TestDownload::misplacedMarks_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint64>("address");  // asked for
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("matches");
    const QByteArray one = Memory(60, 1), two = Memory(60, 2), three = Memory(60, 3);
    QTest::newRow("one channel, block 0") << 1 << qint64(0) << one.mid(0, 200) << true;
    QTest::newRow("one channel, record 4 alone") << 1 << qint64(30) << one.mid(30, 10) << true;
    // 12-byte records: block 1 (200) begins inside record 16, record 17 at 204.
    QTest::newRow("two channels, block 1") << 2 << qint64(200) << two.mid(200, 200) << true;
    QTest::newRow("two channels, block 0's bytes for block 1") << 2 << qint64(200) << two.mid(0, 200) << false;
    QTest::newRow("two channels, block 1's bytes for block 2") << 2 << qint64(400) << two.mid(200, 200) << false;
    QTest::newRow("two channels, block 2's bytes for block 1") << 2 << qint64(200) << two.mid(400, 200) << false;
    QTest::newRow("three channels, block 0's bytes for block 1") << 3 << qint64(200) << three.mid(0, 200) << false;
    QTest::newRow("two channels, the records end, erased memory after")
        << 2 << qint64(600) << two.mid(600, 120) + QByteArray(80, '\xFF') << true;
    QTest::newRow("erased memory cannot tell") << 2 << qint64(200) << QByteArray(200, '\xFF') << true;
    QTest::newRow("too short to reach a record's start") << 2 << qint64(200) << two.mid(200, 3) << true;
    // At one channel every block begins with a record: the marks cannot
    // tell one block from another (the quiet wait after a timeout does).
    QTest::newRow("one channel, block 0's bytes for block 1 cannot tell") << 1 << qint64(200) << one.mid(0, 200) << true;
}

void TestDownload::misplacedMarks() {
    QFETCH(int, channels);
    QFETCH(qint64, address);
    QFETCH(QByteArray, data);
    QFETCH(bool, matches);
    QCOMPARE(ops::MarksWhereAddressSays(data, address, records::Layout{channels}), matches);
}

// --- against the simulated recorder -----------------------------------------

namespace {

// A recorder on a pseudo-terminal of this test's own and a link to it, the
// operation held as the window and the command line hold it.
struct Bench : opstest::Bench {
    explicit Bench(int records) : opstest::Bench(records, 3600) {}
    // The address and quantity of every request for record memory.
    QList<BlockSpan> asked() const {
        QList<BlockSpan> out;
        for (const auto& q : recorder.requests())
            if (q.size() == 8 && q[1] == modbus::reg::kReadRecordMemory)
                out << BlockSpan{qint64(q[2]) << 8 | q[3], q[4] << 8 | q[5]};
        return out;
    }
    QByteArray memory(int from, int length) const {
        const auto m = recorder.memory(from, length);
        return QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.size()));
    }
};

}  // namespace

// 25 records at one channel: the pointer says 250 bytes. The verified
// exchange reads those bytes in a block of 100 registers and one of 25; the
// fixed waits read the page loop's whole blocks for 250 / 100 + 1 = 3 pages.
// A fault hits the first request(s) for record memory: those of block 0.
void TestDownload::againstTheRecorder_data() {
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("fault");       // -1: none; else a sim::Fault
    QTest::addColumn<int>("faultCount");
    QTest::addColumn<QList<BlockSpan>>("asked");
    QTest::addColumn<QList<int>>("lost");
    QTest::addColumn<int>("retried");

    const QList<BlockSpan> exact{{0, 100}, {200, 25}};
    const QList<BlockSpan> pages{{0, 100}, {200, 100}, {400, 100}};
    const int badCrc = int(sim::Fault::BadCrc), silence = int(sim::Fault::Silence);
    QTest::newRow("fixed waits") << false << 0 << -1 << 0 << pages << QList<int>{} << 0;
    QTest::newRow("verified") << true << 2 << -1 << 0 << exact << QList<int>{} << 0;
    QTest::newRow("fixed waits, block 0 damaged: named, nothing kept, not asked again")
        << false << 0 << badCrc << 1 << pages << QList<int>{0} << 0;
    QTest::newRow("verified, block 0 damaged once: asked again")
        << true << 2 << badCrc << 1 << QList<BlockSpan>{{0, 100}, {0, 100}, {200, 25}} << QList<int>{} << 1;
    QTest::newRow("verified, block 0 silent through its retries: lost, the download goes on")
        << true << 1 << silence << 2 << QList<BlockSpan>{{0, 100}, {0, 100}, {200, 25}} << QList<int>{0} << 1;
}

void TestDownload::againstTheRecorder() {
    QFETCH(bool, verified);
    QFETCH(int, retries);
    QFETCH(int, fault);
    QFETCH(int, faultCount);
    QFETCH(QList<BlockSpan>, asked);
    QFETCH(QList<int>, lost);
    QFETCH(int, retried);

    Bench bench(25);
    QVERIFY(bench.open());
    if (fault >= 0) bench.recorder.addFault({sim::Fault(fault), modbus::reg::kReadRecordMemory, faultCount});

    ops::DownloadOptions o;
    o.policy = verified ? ops::Policy::Verified : ops::Policy::FixedWaits;
    o.timeout = std::chrono::milliseconds(200);
    o.retries = retries;
    o.pause = std::chrono::milliseconds(20);
    ops::Download download(bench.link, o);
    QSignalSpy progress(&download, &ops::Download::progress);
    const QList<BlockSpan> plan = verified ? ops::PointerBlocks(250) : ops::PageLoopBlocks(2);
    const ops::DownloadResult r = download.run(1, plan);

    QCOMPARE(r.end, records::DownloadEnd::Completed);
    QCOMPARE(bench.asked(), asked);
    QCOMPARE(r.blocks.size(), plan.size());
    QCOMPARE(r.lost(), lost);
    QCOMPARE(r.retries(), retried);
    QCOMPARE(progress.size(), plan.size());
    QCOMPARE(progress.last().at(0).value<qsizetype>(), plan.size());
    // Every block not lost holds the recorder's memory at its address.
    for (qsizetype i = 0; i < r.blocks.size(); ++i) {
        const ops::BlockRead& b = r.blocks[i];
        QCOMPARE(b.span, plan[i]);
        if (lost.contains(int(i))) {
            QVERIFY(!b.ok());
            QVERIFY(b.data.isEmpty());
        } else {
            QVERIFY(b.ok());
            QCOMPARE(b.data, bench.memory(int(b.span.address), 2 * b.span.registers));
        }
    }
    // The 25 records are counted where every byte of them came.
    QCOMPARE(ops::MarkedRecords(r, records::Layout{1}), lost.contains(0) ? 5 : 25);
}

// 60 records, three blocks. A block lost through its retries is asked for
// once more after the last one; the report names only the blocks still lost.
// While its replies may still come, the block after it goes out in two
// pieces of other lengths (99 registers, then 1) instead of waiting.
void TestDownload::secondPass_data() {
    QTest::addColumn<QString>("fault");  // km4706-sim's --fault form
    QTest::addColumn<QList<qint64>>("asked");  // the addresses asked for, in order
    QTest::addColumn<QList<int>>("lost");
    QTest::newRow("block 1 lost in the first pass, read in the second")
        << "silence:fn=4:addr=200:count=3" << QList<qint64>{0, 200, 200, 200, 400, 598, 200} << QList<int>{};
    QTest::newRow("block 1 lost through both passes")
        << "silence:fn=4:addr=200:count=6" << QList<qint64>{0, 200, 200, 200, 400, 598, 200, 200, 200} << QList<int>{1};
    QTest::newRow("block 0 damaged through both passes")
        << "badcrc:fn=4:addr=0:count=6" << QList<qint64>{0, 0, 0, 200, 400, 0, 0, 0} << QList<int>{0};
    QTest::newRow("nothing lost: no second pass") << "badcrc:fn=4:addr=0:count=2" << QList<qint64>{0, 0, 0, 200, 400}
                                                  << QList<int>{};
}

void TestDownload::secondPass() {
    QFETCH(QString, fault);
    QFETCH(QList<qint64>, asked);
    QFETCH(QList<int>, lost);
    Bench bench(60);
    QVERIFY(bench.open());
    bench.recorder.addFault(*sim::ParseFaultRule(fault.toStdString()));
    ops::DownloadOptions o;
    o.policy = ops::Policy::Verified;
    o.timeout = std::chrono::milliseconds(100);
    o.retries = 2;
    o.layout = records::Layout{1};
    o.secondPass = true;
    ops::Download download(bench.link, o);
    QSignalSpy reread(&download, &ops::Download::blockReread);
    const QList<BlockSpan> plan = ops::PointerBlocks(600);
    const ops::DownloadResult r = download.run(1, plan);
    QCOMPARE(r.end, records::DownloadEnd::Completed);
    QList<qint64> addresses;
    for (const BlockSpan& b : bench.asked()) addresses << b.address;
    QCOMPARE(addresses, asked);
    QCOMPARE(r.lost(), lost);
    // A block read in pieces shows the frame a whole read of it gives.
    for (const ops::BlockRead& b : r.blocks)
        if (b.ok()) {
            QCOMPARE(b.data, bench.memory(int(b.span.address), 200));
            QCOMPARE(ops::ReplyData(b.reply), b.data);
            QVERIFY(modbus::ReplyCrcOk(b.reply));
            QCOMPARE(b.reply.left(3), QByteArray::fromHex("0104c8"));
        }
    QCOMPARE(r.reread, int(reread.size()));
    QCOMPARE(r.recovered, r.reread - int(lost.size()));
    const QString report = ops::ShortfallText(r, ops::MarkedRecords(r, records::Layout{1}), 60);
    if (lost.isEmpty()) {
        QCOMPARE(report, QString());
        return;
    }
    // Only the block still lost is named.
    const QString name = QStringLiteral("第 %1 块（地址 %2）").arg(lost[0] + 1).arg(plan[lost[0]].address);
    QVERIFY2(report.contains(name), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("1 块重试后仍未读到")), qPrintable(report));
}

// The stop token is asked before every block: set during block 1, the
// download ends before block 2 goes out.
void TestDownload::stopToken() {
    Bench bench(25);
    QVERIFY(bench.open());
    ops::DownloadOptions o;
    o.policy = ops::Policy::Verified;
    ops::Download download(bench.link, o);
    bool stop = false;
    connect(&download, &ops::Download::blockStarting, this, [&](qsizetype i) { stop = stop || i == 2; });
    const ops::DownloadResult r = download.run(1, ops::PageLoopBlocks(4), [&] { return stop; });
    QCOMPARE(r.end, records::DownloadEnd::Stopped);
    QCOMPARE(r.blocks.size(), 2);
    QCOMPARE(bench.asked().size(), 2);
}

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
