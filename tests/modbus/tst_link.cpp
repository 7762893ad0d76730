// The exchange over a real serial port: QSerialPort on one end of a
// pseudo-terminal, a scripted recorder on the other.
#include "frames.h"
#include "link.h"
#include "hextext.h"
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
    ModbusLink link{port, messenger};
    QString command, state;
    QString station = QStringLiteral("2");

    Rig() {
        QObject::connect(&link, &ModbusLink::commandTextChanged, [this](const QString& t) { command = t; });
        QObject::connect(&link, &ModbusLink::stateTextChanged, [this](const QString& t) { state = t; });
        link.setStationSource([this] { return station; });
        port.setPortName(peer.slavePath());
        port.setBaudRate(9600);
    }
    bool open() { return port.open(nullptr); }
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
        QTest::qWait(200);  // a dead pty keeps reporting errors: still one message
        QCOMPARE(r.messenger.messages.size(), 1);
        QCOMPARE(r.messenger.messages[0].title, QStringLiteral("System Information"));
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
        r.link.ModbusSetReg(0, 0x2D, 0, 0x3C);
        r.link.ModbusSetCoil(0, 0, 1);
        QCOMPARE(r.link.ModbusSetRegs(38, 1, Hex("00 00")), QString());
        QVERIFY(r.peer.read(100).isEmpty());
        QCOMPARE(r.messenger.messages.size(), 3);
        QVERIFY(r.messenger.messages[0].text.contains(QStringLiteral("0 到 255")));
    }

    void writes() {
        Rig r;
        QVERIFY(r.open());
        auto op = r.link.begin();
        r.link.ModbusSetReg(0x00, 0x2D, 0x00, 0x3C);
        QCOMPARE(r.peer.read(100).toHex(' '), Hex("02 06 00 2D 00 3C 19 E1").toHex(' '));
        QCOMPARE(r.port.receiveThreshold(), 125);
        r.link.ModbusSetCoil(0, 0, 1);
        QCOMPARE(r.peer.read(100).toHex(' '), Hex("02 05 00 00 FF 00 8C 09").toHex(' '));
        QCOMPARE(r.port.receiveThreshold(), 5);
        const QByteArray answer = Hex("02 10 00 27 00 02 F1 F0");
        r.answerAfter(30, answer);
        const QString text = r.link.ModbusSetRegs(39, 2, Hex("00 00 00 00 00"));  // the extra element is not sent
        QCOMPARE(r.peer.read(100).size(), 0);  // already taken by the scripted answer
        QCOMPARE(text, QStringLiteral(" 02 10 00 27 00 02 F1 F0"));
        QCOMPARE(r.command, QStringLiteral("02 10 00 27 00 02 04 00 00 00 00 BF 15 "));
    }
};

QTEST_GUILESS_MAIN(TstLink)
#include "tst_link.moc"
