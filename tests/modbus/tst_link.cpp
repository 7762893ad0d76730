// The exchange over a real serial port: QSerialPort on one end of a
// pseudo-terminal, a scripted recorder on the other.
#include "frames.h"
#include "link.h"
#include "hextext.h"
#include "operatorinput.h"
#include "qtserialio.h"
#include "registermap.h"
#include "testsupport_core.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace modbus;
using testsupport::Hex;

namespace {

struct Rig {
    testsupport::PtyPeer peer;
    QtSerialIO port;
    testsupport::RecordingMessenger messenger;
    ModbusLink link{port};
    QString command, state;
    QString station = QStringLiteral("2");

    Rig() {
        QObject::connect(&link, &ModbusLink::commandTextChanged, [this](const QString& t) { command = t; });
        QObject::connect(&link, &ModbusLink::stateTextChanged, [this](const QString& t) { state = t; });
        port.setPortName(peer.slavePath());
        port.setBaudRate(9600);
    }
    bool open() { return port.open(nullptr); }
    // The station of the requests, read from the text as the window reads
    // its box (a bad one shows its message and gives nothing).
    std::optional<uint8_t> stationToSend() { return StationFromText(station, messenger); }
    // The recorder answers `reply` `ms` after the request arrived.
    void answerAfter(int ms, const QByteArray& reply) {
        QTimer::singleShot(ms, [this, reply] {
            peer.read(5);
            peer.write(reply);
        });
    }
};

const QByteArray kRequest = Hex("02 03 00 00 00 02 C4 38");
const QByteArray kReply = Hex("02 03 04 00 0A FF F6 28 87");

}  // namespace

class TstLink : public QObject {
    Q_OBJECT
private slots:
    void closedPortSendsNothing() {
        Rig r;
        r.command = QStringLiteral("old");
        r.state = QStringLiteral("old");
        auto op = r.link.begin();
        QVERIFY(!r.link.ModbusExchange(kRequest, modbus::wait::kRead, 9));
        QCOMPARE(r.command, QString());
        QCOMPARE(r.state, QString());
        QVERIFY(r.peer.read(100).isEmpty());
        QCOMPARE(r.link.lamp(), Lamp::None);
    }

    void exchangeShowsRequestAndReply() {
        Rig r;
        QVERIFY(r.open());
        auto op = r.link.begin();
        r.answerAfter(30, kReply);
        const auto reply = r.link.ModbusExchange(kRequest, modbus::wait::kRead, 9);
        QVERIFY(reply);
        QCOMPARE(reply->toHex(' '), kReply.toHex(' '));
        QCOMPARE(r.command, QStringLiteral("02 03 00 00 00 02 C4 38 "));
        QCOMPARE(r.link.sendHexText(), r.command);
        QCOMPARE(r.link.expectedReplyLength(), 9);
        QCOMPARE(r.port.receiveThreshold(), 9);
        QCOMPARE(r.link.lamp(), Lamp::Yellow);
        r.link.showReply(*reply);
        QCOMPARE(r.state, QStringLiteral(" 02 03 04 00 0A FF F6 28 87"));
    }

    void lateReplyIsDiscardedByTheNextExchange() {
        Rig r;
        QVERIFY(r.open());
        auto op = r.link.begin();
        r.answerAfter(250, Hex("02 03 02 00 01 3D 84"));
        const auto first = r.link.ModbusExchange(kRequest, modbus::wait::kRead, 9);
        QVERIFY(first && first->isEmpty());
        QTest::qWait(100);  // the late reply is in the input buffer by now
        r.answerAfter(30, kReply);
        const auto second = r.link.ModbusExchange(kRequest, modbus::wait::kRead, 9);
        QCOMPARE(second->toHex(' '), kReply.toHex(' '));
    }

    void secondOperationDuringAWaitIsRefused() {
        Rig r;
        QVERIFY(r.open());
        QSignalSpy refused(&r.link, &ModbusLink::refused);
        bool loudRefused = false, quietRefused = false;
        QTimer::singleShot(50, [&] {
            loudRefused = !r.link.begin();
            quietRefused = !r.link.begin(true);
        });
        {
            auto op = r.link.begin();
            QVERIFY(op);
            r.link.ModbusExchange(kRequest, modbus::wait::kRead, 9);
        }
        QVERIFY(loudRefused);
        QVERIFY(quietRefused);
        QCOMPARE(refused.count(), 1);  // the timer tick is skipped silently
        QCOMPARE(r.peer.read(100).size(), kRequest.size());  // one request went out, not two
        QVERIFY(r.link.begin());  // free again once the first ended
    }

