// The page "实时采集" against the simulated recorder over a pseudo-terminal.
#include "hextext.h"
#include "realtimedata.h"
#include "recorder.h"
#include "testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using testsupport::Window;
using testsupport::Lamp;
using testsupport::SetText;
using testsupport::Text;
using testsupport::Bytes;

namespace {

QList<QByteArray> Requests(const sim::Recorder& r) {
    QList<QByteArray> out;
    for (const auto& q : r.requests()) out << Bytes(q);
    return out;
}

}  // namespace

class TestRealtimeSim : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void singleRead();
    void loop();
    void badReplies_data();
    void badReplies();
    void closedPort();

private:
    // Station 2, channel 1 of type 3 (soil moisture, /100).
    bool open(double speed = 1.0);
    std::unique_ptr<sim::Recorder> rec_;
    std::unique_ptr<Window> w_;
};

bool TestRealtimeSim::open(double speed) {
    sim::Options o;
    o.address = 2;
    o.speed = speed;
    rec_ = std::make_unique<sim::Recorder>(o);
    std::string error;
    if (!rec_->start(&error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    w_ = std::make_unique<Window>(QStringLiteral("4,9600"), QStringLiteral("3,2,2"), /*realPort=*/true);
    w_->mapPort(4, QString::fromStdString(rec_->devicePath()));
    return w_->load() && w_->messenger.messages.isEmpty();
}

void TestRealtimeSim::cleanup() {
    w_.reset();
    rec_.reset();
}

void TestRealtimeSim::singleRead() {
    QVERIFY(open());
    rec_->setHolding(0, 2345);
    w_->click(QStringLiteral("comDoOnce"));
    QCOMPARE(Requests(*rec_), QList<QByteArray>{testsupport::Hex("02 03 00 00 00 02 C4 38")});
    QCOMPARE(Text(*w_, "txtCommand"), QStringLiteral("02 03 00 00 00 02 C4 38 "));
    QCOMPARE(Text(*w_, "txtValue1(0)"), QStringLiteral("23.45"));
    QCOMPARE(Text(*w_, "lblUnit(0)"), QStringLiteral("%"));
    // Channel 2 is not fitted: 65535, shown as zero in the hidden row.
    QCOMPARE(Text(*w_, "txtValue1(1)"), QStringLiteral("00.00"));
    QCOMPARE(Text(*w_, "txtState"), modbus::ShowHex(Bytes(rec_->replies().back())));
    QCOMPARE(Text(*w_, "lblCounter"), QStringLiteral("1"));
    QCOMPARE(Lamp(*w_), QStringLiteral("imgConnected"));
}

void TestRealtimeSim::loop() {
    // Sped up, so the value moves between reads.
    QVERIFY(open(/*speed=*/500));
    QSet<QString> seen;
    connect(w_->ctl<QLineEdit>(QStringLiteral("txtValue1(0)")), &QLineEdit::textChanged,
            [&](const QString& t) { seen << t; });
    SetText(*w_, "txtTimerSet(0)", "500");
    w_->click(QStringLiteral("cmdOneM"));
    QTRY_COMPARE_WITH_TIMEOUT(Text(*w_, "lblCounter"), QStringLiteral("5"), 5000);
    w_->click(QStringLiteral("cmdStopOnce"));
    QTRY_VERIFY(!w_->w->link().busy());
    QCOMPARE(Text(*w_, "lblCounter"), QStringLiteral("0"));
    QCOMPARE(Text(*w_, "lblCicle"), QStringLiteral("5"));
    QVERIFY2(seen.size() >= 3, qPrintable(QStringList(seen.values()).join(u' ')));
    for (const QString& t : seen) QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d$")).match(t).hasMatch(), qPrintable(t));
    const auto requests = Requests(*rec_);
    QCOMPARE(requests.size(), 5);
    for (const auto& r : requests) QCOMPARE(r, testsupport::Hex("02 03 00 00 00 02 C4 38"));

    // Stopped: nothing more goes out.
    QTest::qWait(700);
    QCOMPARE(Requests(*rec_).size(), 5);
    QCOMPARE(Text(*w_, "lblCicle"), QStringLiteral("5"));
}

// Replies that bring no value leave the boxes as they were; the exchange
// still counts.
void TestRealtimeSim::badReplies_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("keep");
    QTest::newRow("silence") << int(sim::Fault::Silence) << 0;
    QTest::newRow("exception") << int(sim::Fault::Exception) << 0;
    QTest::newRow("cut after five bytes") << int(sim::Fault::Short) << 5;
    QTest::newRow("late") << int(sim::Fault::Late) << 0;
}

void TestRealtimeSim::badReplies() {
    QFETCH(int, fault);
    QFETCH(int, keep);
    QVERIFY(open());
    rec_->setHolding(0, 2345);
    sim::FaultRule rule{sim::Fault(fault)};
    rule.count = 1;
    rule.keepBytes = keep;
    rec_->addFault(rule);
    SetText(*w_, "txtValue1(0)", "12.34");
    w_->click(QStringLiteral("comDoOnce"));
    QCOMPARE(Text(*w_, "txtValue1(0)"), QStringLiteral("12.34"));
    QCOMPARE(Text(*w_, "lblCounter"), QStringLiteral("1"));
    if (sim::Fault(fault) == sim::Fault::Short) QCOMPARE(Text(*w_, "txtState").split(u' ', Qt::SkipEmptyParts).size(), 5);

    // The next read gets its own reply, whatever was late from the last one.
    QTest::qWait(150);
    rec_->setHolding(0, 4321);
    w_->click(QStringLiteral("comDoOnce"));
    QCOMPARE(Text(*w_, "txtValue1(0)"), QStringLiteral("43.21"));
    QCOMPARE(Text(*w_, "lblCounter"), QStringLiteral("2"));
}

void TestRealtimeSim::closedPort() {
    QVERIFY(open());
    w_->mapPort(5, QStringLiteral("/nonexistent/tty"));
    w_->w->selectPort(4);  // COM5: the open port is closed, the new one fails
    QCOMPARE(w_->messenger.texts(), QStringList{"Selected serial port has been used by other devices!"});
    w_->click(QStringLiteral("comDoOnce"));
    QCOMPARE(Lamp(*w_), QStringLiteral("imgNotConnected"));
    QCOMPARE(Text(*w_, "txtCommand"), QString());
    QCOMPARE(Text(*w_, "lblCounter"), QStringLiteral("0"));
    QTest::qWait(50);
    QVERIFY(rec_->requests().empty());
}

QTEST_MAIN(TestRealtimeSim)
#include "tst_realtimesim.moc"
