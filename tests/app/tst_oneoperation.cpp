// One operation at a time, across the pages of the window: while "读时钟"
// waits for its reply, a timer tick and a device button of another page are
// refused, nothing else goes out, and the clock read gets its own reply.
#include "link.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using testsupport::Hex;
using testsupport::SetText;
using testsupport::Text;
using testsupport::Window;

class TstOneOperation : public QObject {
    Q_OBJECT
private slots:
    void refusedDuringWait_data() {
        QTest::addColumn<QString>("timer");
        QTest::addColumn<QString>("button");
        // Timer3 would read record 1; Timer2 the live values.
        QTest::newRow("Timer3 tick, 读记录信息") << "Timer3" << "cmdPoint";
        QTest::newRow("Timer2 tick, 单次") << "Timer2" << "comDoOnce";
        QTest::newRow("Timer3 tick, 读参数") << "Timer3" << "cmdReadInterv";
    }
    void refusedDuringWait() {
        QFETCH(QString, timer);
        QFETCH(QString, button);
        Window w(QStringLiteral("4,9600"), QStringLiteral("3,2,1"));
        QVERIFY(w.load());
        auto* tick = w.ctl<QTimer>(timer);
        QVERIFY2(tick, qPrintable(QStringLiteral("no timer %1 in the window").arg(timer)));
        QVERIFY2(w.ctl<QAbstractButton>(button), qPrintable(QStringLiteral("no button %1 in the window").arg(button)));
        w.ctl<QTimer>(QStringLiteral("Timer3"))->stop();
        // Work for a record step: ten records, the next one number 1.
        SetText(w, QStringLiteral("txtRecord"), QStringLiteral("10"));
        SetText(w, QStringLiteral("txtRecCount"), QStringLiteral("1"));
        SetText(w, QStringLiteral("txtStationID"), QStringLiteral("1"));

        // The recorder's clock reply, waiting in the input from the request on.
        w.fake->replies = {Hex("01 03 08 15 30 11 09 02 03 20 25 92 04")};
        QSignalSpy refused(&w.w->link(), &modbus::ModbusLink::refused);
        QSignalSpy ticks(tick, &QTimer::timeout);
        // Within the read's 200 ms wait: ticks every 10 ms, the button, the
        // ticks stopped. Timers that fall due together fire in the order
        // they were due, so all of it happens inside the wait on a loaded
        // machine too.
        tick->start(10);
        QTimer::singleShot(80, w.w.get(), [&] { w.click(button); });
        QTimer::singleShot(120, w.w.get(), [tick] { tick->stop(); });
        w.click(QStringLiteral("cmdTimeRead"));
        tick->stop();

        QVERIFY2(!ticks.isEmpty(), "the timer never ticked during the wait");
        QCOMPARE(w.fake->written, QList<QByteArray>{Hex("01 03 00 1C 00 04 85 CF")});
        // The button's refusal is reported once; the ticks are skipped quietly.
        QCOMPARE(refused.count(), 1);
        // The clock read decoded its own reply.
        QCOMPARE(Text(w, QStringLiteral("txtTime(6)")), QStringLiteral("25"));
        QCOMPARE(Text(w, QStringLiteral("txtTime(0)")), QStringLiteral("30"));
        QCOMPARE(Text(w, QStringLiteral("txtState")), QStringLiteral(" 01 03 08 15 30 11 09 02 03 20 25 92 04"));
        // Nothing of the other operations ran.
        QCOMPARE(Text(w, QStringLiteral("txtRecCount")), QStringLiteral("1"));
        QCOMPARE(Text(w, QStringLiteral("lblCicle")), QStringLiteral("0"));
        QCOMPARE(Text(w, QStringLiteral("txtRecPoint")), QStringLiteral("0"));
        QCOMPARE(Text(w, QStringLiteral("txtRecInt")), QStringLiteral("1"));
    }
};

QTEST_MAIN(TstOneOperation)
#include "tst_oneoperation.moc"
