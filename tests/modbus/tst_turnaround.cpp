// The learned reply timeout: the estimate after a table of round trips,
// worked by hand. The line runs at 11 000 baud, so that a byte of 11 bits
// takes exactly 1 ms: a read of one register (8 request bytes, 7 reply
// bytes) spends 15 ms on the wire, and a round trip of 15 + P ms is a
// processing time of P ms.
#include "frames.h"
#include "turnaround.h"

#include <QTest>

using namespace modbus;
using namespace std::chrono_literals;

namespace {

constexpr qint32 kBaud = 11000;  // 1 ms a byte
const QByteArray kOne = BuildReadRequest(1, 0x03, 0, 1);  // 8 bytes, reply 7

// One exchange: the processing time P (ms) it showed and the requests it took.
struct Sample {
    double ms;
    int attempts = 1;
};

void Feed(Turnaround& t, const QByteArray& request, const QList<Sample>& samples) {
    const int reply = ExpectedReplyLength(request);
    for (const Sample& s : samples) {
        const double wire = double(request.size() + reply);  // ms at 11 000 baud
        t.answered(request, reply, qint64((wire + s.ms) * 1000), kBaud, s.attempts);
    }
}

}  // namespace

Q_DECLARE_METATYPE(QList<Sample>)

class TstTurnaround : public QObject {
    Q_OBJECT
private slots:
    void countClasses_data() {
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("cls");
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("2") << 2 << 1;
        QTest::newRow("3") << 3 << 2;
        QTest::newRow("4") << 4 << 2;
        QTest::newRow("5") << 5 << 3;
        QTest::newRow("8") << 8 << 3;
        QTest::newRow("9") << 9 << 4;
        QTest::newRow("64") << 64 << 6;
        QTest::newRow("65") << 65 << 7;
        QTest::newRow("100") << 100 << 7;
        QTest::newRow("125") << 125 << 7;
    }
    void countClasses() {
        QFETCH(int, registers);
        QFETCH(int, cls);
        QCOMPARE(CountClass(registers), cls);
        QCOMPARE(KindOf(BuildReadRequest(1, 0x04, 0, uint16_t(registers))).countClass, cls);
        QCOMPARE(KindOf(BuildReadRequest(1, 0x04, 0, uint16_t(registers))).function, 0x04);
    }

