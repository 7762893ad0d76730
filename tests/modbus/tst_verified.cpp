// The verified exchange on a fake port whose replies the test scripts byte
// piece by byte piece: when the wait ends, what counts as the reply, what is
// sent again, and what the operator is told.
#include "link.h"
#include "testsupport_core.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace modbus;
using namespace std::chrono_literals;
using testsupport::FakeSerialIO;
using testsupport::Hex;

namespace {

// Station 2, function 3, two registers from 0; its reply carries 0x000A and
// 0xFFF6. Frames and CRCs written out by hand.
const QByteArray kRequest = Hex("02 03 00 00 00 02 C4 38");
const char* const kReply = "02 03 04 00 0A FF F6 28 87";
const char* const kBadCrc = "02 03 04 00 0A FF F6 28 88";
const char* const kOtherValue = "02 03 04 00 0B FF F6 79 47";
const char* const kException = "02 83 02 30 F1";
const char* const kOtherStation = "03 03 04 00 0A FF F6 38 47";

// One attempt's bytes: "ms:hex" pieces, each arriving `ms` after the request.
using Script = QList<QStringList>;

struct Rig {
    FakeSerialIO port;
    ModbusLink link{port};
    QString command;
    Script script;

    Rig() {
        port.openNow = true;
        port.baud = 9600;
        QObject::connect(&link, &ModbusLink::commandTextChanged, [this](const QString& t) { command = t; });
        port.onWrite = [this](const QByteArray&) {
            if (script.isEmpty()) return;
            for (const QString& piece : script.takeFirst()) {
                const int ms = piece.section(u':', 0, 0).toInt();
                const QByteArray bytes = Hex(piece.section(u':', 1).toLatin1().constData());
                QTimer::singleShot(ms, &port, [this, bytes] { port.arrive(bytes); });
            }
        };
    }
};

QString Spaced(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

}  // namespace

class TstVerified : public QObject {
    Q_OBJECT
private slots:
    // How long one attempt may wait, and how long the line must stay quiet
    // behind a whole frame with a bad CRC, at 11 bits a byte, rounded up
    // to whole milliseconds.
    void attemptTimes_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("quietMs");
        // 8 + 7 bytes: 165 000 / 9600 = 17.2 ms; 4 characters 4.6 ms, held at 5.
        QTest::newRow("one register, 9600") << Hex("01 03 00 2D 00 01 14 03") << 1000 << 9600 << 1018 << 5;
        // 8 + 9 bytes: 187 000 / 19200 = 9.7 ms; 4 characters 2.3 ms, held at 5.
        QTest::newRow("two registers, 19200") << kRequest << 1000 << 19200 << 1010 << 5;
        // A block of 100 registers: 8 + 205 bytes, 2 343 000 / 9600 = 244.1 ms, / 38400 = 61.0 ms.
        QTest::newRow("record block, 9600") << Hex("01 04 00 00 00 64 F1 E1") << 1000 << 9600 << 1245 << 5;
        QTest::newRow("record block, 38400, 200 ms") << Hex("01 04 00 00 00 64 F1 E1") << 200 << 38400 << 262 << 5;
        // A write and its copy: 16 bytes, 176 000 / 1200 = 146.7 ms; 4 characters 36.7 ms.
        QTest::newRow("register write, 1200") << Hex("01 06 00 2D 01 2C 19 8E") << 1000 << 1200 << 1147 << 37;
        QTest::newRow("coil 8, 1200, 50 ms") << Hex("01 05 00 08 FF 00 0D F8") << 50 << 1200 << 197 << 37;
    }
    void attemptTimes() {
        QFETCH(QByteArray, request);
        QFETCH(int, timeoutMs);
        QFETCH(int, baud);
        QTEST(int(AttemptLimit(request, std::chrono::milliseconds(timeoutMs), baud).count()), "limitMs");
        QTEST(int(QuietGap(baud).count()), "quietMs");
    }

