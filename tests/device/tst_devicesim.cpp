// The frames "记录时间间隔", "设备时钟" and "温度校准" against the simulated
// recorder over a pseudo-terminal: what goes on the wire, what the recorder
// keeps, and what reads back.
#include "crc16.h"
#include "hextext.h"
#include "operatorinput.h"
#include "recorder.h"
#include "testsupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using testsupport::Hex;
using testsupport::Bytes;
using testsupport::WithCrc;
using testsupport::Window;

namespace {

QList<QByteArray> Requests(const sim::Recorder& r) {
    QList<QByteArray> out;
    for (const auto& q : r.requests()) out << Bytes(q);
    return out;
}

const QStringList kParamBoxes{"txtVoltageA(0)", "txtVoltageB(0)", "txtVoltageH(0)", "txtVoltageL(0)",
                              "txtDisplayH(0)", "txtDisplayL(0)", "txtUnit(0)"};

}  // namespace

class TstDeviceSim : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        w_.reset();
        rec_.reset();
    }

    void clockFromCurrentTime() {
        QVERIFY(open());
        w_->click(QStringLiteral("cmdCurrent"));
        uint8_t b[7];
        for (int i = 0; i < 7; ++i) {
            const auto v = modbus::ParseHexByte(text(QStringLiteral("txtTime(%1)").arg(i)));
            QVERIFY(v);
            b[i] = *v;
        }
        const QDateTime written = shownClock();
        rec_->clearRequests();
        w_->click(QStringLiteral("cmdTimeWrite"));
        auto reg = [](int address, uint8_t high, uint8_t low) {
            return WithCrc(QByteArray("\x01\x06\x00", 3).append(char(address)).append(char(high)).append(char(low)));
        };
        QCOMPARE(Requests(*rec_), (QList<QByteArray>{reg(0x25, 0x20, b[6]), reg(0x24, b[3], b[5]), reg(0x23, b[4], b[2]),
                                                     reg(0x22, b[1], b[0]), WithCrc("01 05 00 08 FF 00")}));
        QVERIFY(rec_->coil(8));

        for (int i = 0; i < 7; ++i) w_->ctl<QLineEdit>(QStringLiteral("txtTime(%1)").arg(i))->clear();
        w_->click(QStringLiteral("cmdTimeRead"));
        const QDateTime read = shownClock();
        QVERIFY2(read.isValid(), qPrintable(text(QStringLiteral("txtState"))));
        // The recorder's clock has run on since the write for about a second.
        QVERIFY2(written.secsTo(read) >= 0 && written.secsTo(read) <= 3,
                 qPrintable(written.toString(Qt::ISODate) + QStringLiteral(" / ") + read.toString(Qt::ISODate)));
        QCOMPARE(text(QStringLiteral("txtTime(3)")).toInt(), read.date().dayOfWeek() % 7 + 1);
    }

    // The recorder sees every clock register write as an exchange of its own
    // (the write's 500 ms wait) followed by a 500 ms pause, and the coil only
    // after the last pause. The bound leaves 100 ms for the simulator's own
    // timing; without the pauses the gaps are about 500 ms.
    void clockWritePacing() {
        QVERIFY(open());
        const char* boxes[7] = {"7", "5", "9", "1", "2", "3", "25"};
        for (int i = 0; i < 7; ++i) w_->ctl<QLineEdit>(QStringLiteral("txtTime(%1)").arg(i))->setText(QLatin1String(boxes[i]));
        rec_->clearRequests();
        w_->click(QStringLiteral("cmdTimeWrite"));
        QCOMPARE(Requests(*rec_), (QList<QByteArray>{Hex("01 06 00 25 20 25 40 1A"), Hex("01 06 00 24 01 03 88 50"),
                                                     Hex("01 06 00 23 02 09 B9 66"), Hex("01 06 00 22 05 07 6B 52"),
                                                     Hex("01 05 00 08 FF 00 0D F8")}));
        const auto times = rec_->requestTimes();
        QCOMPARE(times.size(), size_t(5));
        for (size_t i = 1; i < times.size(); ++i) {
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
            QVERIFY2(gap >= 900, qPrintable(QStringLiteral("only %1 ms between request %2 and request %3").arg(gap).arg(i).arg(i + 1)));
        }
    }

    void interval() {
        QVERIFY(open());
        w_->ctl<QLineEdit>(QStringLiteral("txtRecInt"))->setText(QStringLiteral("300"));
        w_->click(QStringLiteral("cmdSetRecInt"));
        QCOMPARE(rec_->holding(45), uint16_t(300));
        w_->ctl<QLineEdit>(QStringLiteral("txtRecInt"))->setText(QStringLiteral("1"));
        w_->click(QStringLiteral("cmdReadInterv"));
        QCOMPARE(text(QStringLiteral("txtRecInt")), QStringLiteral("300"));
        QCOMPARE(Requests(*rec_), (QList<QByteArray>{WithCrc("01 06 00 2D 01 2C"), WithCrc("01 03 00 2D 00 01")}));
    }

    void resetWriteAndReadBack() {
        QVERIFY(open());
        w_->click(QStringLiteral("cmdReset(0)"));
        w_->click(QStringLiteral("CmdWrite(0)"));
        QCOMPARE(w_->messenger.texts(), QStringList());
        QCOMPARE(Requests(*rec_), QList<QByteArray>{WithCrc("01 10 00 31 00 07 0E 27 10 00 00 00 00 13 88 00 00 13 88 00 06")});
        QCOMPARE(text(QStringLiteral("txtState")), modbus::ShowHex(WithCrc("01 10 00 31 00 07")));
        for (const QString& b : kParamBoxes) w_->ctl<QLineEdit>(b)->setText(QStringLiteral("1"));
        w_->click(QStringLiteral("cmdRead(0)"));
        QStringList shown;
        for (const QString& b : kParamBoxes) shown << text(b);
        QCOMPARE(shown, (QStringList{"10000", "0", "0", "5000", "0", "5000", "6"}));
    }

    // An exception reply to "读" leaves the voltage box as it was; the next
    // read, answered, fills it.
    void voltageReadException() {
        QVERIFY(open());
        rec_->setHolding(8, 1234);
        sim::FaultRule fault{sim::Fault::Exception};
        fault.function = 3;
        fault.count = 1;
        rec_->addFault(fault);
        w_->click(QStringLiteral("cmdReadV(0)"));
        QCOMPARE(text(QStringLiteral("txtVoltageH(0)")), QStringLiteral("352"));
        QCOMPARE(text(QStringLiteral("txtState")), modbus::ShowHex(WithCrc("01 83 04")));
        w_->click(QStringLiteral("cmdReadV(0)"));
        QCOMPARE(text(QStringLiteral("txtVoltageH(0)")), QStringLiteral("1234"));
    }

private:
    bool open() {
        rec_ = std::make_unique<sim::Recorder>(sim::Options{});  // station 1
        std::string error;
        if (!rec_->start(&error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        w_ = std::make_unique<Window>(QStringLiteral("4,9600"), QStringLiteral("3,2,1"), /*realPort=*/true);
        w_->mapPort(4, QString::fromStdString(rec_->devicePath()));
        return w_->load() && w_->messenger.messages.isEmpty();
    }
    QString text(const QString& name) const {
        if (auto* p = w_->ctl<QPlainTextEdit>(name)) return p->toPlainText();
        return w_->ctl<QLineEdit>(name)->text();
    }
    // The clock boxes as a date and time (invalid when they do not hold one).
    QDateTime shownClock() const {
        auto n = [this](int i) { return text(QStringLiteral("txtTime(%1)").arg(i)).toInt(); };
        return QDateTime(QDate(2000 + n(6), n(5), n(4)), QTime(n(2), n(1), n(0)));
    }

    std::unique_ptr<sim::Recorder> rec_;
    std::unique_ptr<Window> w_;
};

QTEST_MAIN(TstDeviceSim)
#include "tst_devicesim.moc"
