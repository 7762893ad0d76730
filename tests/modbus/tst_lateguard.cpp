// After a timeout: how long the line must stay quiet before the next
// request, and when the next request waits at all.
#include "lateguard.h"
#include "replycheck.h"
#include "testsupport_core.h"

#include <QTest>

using std::chrono::milliseconds;
using testsupport::Hex;
using testsupport::WithCrc;

class TestLateGuard : public QObject {
    Q_OBJECT
private slots:
    void quietBound_data();
    void quietBound();
    void repliesIn_data();
    void repliesIn();
    void waits_data();
    void waits();
    void alike_data();
    void alike();
    void byShape_data();
    void byShape();
    void expiresInTime();
};

// The bound, worked out by hand: (request + longest reply) bytes at 11 bits
// a byte, rounded up to the millisecond, plus the ceiling, plus the quiet
// gap (4 characters, at least 5 ms).
void TestLateGuard::quietBound_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("expected");
    // A block of 100 registers: 8 + 205 bytes = 2343 bits.
    const QByteArray block = WithCrc(Hex("01 04 00 00 00 64"));
    QTest::newRow("a block at 38400") << block << 1000 << 38400 << 1000 + 62 + 5;   // 61.02 ms
    QTest::newRow("a block at 9600") << block << 1000 << 9600 << 1000 + 245 + 5;    // 244.06 ms
    QTest::newRow("a block at 1200, a 200 ms ceiling") << block << 200 << 1200 << 200 + 1953 + 37;  // 1952.5; 36.7
    // The record count: 8 + 7 bytes = 165 bits.
    QTest::newRow("the record count at 38400") << WithCrc(Hex("01 03 00 26 00 01")) << 1000 << 38400 << 1000 + 5 + 5;
}

void TestLateGuard::quietBound() {
    QFETCH(QByteArray, request);
    QFETCH(int, ceiling);
    QFETCH(int, baud);
    QFETCH(int, expected);
    QCOMPARE(modbus::LateQuiet(request, milliseconds(ceiling), baud).count(), expected);
}

void TestLateGuard::repliesIn_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("replies");
    const QByteArray reply = WithCrc(Hex("01 03 02 00 19"));
    QTest::newRow("nothing") << QByteArray() << 0;
    QTest::newRow("one") << reply << 1;
    QTest::newRow("two, back to back") << reply + reply << 2;
    QTest::newRow("noise, then one") << Hex("FF 00") + reply << 1;
    QTest::newRow("one and a cut one") << reply + reply.left(4) << 1;
    QTest::newRow("an exception") << WithCrc(Hex("01 83 02")) << 1;
    QTest::newRow("another station's") << WithCrc(Hex("02 03 02 00 19")) << 0;
}

void TestLateGuard::repliesIn() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, replies);
    QCOMPARE(modbus::RepliesIn(WithCrc(Hex("01 03 00 26 00 01")), bytes), replies);
}

// Events, one letter each: T an attempt timed out, F an attempt took a
// frame, D a whole reply dropped in the quiet wait, Q the quiet wait passed
// in silence. After each, whether the next request waits.
void TestLateGuard::waits_data() {
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("waits");  // 1: waits, 0: does not
    QTest::newRow("no fault") << "FFF" << "000";
    QTest::newRow("a late reply dropped in the wait, then the retry") << "TDF" << "100";
    QTest::newRow("a silent attempt, then the retry: its frame may be the late one")
        << "TQFQF" << "10100";
    QTest::newRow("a reply later than the wait: taken by the retry, its own copy dropped next")
        << "TQFDF" << "10100";
    QTest::newRow("two timeouts, both replies dropped") << "TTDDF" << "11100";
    QTest::newRow("two timeouts, one reply dropped") << "TTDQF" << "11101";
    QTest::newRow("a timeout after a wait given up") << "TQTQF" << "10101";
}

void TestLateGuard::waits() {
    QFETCH(QString, events);
    QFETCH(QString, waits);
    modbus::LateGuard g;
    const QByteArray request = WithCrc(Hex("01 03 00 26 00 01"));
    QString got;
    for (QChar e : events) {
        if (e == u'T') g.timedOut(request, milliseconds(100));
        else if (e == u'F') g.frameTaken(request, true);
        else if (e == u'D') g.dropped(1);
        else if (e == u'Q') g.quietPassed();
        got += g.waitDue() ? u'1' : u'0';
    }
    QCOMPARE(got, waits);
}