    void attempts_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<ReplyStatus>("status");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<WaitEnd>("end");
        const QString reply = QString::fromLatin1(kReply);
        const QString at0 = QStringLiteral("0:");
        // A timeout of 10 s in the rows that must end early: had they waited
        // for it, their WaitEnd would be Deadline.
        QTest::newRow("whole reply at once")
            << Script{{at0 + kReply}} << 2 << 10000 << ReplyStatus::Answered << 1 << reply << WaitEnd::Frame;
        QTest::newRow("reply in three pieces")
            << Script{{"0:02 03 04", "20:00 0A FF", "40:F6 28 87"}} << 2 << 10000 << ReplyStatus::Answered << 1 << reply
            << WaitEnd::Frame;
        QTest::newRow("bad CRC, then a good retry")
            << Script{{at0 + kBadCrc}, {at0 + kReply}} << 2 << 10000 << ReplyStatus::Answered << 2 << reply
            << WaitEnd::Frame;
        QTest::newRow("bad CRC given up after a quiet gap")
            << Script{{at0 + kBadCrc}} << 0 << 10000 << ReplyStatus::BadCrc << 1 << "" << WaitEnd::Quiet;
        QTest::newRow("bad CRC in two pieces: the gap counts from the last")
            << Script{{"0:02 03 04 00 0A", "30:FF F6 28 88"}} << 0 << 10000 << ReplyStatus::BadCrc << 1 << ""
            << WaitEnd::Quiet;
        QTest::newRow("exception recognised at five bytes")
            << Script{{at0 + kException}} << 2 << 10000 << ReplyStatus::Exception << 1 << kException << WaitEnd::Frame;
        QTest::newRow("another station's reply passed over")
            << Script{{at0 + kOtherStation, QStringLiteral("20:") + kReply}} << 2 << 10000 << ReplyStatus::Answered << 1
            << reply << WaitEnd::Frame;
        QTest::newRow("only another station answers, retried")
            << Script{{at0 + kOtherStation}, {at0 + kOtherStation}} << 1 << 50 << ReplyStatus::WrongStation << 2 << ""
            << WaitEnd::Deadline;
        QTest::newRow("adapter echo, then the reply")
            << Script{{"0:02 03 00 00 00 02 C4 38", QStringLiteral("15:") + kReply}} << 2 << 10000
            << ReplyStatus::Answered << 1 << reply << WaitEnd::Frame;
        QTest::newRow("adapter echo and no reply")
            << Script{{"0:02 03 00 00 00 02 C4 38"}} << 0 << 50 << ReplyStatus::Echo << 1 << "" << WaitEnd::Deadline;
        QTest::newRow("noise in front of the reply")
            << Script{{"0:AA 55 02", QStringLiteral("10:") + kReply}} << 2 << 10000 << ReplyStatus::Answered << 1
            << reply << WaitEnd::Frame;
        QTest::newRow("trailing garbage left out of the frame")
            << Script{{at0 + kReply + " AA 55 01"}} << 2 << 10000 << ReplyStatus::Answered << 1 << reply
            << WaitEnd::Frame;
        QTest::newRow("short reply, retried, short again")
            << Script{{"0:02 03 04 00"}, {"0:02 03 04 00"}} << 1 << 50 << ReplyStatus::Short << 2 << ""
            << WaitEnd::Deadline;
        QTest::newRow("no reply, retries exhausted")
            << Script{} << 2 << 50 << ReplyStatus::NoReply << 3 << "" << WaitEnd::Deadline;
        QTest::newRow("no reply, then the reply on the last retry")
            << Script{{}, {}, {at0 + kReply}} << 2 << 50 << ReplyStatus::Answered << 3 << reply << WaitEnd::Frame;
    }
    void attempts() {
        QFETCH(Script, script);
        QFETCH(int, retries);
        QFETCH(int, timeoutMs);
        QFETCH(ReplyStatus, status);
        QFETCH(int, attempts);
        QFETCH(QString, frame);
        QFETCH(WaitEnd, end);
        Rig r;
        r.script = script;
        QSignalSpy outcomes(&r.link, &ModbusLink::outcome);
        const VerifiedReply v = r.link.VerifiedExchange(kRequest, std::chrono::milliseconds(timeoutMs), retries);
        QCOMPARE(v.verdict.status, status);
        QCOMPARE(v.attempts, attempts);
        QCOMPARE(r.port.written.size(), attempts);
        for (const QByteArray& w : r.port.written) QCOMPARE(Spaced(w), Spaced(kRequest));
        QCOMPARE(Spaced(v.frame), frame);
        QCOMPARE(v.end, end);
        QCOMPARE(outcomes.count(), 1);
        // Every attempt shows the one request, as the fixed exchange does.
        QCOMPARE(r.command, QStringLiteral("02 03 00 00 00 02 C4 38 "));
    }

    void exceptionCarriesItsCode() {
        Rig r;
        r.script = {{QStringLiteral("0:") + kException}};
        const VerifiedReply v = r.link.VerifiedExchange(kRequest, 10s, 2);
        QCOMPARE(v.verdict.exceptionCode, uint8_t(2));
        QCOMPARE(DescribeOutcome(v), QStringLiteral("设备返回异常 02（非法数据地址）"));
    }

    // The wait ends at the complete frame: bytes that come later are not in
    // this reply, and are emptied out before the next request (a stale copy
    // of a reply would otherwise answer it).
    void laterBytesAreNotWaitedForAndAreDiscarded() {
        Rig r;
        r.script = {{QStringLiteral("0:") + kReply, QStringLiteral("150:") + kReply}, {QStringLiteral("0:") + kOtherValue}};
        const VerifiedReply first = r.link.VerifiedExchange(kRequest, 10s, 2);
        QCOMPARE(Spaced(first.received), QString::fromLatin1(kReply));
        QTest::qWait(300);  // the stale copy is in the input buffer now
        QCOMPARE(r.port.bytesAvailable(), qint64(9));
        const VerifiedReply second = r.link.VerifiedExchange(kRequest, 10s, 2);
        QCOMPARE(Spaced(second.frame), QString::fromLatin1(kOtherValue));
        QCOMPARE(second.attempts, 1);
    }

    void outcomeWords_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("words");
        QTest::newRow("answered") << Script{{QStringLiteral("0:") + kReply}} << 2 << QStringLiteral("成功");
        QTest::newRow("answered on the retry")
            << Script{{}, {QStringLiteral("0:") + kReply}} << 2 << QStringLiteral("成功（重试 1 次）");
        QTest::newRow("no reply three times") << Script{} << 2 << QStringLiteral("无应答（共 3 次）");
        QTest::newRow("no reply, no retries") << Script{} << 0 << QStringLiteral("无应答");
        QTest::newRow("bad CRC twice")
            << Script{{QStringLiteral("0:") + kBadCrc}, {QStringLiteral("0:") + kBadCrc}} << 1
            << QStringLiteral("CRC 错误（共 2 次）");
    }
    void outcomeWords() {
        QFETCH(Script, script);
        QFETCH(int, retries);
        QFETCH(QString, words);
        Rig r;
        r.script = script;
        QCOMPARE(DescribeOutcome(r.link.VerifiedExchange(kRequest, 50ms, retries)), words);
    }

    void closedPortSendsNothing() {
        Rig r;
        r.port.openNow = false;
        r.command = QStringLiteral("old");
        QSignalSpy outcomes(&r.link, &ModbusLink::outcome);
        const VerifiedReply v = r.link.VerifiedExchange(kRequest, 50ms, 2);
        QVERIFY(!v.sent());
        QVERIFY(r.port.written.isEmpty());
        QCOMPARE(r.command, QString());
        QCOMPARE(outcomes.count(), 0);
    }

    void broadcastGoesOutOnce() {
        Rig r;
        const QByteArray broadcast = Hex("00 06 00 2D 00 3C 18 30");
        const VerifiedReply v = r.link.VerifiedExchange(broadcast, 50ms, 2);
        QCOMPARE(v.attempts, 1);
        QCOMPARE(r.port.written.size(), 1);
    }

    void shutdownAndLossEndTheWait_data() {
        QTest::addColumn<bool>("lose");
        QTest::newRow("window closing") << false;
        QTest::newRow("port lost") << true;
    }
    void shutdownAndLossEndTheWait() {
        QFETCH(bool, lose);
        Rig r;
        QSignalSpy outcomes(&r.link, &ModbusLink::outcome);
        auto op = r.link.begin();
        QTimer::singleShot(30, &r.port, [&] {
            if (lose) r.port.loseDevice();
            else r.link.shutdown();
        });
        // Had the wait not ended, the reply at 2 s would have been taken and
        // the retries sent.
        r.script = {{QStringLiteral("2000:") + kReply}};
        const VerifiedReply v = r.link.VerifiedExchange(kRequest, 10s, 2);
        QVERIFY(v.aborted());
        QCOMPARE(v.attempts, 1);
        QVERIFY(v.frame.isEmpty());
        QCOMPARE(r.port.written.size(), 1);
        QCOMPARE(outcomes.count(), 0);
    }

    // With fast mode on, the exchange every operation uses is the verified
    // one: the reply frame, or nothing when it failed.
    void operationsUseItInFastMode_data() {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("written");
        const QString garbled = QStringLiteral("02 03 04 00");
        QTest::newRow("fixed wait: whatever came") << false << Script{{QStringLiteral("0:") + garbled}} << garbled << 1;
        QTest::newRow("fast: a short reply is sent again")
            << true << Script{{QStringLiteral("0:") + garbled}, {QStringLiteral("0:") + kReply}} << kReply << 2;
        QTest::newRow("fast: the frame without the echo")
            << true << Script{{"0:02 03 00 00 00 02 C4 38", QStringLiteral("10:") + kReply}} << kReply << 1;
        QTest::newRow("fast: failed is empty") << true << Script{} << "" << 2;
    }
    void operationsUseItInFastMode() {
        QFETCH(bool, fast);
        QFETCH(Script, script);
        QFETCH(QString, reply);
        QFETCH(int, written);
        Rig r;
        r.script = script;
        r.link.setFastMode({fast, 50ms, 1});
        auto op = r.link.begin();
        const auto got = r.link.ModbusExchange(kRequest, 20ms, 9);
        QVERIFY(got);
        QCOMPARE(Spaced(*got), reply);
        QCOMPARE(r.port.written.size(), written);
        QCOMPARE(r.link.expectedReplyLength(), 9);
    }
};

QTEST_GUILESS_MAIN(TstVerified)
#include "tst_verified.moc"
