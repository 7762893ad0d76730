// The verified exchange over a pseudo-terminal to the simulated recorder,
// with the recorder's faults, on an unpaced and on a paced line.
#include "link.h"
#include "qtserialio.h"
#include "recorder.h"
#include "testsupport_core.h"

#include <QSignalSpy>
#include <QTest>

using namespace modbus;
using namespace std::chrono_literals;
using testsupport::Hex;

namespace {

// Station 1 reads its recording interval (60 s after start).
const QByteArray kReadInterval = Hex("01 03 00 2D 00 01 14 03");
const QByteArray kIntervalReply = Hex("01 03 02 00 3C B8 55");

struct Line {
    sim::Recorder recorder;
    QtSerialIO port;
    ModbusLink link{port};
    bool ok = false;

    explicit Line(const sim::Options& o) : recorder(o) {
        std::string why;
        if (!recorder.start(&why)) {
            qWarning("start: %s", why.c_str());
            return;
        }
        port.setPortName(QString::fromStdString(recorder.devicePath()));
        port.setBaudRate(o.baud);
        ok = port.open(nullptr);
    }
};

QString Spaced(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

}  // namespace

class TstVerifiedSim : public QObject {
    Q_OBJECT
private slots:
    void faults_data() {
        QTest::addColumn<bool>("pace");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<int>("retries");
        QTest::addColumn<ReplyStatus>("status");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("timeoutMs");
        const QStringList none;
        for (const bool pace : {false, true}) {
            const char* line = pace ? "paced, " : "";
            auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(QString::fromLatin1(line) + QString::fromLatin1(name))); };
            row("answered") << pace << none << 2 << ReplyStatus::Answered << 1 << 5000;
            row("bad CRC once, then answered") << pace << QStringList{"badcrc:count=1"} << 2 << ReplyStatus::Answered << 2 << 5000;
            row("silent once, then answered") << pace << QStringList{"silence:count=1"} << 2 << ReplyStatus::Answered << 2 << 300;
            row("exception") << pace << QStringList{"exception:code=2"} << 2 << ReplyStatus::Exception << 1 << 5000;
            // Shaped like an exception reply, but its CRC is wrong: damaged on
            // the line, so asked for again, never taken for the recorder's refusal.
            row("exception with a bad CRC once, then answered")
                << pace << QStringList{"badcrc:count=1", "exception:code=2:count=1"} << 2 << ReplyStatus::Answered << 2 << 5000;
            row("exception with a bad CRC every time")
                << pace << QStringList{"badcrc", "exception:code=2"} << 1 << ReplyStatus::BadCrc << 2 << 5000;
            row("adapter echo") << pace << QStringList{"echo"} << 2 << ReplyStatus::Answered << 1 << 5000;
            row("noise in front") << pace << QStringList{"noise:noise=5"} << 2 << ReplyStatus::Answered << 1 << 5000;
            row("short every time") << pace << QStringList{"short:keep=5"} << 1 << ReplyStatus::Short << 2 << 200;
            row("silent, retries exhausted") << pace << QStringList{"silence"} << 2 << ReplyStatus::NoReply << 3 << 200;
        }
    }
    void faults() {
        QFETCH(bool, pace);
        QFETCH(QStringList, rules);
        QFETCH(int, retries);
        QFETCH(ReplyStatus, status);
        QFETCH(int, attempts);
        QFETCH(int, timeoutMs);
        sim::Options o;
        o.pace = pace;
        o.baud = pace ? 9600 : 38400;
        Line line(o);
        QVERIFY(line.ok);
        for (const QString& r : rules) line.recorder.addFault(*sim::ParseFaultRule(r.toStdString()));
        auto op = line.link.begin();
        const VerifiedReply v = line.link.VerifiedExchange(kReadInterval, std::chrono::milliseconds(timeoutMs), retries);
        QCOMPARE(v.verdict.status, status);
        // A reply that came ended the wait as it arrived, long before the
        // timeout of the rows that expect one.
        if (v.verdict.intact()) QCOMPARE(v.end, WaitEnd::Frame);
        QCOMPARE(v.attempts, attempts);
        QCOMPARE(int(line.recorder.requests().size()), attempts);
        if (status == ReplyStatus::Answered) QCOMPARE(Spaced(v.frame), Spaced(kIntervalReply));
        if (status == ReplyStatus::Exception) QCOMPARE(Spaced(v.frame), QStringLiteral("01 83 02 C0 F1"));
        if (status == ReplyStatus::BadCrc) {
            // What came is the exception frame with its last CRC byte inverted.
            QCOMPARE(Spaced(v.received), QStringLiteral("01 83 02 C0 0E"));
            QCOMPARE(DescribeOutcome(v), QStringLiteral("CRC 错误（共 2 次）"));
        }
    }

    // A reply that comes after the timeout is not taken for the retry's, and
    // what is left of it is gone before the next request.
    void lateReplyAndTheNextRequest() {
        sim::Options o;
        Line line(o);
        QVERIFY(line.ok);
        line.recorder.addFault(*sim::ParseFaultRule("late:count=1:late=300"));
        auto op = line.link.begin();
        const VerifiedReply first = line.link.VerifiedExchange(kReadInterval, 100ms, 2);
        QVERIFY(first.ok());
        QVERIFY(first.attempts >= 2);
        // The recorder's clock: a second request now must get the reply to
        // itself, not a leftover of the first exchange.
        line.recorder.setHolding(45, 0x0078);
        QTest::qWait(400);
        const VerifiedReply second = line.link.VerifiedExchange(kReadInterval, 200ms, 2);
        QCOMPARE(second.attempts, 1);
        QCOMPARE(Spaced(second.frame), QStringLiteral("01 03 02 00 78 B8 66"));
    }
};

QTEST_GUILESS_MAIN(TstVerifiedSim)
#include "tst_verifiedsim.moc"