// Whether a reply to one request could be taken for the other's: FindReply
// decides, so each row is checked against it as well, with the reply built
// by hand.
void TestLateGuard::alike_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QByteArray>("replyToA");
    QTest::addColumn<bool>("alike");
    const QByteArray count = WithCrc(Hex("01 03 00 26 00 01"));
    const QByteArray live = WithCrc(Hex("01 03 00 2D 00 01"));
    const QByteArray pointer = WithCrc(Hex("01 03 00 27 00 02"));
    QTest::newRow("two reads of one register") << live << count << WithCrc(Hex("01 03 02 0E 10")) << true;
    QTest::newRow("one register and two") << pointer << count << WithCrc(Hex("01 03 04 02 58 00 00")) << false;
    QTest::newRow("another station") << WithCrc(Hex("02 03 00 26 00 01")) << count << WithCrc(Hex("02 03 02 00 3C"))
                                     << false;
    QTest::newRow("function 4 and function 3") << WithCrc(Hex("01 04 00 26 00 01")) << count
                                               << WithCrc(Hex("01 04 02 00 3C")) << false;
    QTest::newRow("blocks of 100 and 99 registers")
        << WithCrc(Hex("01 04 00 00 00 64")) << WithCrc(Hex("01 04 00 C8 00 63"))
        << WithCrc(Hex("01 04 C8") + QByteArray(200, '\x11')) << false;
    QTest::newRow("blocks of 100 registers at two addresses")
        << WithCrc(Hex("01 04 00 00 00 64")) << WithCrc(Hex("01 04 00 C8 00 64"))
        << WithCrc(Hex("01 04 C8") + QByteArray(200, '\x11')) << true;
    QTest::newRow("a write of two values") << WithCrc(Hex("01 06 00 2D 00 3C")) << WithCrc(Hex("01 06 00 2D 00 78"))
                                           << WithCrc(Hex("01 06 00 2D 00 3C")) << false;
    QTest::newRow("the same write") << WithCrc(Hex("01 05 00 01 FF 00")) << WithCrc(Hex("01 05 00 01 FF 00"))
                                    << WithCrc(Hex("01 05 00 01 FF 00")) << true;
}

void TestLateGuard::alike() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QByteArray, replyToA);
    QFETCH(bool, alike);
    QVERIFY(modbus::FindReply(a, replyToA));  // the reply is one a takes
    QCOMPARE(modbus::RepliesAlike(a, b), alike);
    QCOMPARE(bool(modbus::FindReply(b, replyToA)), alike);
}

// After a block of 100 registers ran out of time: which requests wait, and
// what an answer then settles. Events: T the block timed out, A an
// answer to the request named, B a frame with a bad CRC for it.
void TestLateGuard::byShape_data() {
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("waits");  // after each event: whether block, piece, same each waits
    QTest::newRow("nothing owed") << "" << "";
    QTest::newRow("a timeout: another block waits, a piece or the same request goes")
        << "T" << "100";
    QTest::newRow("the request again takes a frame: another block still waits") << "T A:same" << "100 100";
    QTest::newRow("a piece answered: the recorder answered in order, nothing is owed") << "T A:piece" << "100 000";
    QTest::newRow("a piece's frame with a bad CRC settles nothing") << "T B:piece" << "100 100";
    QTest::newRow("another station's answer settles nothing") << "T A:other" << "100 100";
}

void TestLateGuard::byShape() {
    QFETCH(QString, events);
    QFETCH(QString, waits);
    const QByteArray block = WithCrc(Hex("01 04 00 00 00 64"));
    const QByteArray next = WithCrc(Hex("01 04 00 C8 00 64"));
    const QByteArray piece = WithCrc(Hex("01 04 00 C8 00 63"));
    const QByteArray other = WithCrc(Hex("02 04 00 C8 00 63"));
    modbus::LateGuard g;
    QStringList got;
    for (const QString& e : events.split(u' ', Qt::SkipEmptyParts)) {
        const QString who = e.section(u':', 1);
        const QByteArray r = who == u"same" ? block : who == u"piece" ? piece : other;
        if (e == u"T") g.timedOut(block, milliseconds(100));
        else g.frameTaken(r, e.startsWith(u'A'));
        QString w;
        for (const QByteArray& q : {next, piece, block}) w += g.waitDueFor(q) ? u'1' : u'0';
        got << w;
    }
    QCOMPARE(got.join(u' '), waits);
}

// Requests that needed no wait went out meanwhile: the owed reply is given
// up once the quiet wait's length has passed since the timeout, as a quiet
// wait gives it up; a frame alike it taken then stands in once more.
void TestLateGuard::expiresInTime() {
    using Clock = modbus::LateGuard::Clock;
    const QByteArray block = WithCrc(Hex("01 04 00 00 00 64"));
    const QByteArray next = WithCrc(Hex("01 04 00 C8 00 64"));
    const Clock::time_point t0{};
    modbus::LateGuard g;
    g.timedOut(block, milliseconds(100), t0);
    g.expire(t0 + milliseconds(99));
    QVERIFY(g.waitDueFor(next));
    g.expire(t0 + milliseconds(100));
    QVERIFY(!g.waitDueFor(next));
    g.frameTaken(next, true, t0 + milliseconds(110));  // may be the block's, later still
    QVERIFY(g.waitDueFor(block));
    g.expire(t0 + milliseconds(209));
    QVERIFY(g.waitDueFor(block));
    g.expire(t0 + milliseconds(210));
    QVERIFY(!g.waitDue());
    QVERIFY(!g.waitDueFor(block));

    // The request sent again takes a frame 90 ms on: the recorder answered
    // one of the two, and the other, queued behind it, may begin up to the
    // ceiling later, so the time runs from the answer.
    modbus::LateGuard q;
    q.timedOut(block, milliseconds(100), t0);
    q.frameTaken(block, true, t0 + milliseconds(90));
    q.expire(t0 + milliseconds(150));
    QVERIFY(q.waitDueFor(next));
    q.expire(t0 + milliseconds(190));
    QVERIFY(!q.waitDueFor(next));
}

QTEST_GUILESS_MAIN(TestLateGuard)
#include "tst_lateguard.moc"
