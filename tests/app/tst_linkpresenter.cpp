// What the window shows of the link's reports: the box for a lost port,
// raised once, with its words and the system's reason, after the pages have
// acted on the loss (the cycle stopped, the lamp red).
#include "testsupport.h"

#include <QTest>
#include <QTimer>

using testsupport::Window;

class TestLinkPresenter : public QObject {
    Q_OBJECT
private slots:
    void lostPortBox_data();
    void lostPortBox();
};

void TestLinkPresenter::lostPortBox_data() {
    QTest::addColumn<bool>("cycling");
    QTest::newRow("idle") << false;
    QTest::newRow("while 循环 runs") << true;
}

void TestLinkPresenter::lostPortBox() {
    QFETCH(bool, cycling);
    Window w(QStringLiteral("4,9600"), QStringLiteral("0,2,2"));
    QVERIFY(w.load());
    auto* cycle = w.ctl<QTimer>(QStringLiteral("Timer2"));
    QVERIFY(cycle);
    if (cycling) {
        w.fake->replies << testsupport::WithCrc("02 03 04 09 29 FF 9C");
        testsupport::SetText(w, QStringLiteral("txtTimerSet(0)"), QStringLiteral("1000"));
        w.click(QStringLiteral("cmdOneM"));
        QVERIFY(cycle->isActive());
    }
    // What the window showed while the box was up.
    bool cycleRanUnderTheBox = true;
    QString lampUnderTheBox;
    w.messenger.onShow = [&](const testsupport::Message&) {
        cycleRanUnderTheBox = cycle->isActive();
        lampUnderTheBox = testsupport::Lamp(w);
    };
    w.fake->loseDevice();
    QTest::qWait(50);
    QCOMPARE(w.messenger.messages.size(), 1);
    const testsupport::Message& m = w.messenger.messages[0];
    QCOMPARE(m.icon, modbus::Messenger::Icon::Warning);
    QCOMPARE(m.title, QStringLiteral("System Information"));
    QCOMPARE(m.text, QStringLiteral("串口连接已断开，通讯已停止。请检查串口线或 USB 转换器后，在“串口号”中重新选择串口。"));
    QCOMPARE(m.detail, QStringLiteral("unplugged"));
    QVERIFY(!cycleRanUnderTheBox);
    QCOMPARE(lampUnderTheBox, QStringLiteral("imgNotConnected"));
}

QTEST_MAIN(TestLinkPresenter)
#include "tst_linkpresenter.moc"