    void peerVanishingMidWait() {
        Rig r;
        QVERIFY(r.open());
        QSignalSpy lost(&r.link, &ModbusLink::portLost);
        auto op = r.link.begin();
        QTimer::singleShot(50, [&] { r.peer.close(); });
        QElapsedTimer t;
        t.start();
        QVERIFY(r.link.send(kRequest, 9));
        const bool waited = r.link.WaitMs(2000);
        QVERIFY(!waited);
        QVERIFY(t.elapsed() < 1500);
        QCOMPARE(lost.count(), 1);
        QVERIFY(!r.port.isOpen());
        QCOMPARE(r.link.lamp(), Lamp::Red);
        QTest::qWait(200);  // a dead pty keeps reporting errors: still one report
        QCOMPARE(lost.count(), 1);
        // With the system's reason, naming the device; the link shows nothing itself.
        QVERIFY(lost[0][0].toString().startsWith(r.peer.slavePath()));
        QVERIFY(r.messenger.messages.isEmpty());
        QVERIFY(!r.link.WaitMs(50));  // the operation is over
    }

    // The adapter is learned from a read's reply and kept with the open
    // port: opened anew (another adapter may be behind it) or lost, it is
    // not known any more.
    void adapterKeptWithThePort_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("kept") << "nothing";
        QTest::newRow("port opened anew") << "reopen";
        QTest::newRow("port lost") << "lose";
    }
    void adapterKeptWithThePort() {
        QFETCH(QString, then);
        Rig r;
        QVERIFY(r.open());
        QCOMPARE(r.link.adapter().state(), AdapterEcho::Unknown);
        {
            auto op = r.link.begin();
            r.answerAfter(30, kRequest + kReply);  // the adapter's copy, then the reply
            QVERIFY(r.link.ModbusExchange(kRequest, modbus::wait::kRead, 9));
        }
        QCOMPARE(r.link.adapter().state(), AdapterEcho::Echoes);
        if (then == QLatin1String("reopen")) {
            r.port.close();
            QVERIFY(r.open());
        } else if (then == QLatin1String("lose")) {
            QSignalSpy lost(&r.link, &ModbusLink::portLost);
            r.peer.close();
            QVERIFY(lost.wait(2000));
        }
        QCOMPARE(r.link.adapter().state(), then == QLatin1String("nothing") ? AdapterEcho::Echoes : AdapterEcho::Unknown);
    }

    void shutdownEndsTheWait() {
        Rig r;
        QVERIFY(r.open());
        auto op = r.link.begin();
        QTimer::singleShot(50, [&] { r.link.shutdown(); });
        QElapsedTimer t;
        t.start();
        QVERIFY(!r.link.WaitMs(3000));
        QVERIFY(t.elapsed() < 1000);
        QVERIFY(!r.link.send(kRequest, 9));
        QVERIFY(!r.link.begin());
    }

    void badStationSendsNothing_data() {
        QTest::addColumn<QString>("station");
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "ab";
        QTest::newRow("256") << "256";
        QTest::newRow("fraction") << "2.5";
        QTest::newRow("negative") << "-1";
    }
    void badStationSendsNothing() {
        QFETCH(QString, station);
        Rig r;
        QVERIFY(r.open());
        r.station = station;
        auto op = r.link.begin();
        if (const auto st = r.stationToSend()) r.link.ModbusSetReg(*st, 0, 0x2D, 0, 0x3C);
        if (const auto st = r.stationToSend()) r.link.ModbusSetCoil(*st, 0, 0, 1);
        QCOMPARE(r.stationToSend() ? ShowHex(r.link.ModbusSetRegs(*r.stationToSend(), 38, 1, Hex("00 00")).reply) : QString(),
                 QString());
        QVERIFY(r.peer.read(100).isEmpty());
        QCOMPARE(r.messenger.messages.size(), 3);
        QVERIFY(r.messenger.messages[0].text.contains(QStringLiteral("0 到 255")));
    }

    void writes() {
        Rig r;
        QVERIFY(r.open());
        auto op = r.link.begin();
        r.link.ModbusSetReg(*r.stationToSend(), 0x00, 0x2D, 0x00, 0x3C);
        QCOMPARE(r.peer.read(100).toHex(' '), Hex("02 06 00 2D 00 3C 19 E1").toHex(' '));
        QCOMPARE(r.port.receiveThreshold(), 125);
        r.link.ModbusSetCoil(*r.stationToSend(), 0, 0, 1);
        QCOMPARE(r.peer.read(100).toHex(' '), Hex("02 05 00 00 FF 00 8C 09").toHex(' '));
        QCOMPARE(r.port.receiveThreshold(), 5);
        const QByteArray answer = Hex("02 10 00 27 00 02 F1 F0");
        r.answerAfter(30, answer);
        const QString text = ShowHex(r.link.ModbusSetRegs(*r.stationToSend(), 39, 2, Hex("00 00 00 00 00")).reply);  // the extra element is not sent
        QCOMPARE(r.peer.read(100).size(), 0);  // already taken by the scripted answer
        QCOMPARE(text, QStringLiteral(" 02 10 00 27 00 02 F1 F0"));
        QCOMPARE(r.command, QStringLiteral("02 10 00 27 00 02 04 00 00 00 00 BF 15 "));
    }

    // Each write gives its record: the verdict on what came back, the
    // frame, the attempts and the round trip. Requests and replies are the
    // ones worked out by hand above, at station 2.
    void writeRecords_data() {
        QTest::addColumn<int>("write");  // 0 register, 1 coil, 2 coil once, 3 registers
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QByteArray>("answer");  // empty: the recorder stays silent
        QTest::addColumn<int>("status");         // -1: nothing sent
        QTest::addColumn<int>("attempts");
        const QByteArray reg = Hex("02 06 00 2D 00 3C 19 E1");  // a register write's answer repeats it
        const QByteArray regs = Hex("02 10 00 27 00 02 F1 F0");
        const QByteArray refused = testsupport::WithCrc("02 85 02");
        const int answered = int(ReplyStatus::Answered), none = int(ReplyStatus::NoReply);
        QTest::newRow("register, answered") << 0 << false << true << reg << answered << 1;
        QTest::newRow("register, silent") << 0 << false << true << QByteArray() << none << 1;
        QTest::newRow("register, port closed") << 0 << false << false << QByteArray() << -1 << 0;
        QTest::newRow("coil, refused by the recorder") << 1 << false << true << refused << int(ReplyStatus::Exception) << 1;
        QTest::newRow("registers, answered") << 3 << false << true << regs << answered << 1;
        QTest::newRow("fast: register, answered") << 0 << true << true << reg << answered << 1;
        QTest::newRow("fast: register, silent through both retries") << 0 << true << true << QByteArray() << none << 3;
        QTest::newRow("fast: a coil that acts goes out once") << 2 << true << true << QByteArray() << none << 1;
        QTest::newRow("fast: registers, port closed") << 3 << true << false << QByteArray() << -1 << 0;
    }
    void writeRecords() {
        QFETCH(int, write);
        QFETCH(bool, fast);
        QFETCH(bool, open);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(int, attempts);
        Rig r;
        if (open) QVERIFY(r.open());
        testsupport::KnowAdapter(r.link.adapter());  // as after any read
        r.link.setFastMode(FastMode{fast, std::chrono::milliseconds(100), 2});
        auto op = r.link.begin();
        constexpr int kAnswerMs = 60;
        if (!answer.isEmpty()) r.answerAfter(kAnswerMs, answer);
        ExchangeResult x;
        switch (write) {
        case 0: x = r.link.ModbusSetReg(2, 0x00, 0x2D, 0x00, 0x3C); break;
        case 1: x = r.link.ModbusSetCoil(2, 0, 0, 1); break;
        case 2: x = r.link.ModbusSetCoil(2, 0, 0, 1, /*once=*/true); break;
        default: x = r.link.ModbusSetRegs(2, 39, 2, Hex("00 00 00 00")); break;
        }
        QCOMPARE(x.sent, status >= 0);
        QCOMPARE(x.attempts, attempts);
        if (status < 0) {
            QVERIFY(!x.verdict);
            QVERIFY(!x.ok());
            return;
        }
        QVERIFY(x.verdict);
        QCOMPARE(int(x.verdict->status), status);
        QCOMPARE(x.ok(), status == int(ReplyStatus::Answered));
        QCOMPARE(x.frame(), answer);
        if (answer.isEmpty()) {
            QCOMPARE(x.roundTripMs, -1);
        } else {
            // The answer left the peer about kAnswerMs after the request did
            // (its timer started just before the request went out).
            QVERIFY2(x.roundTripMs >= kAnswerMs - 20, qPrintable(QString::number(x.roundTripMs)));
        }
        if (x.verdict->status == ReplyStatus::Exception) QCOMPARE(int(x.verdict->exceptionCode), 2);
    }
};

QTEST_GUILESS_MAIN(TstLink)
#include "tst_link.moc"
