// After a timeout: how long the line must stay quiet before the next
// request, and when the next request waits at all.
#include "lateguard.h"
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
        else if (e == u'F') g.frameTaken();
        else if (e == u'D') g.dropped(1);
        else if (e == u'Q') g.quietPassed();
        got += g.waitDue() ? u'1' : u'0';
    }
    QCOMPARE(got, waits);
}

QTEST_GUILESS_MAIN(TestLateGuard)
#include "tst_lateguard.moc"