    // RFC 6298 on the processing time: the first sample P gives SRTT = P,
    // RTTVAR = P/2; each later one RTTVAR = 3/4 RTTVAR + 1/4 |SRTT - P|,
    // then SRTT = 7/8 SRTT + 1/8 P; the timeout SRTT + max(5, 4 RTTVAR),
    // rounded up, at least 9 ms (3.5 ms of 3.5 characters, rounded up to
    // 4, plus 5) and at most the ceiling.
    void timeoutAfterRoundTrips_data() {
        QTest::addColumn<QList<Sample>>("samples");
        QTest::addColumn<int>("ceilingMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("learned");
        QTest::newRow("nothing learned: the ceiling") << QList<Sample>{} << 1000 << 1000 << false;
        // SRTT 10, RTTVAR 5: 10 + 20.
        QTest::newRow("one round trip") << QList<Sample>{{10}} << 1000 << 30 << true;
        // RTTVAR 3/4 5 + 1/4 0 = 3.75, SRTT 10: 10 + 15.
        QTest::newRow("the same twice") << QList<Sample>{{10}, {10}} << 1000 << 25 << true;
        // 14: RTTVAR 3.75 + 1 = 4.75, SRTT 8.75 + 1.75 = 10.5.
        // 6: RTTVAR 3.5625 + 1.125 = 4.6875, SRTT 9.1875 + 0.75 = 9.9375.
        // 9.9375 + 18.75 = 28.6875, rounded up.
        QTest::newRow("10, 14, 6") << QList<Sample>{{10}, {14}, {6}} << 1000 << 29 << true;
        // 20: SRTT 20, RTTVAR 10. 50: RTTVAR 7.5 + 1/4 x 30 = 15, SRTT 17.5 + 6.25 = 23.75:
        // 23.75 + 60 = 83.75, rounded up.
        QTest::newRow("a slow one after a quick one") << QList<Sample>{{20}, {50}} << 1000 << 84 << true;
        // Karn's rule: the retried exchanges (even a slow one) change nothing.
        QTest::newRow("Karn: retried ones teach nothing")
            << QList<Sample>{{10}, {400, 2}, {3, 3}} << 1000 << 30 << true;
        QTest::newRow("Karn: a retried one alone teaches nothing") << QList<Sample>{{10, 2}} << 1000 << 1000 << false;
        // A reply 5 ms sooner than its 15 ms of wire allow (more than 1.5 + 2
        // ms sooner) answered an earlier request: it teaches nothing.
        QTest::newRow("sooner than the line allows") << QList<Sample>{{10}, {-5}} << 1000 << 30 << true;
        // 1 ms sooner (a line of 10 bits a byte): SRTT -1, RTTVAR 0.5:
        // -1 + 5 = 4, under the floor of 9.
        QTest::newRow("a little sooner than 11 bits a byte") << QList<Sample>{{-1}} << 1000 << 9 << true;
        // SRTT 0, RTTVAR 0: 0 + 5 = 5, under the floor of 9.
        QTest::newRow("floor") << QList<Sample>{{0}, {0}, {0}} << 1000 << 9 << true;
        // 900 + 1800, over the ceiling.
        QTest::newRow("ceiling") << QList<Sample>{{900}} << 1000 << 1000 << true;
        // 100 + 200 = 300: a lower ceiling bounds it.
        QTest::newRow("ceiling of 200") << QList<Sample>{{100}} << 200 << 200 << true;
        // 5 samples of 20 after one of 20: RTTVAR 10 x (3/4)^5 = 2.373..., 4x = 9.49: 20 + 9.49.
        QTest::newRow("steady")
            << QList<Sample>{{20}, {20}, {20}, {20}, {20}, {20}} << 1000 << 30 << true;
    }
    void timeoutAfterRoundTrips() {
        QFETCH(QList<Sample>, samples);
        QFETCH(int, ceilingMs);
        QFETCH(int, timeoutMs);
        QFETCH(bool, learned);
        Turnaround t;
        Feed(t, kOne, samples);
        const TimeoutChoice c = t.timeoutFor(kOne, kBaud, std::chrono::milliseconds(ceilingMs));
        QCOMPARE(c.timeout.count(), timeoutMs);
        QCOMPARE(c.learned, learned);
        // Another kind (two registers, another function) has learned nothing.
        QCOMPARE(t.timeoutFor(BuildReadRequest(1, 0x03, 0, 2), kBaud, 1000ms).timeout.count(), 1000);
        QCOMPARE(t.timeoutFor(BuildReadRequest(1, 0x04, 0, 1), kBaud, 1000ms).learned, false);
    }

    // A learned timeout that runs out doubles the next wait, up to the
    // ceiling, until a first attempt is answered.
    void backOff_data() {
        QTest::addColumn<int>("timeouts");
        QTest::addColumn<QList<Sample>>("after");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("learned") << 0 << QList<Sample>{} << 30;
        QTest::newRow("once") << 1 << QList<Sample>{} << 60;
        QTest::newRow("twice") << 2 << QList<Sample>{} << 120;
        QTest::newRow("five times") << 5 << QList<Sample>{} << 960;
        QTest::newRow("six times: the ceiling") << 6 << QList<Sample>{} << 1000;
        // Answered at a retry: Karn's rule keeps the doubled wait.
        QTest::newRow("answered at a retry") << 2 << QList<Sample>{{10, 2}} << 120;
        // Answered at once: the estimate again, with that sample (25, as above).
        QTest::newRow("answered at once") << 3 << QList<Sample>{{10}} << 25;
    }
    void backOff() {
        QFETCH(int, timeouts);
        QFETCH(QList<Sample>, after);
        QFETCH(int, timeoutMs);
        Turnaround t;
        Feed(t, kOne, {{10}});
        for (int i = 0; i < timeouts; ++i) t.timedOut(kOne);
        Feed(t, kOne, after);
        QCOMPARE(t.timeoutFor(kOne, kBaud, 1000ms).timeout.count(), timeoutMs);
    }

    void timeOutOfAnUnlearnedKindChangesNothing() {
        Turnaround t;
        t.timedOut(kOne);
        QVERIFY(t.empty());
        QCOMPARE(t.timeoutFor(kOne, kBaud, 1000ms).timeout.count(), 1000);
    }

    // The base and the term per register: reads of 10 and of 100 registers
    // of a memory that takes 20 ms plus 0.5 ms a register (25 and 70 ms),
    // four of each, taken in turn. The fitted slope is 0.5 ms a register;
    // a read of 12 (the class of 9-16, which saw only 10) is expected to
    // take 25 + 0.5 x 2 = 26 ms, one of 120 (65-128, which saw 100)
    // 70 + 0.5 x 20 = 80 ms.
    void perRegisterTerm() {
        Turnaround t;
        const QByteArray ten = BuildReadRequest(1, 0x04, 0, 10), hundred = BuildReadRequest(1, 0x04, 0, 100);
        for (int i = 0; i < 4; ++i) {
            Feed(t, ten, {{25}});
            Feed(t, hundred, {{70}});
        }
        QVERIFY(qAbs(t.fits().at(0x04).perRegisterMs() - 0.5) < 1e-9);
        QVERIFY(qAbs(*t.processingMs(KindOf(BuildReadRequest(1, 4, 0, 12)), 12) - 26) < 1e-9);
        QVERIFY(qAbs(*t.processingMs(KindOf(BuildReadRequest(1, 4, 0, 120)), 120) - 80) < 1e-9);
        QVERIFY(!t.processingMs(KindOf(BuildReadRequest(1, 4, 0, 40)), 40));  // 33-64: nothing learned
        // The margin: the class of 9-16 saw 25 four times, RTTVAR 12.5 x
        // (3/4)^3 = 5.2734375, 4x = 21.09375; 26 + 21.09375 = 47.09, rounded up.
        QCOMPARE(t.timeoutFor(BuildReadRequest(1, 4, 0, 12), kBaud, 1000ms).timeout.count(), 48);
    }

    // What is kept gives the same timeouts back; a text this program does
    // not write is refused whole.
    void textForm() {
        Turnaround t;
        Feed(t, kOne, {{10}, {14}, {6}});
        Feed(t, BuildReadRequest(1, 0x04, 0, 100), {{70}, {72}});
        const auto back = Turnaround::fromText(t.toText());
        QVERIFY(back);
        QCOMPARE(back->toText(), t.toText());
        QCOMPARE(back->timeoutFor(kOne, kBaud, 1000ms).timeout.count(), 29);
        QVERIFY(!back->changed());
        QVERIFY(t.changed());

        TurnaroundBook book;
        book.station(3) = t;
        book.station(7);  // nothing learned: not written
        const TurnaroundBook again = TurnaroundBook::fromText(QStringLiteral("junk\r\n0:v1\r\n") + book.toText() +
                                                             QStringLiteral("9:v1 k3.0=1,2\r\n"));
        QCOMPARE(int(again.stations().size()), 1);
        QVERIFY(again.find(3));
        QCOMPARE(again.find(3)->toText(), t.toText());
    }

    void refusedTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("another version") << QStringLiteral("v2 k3.0=1,2,1,1");
        QTest::newRow("three numbers") << QStringLiteral("v1 k3.0=1,2,1");
        QTest::newRow("class out of range") << QStringLiteral("v1 k3.8=1,2,1,1");
        QTest::newRow("negative deviation") << QStringLiteral("v1 k3.0=1,-2,1,1");
        QTest::newRow("no samples") << QStringLiteral("v1 k3.0=1,2,1,0");
        QTest::newRow("not a number") << QStringLiteral("v1 k3.0=1,x,1,1");
        QTest::newRow("unknown word") << QStringLiteral("v1 z3=1");
        QTest::newRow("fit of four numbers") << QStringLiteral("v1 f3=1,2,3,4");
        QTest::newRow("infinite") << QStringLiteral("v1 k3.0=inf,2,1,1");
    }
    void refusedTexts() {
        QFETCH(QString, text);
        QVERIFY(!Turnaround::fromText(text));
    }
};

QTEST_GUILESS_MAIN(TstTurnaround)
#include "tst_turnaround.moc"
