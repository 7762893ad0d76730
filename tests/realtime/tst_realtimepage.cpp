// The page "实时采集" against a fake port: layout, one read, the loop and
// its counters, the lamps, and what is refused before anything is sent.
#include "crc16.h"
#include "frames.h"
#include "hextext.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

using testsupport::Hex;
using testsupport::WithCrc;
using testsupport::Window;
using testsupport::Lamp;
using testsupport::SetText;
using testsupport::Text;

namespace {

// The timer behind the loop. cmdOneM starts it and cmdStopOnce stops it; Tick() fires its signal
// by hand, so a test can run one tick without starting it or waiting.
QTimer* Timer2(const Window& w) { return w.ctl<QTimer>(QStringLiteral("Timer2")); }

// One tick of Timer2, as if its interval had passed.
void Tick(const Window& w) { QMetaObject::invokeMethod(Timer2(w), "timeout"); }

// A window with channel 1 of type 0 and channel 2 of type 2 (both /100),
// station 2, the port open.
std::unique_ptr<Window> Open() {
    auto w = std::make_unique<Window>(QStringLiteral("4,9600"), QStringLiteral("0,2,2"));
    // QVERIFY returns without a value and so cannot be used in here. A failed start comes back as
    // null instead, and each caller checks the pointer before using it.
    if (!w->load()) return nullptr;
    return w;
}

// What the form's own fields produce: station 2, function 3, start 1 sent as address 0, count 2,
// then the CRC. It holds for tests that leave these four fields alone.
const QByteArray kDefaultRequest = Hex("02 03 00 00 00 02 C4 38");

}  // namespace

// Each test builds its own window, queues the answers in fake->replies, clicks, and then reads the
// controls and fake->written. A click on comDoOnce comes back only when the exchange is over, so
// results can be checked on the next line. Its wait runs the event loop, so timers fire meanwhile;
// several tests use that to step in during a read. The counters live in the texts of lblCounter
// and lblCicle, which lets a test set them with SetText.
class TestRealtimePage : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void singleRead();
    void repliesThatFillNothing_data();
    void repliesThatFillNothing();
    void replyBehindNoise_data();
    void replyBehindNoise();
    void closedPort();
    void closedPortBeforeTheFields_data();
    void closedPortBeforeTheFields();
    void portLostDuringRead();
    void refusedFields_data();
    void refusedFields();
    void refusedInterval_data();
    void refusedInterval();
    void loopCountsAndStops();
    void tickCounters_data();
    void tickCounters();
    void tickDuringReadIsSkipped();
    void fieldsSpoiltWhileLooping();
    void loopStopsWhenThePortIsLost_data();
    void loopStopsWhenThePortIsLost();
};

// load() is not called here, so no port is opened and the channel types have not yet changed the
// labels: lblValue(0) still has its first text, which singleRead() finds replaced.
void TestRealtimePage::layout() {
    Window w;
    // Before start-up: the form's own texts.
    const QList<std::pair<const char*, const char*>> texts{
        {"txtStationID", "2"}, {"txtStartID", "1"}, {"txtFunID", "3"},     {"txtDataLength", "2"},
        {"lblCounter", "0"},   {"lblCicle", "0"},   {"lblValue(0)", "环境温度"}, {"txtValue1(0)", "0"},
        {"lblUnit(0)", "℃"},   {"lblValue(1)", "环境温度"}, {"txtValue1(1)", "0"}, {"lblUnit(1)", "℃"},
        {"txtTimerSet(0)", "1000"}};
    for (const auto& [name, text] : texts) QCOMPARE(Text(w, QLatin1String(name)), QString::fromUtf8(text));
    // Masked to the horizontal part, so the vertical alignment is left open.
    for (const char* name : {"txtStationID", "txtStartID", "txtFunID", "txtDataLength"})
        QCOMPARE(w.ctl<QLineEdit>(QLatin1String(name))->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtStartID"))->accessibleName(), QStringLiteral("起始地址"));
    QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtTimerSet(0)"))->accessibleName(), QStringLiteral("定时(ms)"));

    for (const char* name : {"imgNotConnected", "ImgYellow", "imgConnected"}) {
        auto* l = w.ctl<QLabel>(QLatin1String(name));
        QVERIFY2(l, name);
        QCOMPARE(l->toolTip(), QStringLiteral("数据采集通讯状态指示"));
        QCOMPARE(l->size(), QSize(16, 16));
        QVERIFY(!l->pixmap().isNull());
    }
    for (const auto& [name, caption] : QList<std::pair<const char*, const char*>>{
             {"comDoOnce", "单次"}, {"cmdOneM", "循环"}, {"cmdStopOnce", "停止"}, {"cmdReadAllpage", "一键读取所有记录"}}) {
        auto* b = w.ctl<QAbstractButton>(QLatin1String(name));
        QVERIFY2(b, name);
        QCOMPARE(b->text(), QString::fromUtf8(caption));
        // The window has not been shown yet, so isVisible() would be false for each button.
        // isHidden() tells whether the button itself was hidden.
        QVERIFY(!b->isHidden());
    }
    QCOMPARE(w.ctl<QWidget>(QStringLiteral("Frame11(0)"))->property("title").toString(), QStringLiteral("数据实时采集操作"));

    auto* value = w.ctl<QLineEdit>(QStringLiteral("txtValue1(0)"));
    // Each control's own face first, Noto Sans CJK SC where it is missing.
    QCOMPARE(value->font().families(), (QStringList{"Arial", "Noto Sans CJK SC"}));
    QCOMPARE(value->font().pointSize(), 48);
    QVERIFY(value->font().bold());
    QVERIFY(!value->hasFrame());
    const QFont name = w.ctl<QLabel>(QStringLiteral("lblValue(0)"))->font();
    QCOMPARE(name.families(), (QStringList{QStringLiteral("黑体"), "Noto Sans CJK SC"}));
    QCOMPARE(name.pointSize(), 24);
    QVERIFY(name.bold());
    const QFont unit = w.ctl<QLabel>(QStringLiteral("lblUnit(0)"))->font();
    QCOMPARE(unit.families(), (QStringList{"Arial", "Noto Sans CJK SC"}));
    QCOMPARE(unit.pointSize(), 24);
    // The second row exists for the decoding but is never seen.
    w.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
    // A control on a tab that is not current is not visible either. With this tab in front, the
    // checks below show that the second row itself is hidden.
    w.w->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(0);
    QVERIFY(value->isVisible());
    QVERIFY(!w.ctl<QLineEdit>(QStringLiteral("txtValue1(1)"))->isVisible());
    QVERIFY(!w.ctl<QLabel>(QStringLiteral("lblValue(1)"))->isVisible());

    auto* t = Timer2(w);
    QVERIFY(t);
    // As a child of the window the timer is deleted with it.
    QCOMPARE(t->parent(), w.w.get());
    QVERIFY(!t->isActive());
    // The interval before any loop; cmdOneM replaces it with the one from txtTimerSet(0).
    QCOMPARE(t->interval(), 3000);
}

void TestRealtimePage::singleRead() {
    auto w = Open();
    QVERIFY(w);
    QCOMPARE(Text(*w, "txtStationID"), QStringLiteral("2"));
    QList<modbus::Lamp> lamps;
    // Connected before the click, so the whole sequence is caught and not just the lamp left on at
    // the end.
    connect(&w->w->link(), &modbus::ModbusLink::lampChanged, [&](modbus::Lamp l) { lamps << l; });
    const QByteArray reply = WithCrc("02 03 04 09 29 FF 9C");
    w->fake->replies << reply;

    w->click(QStringLiteral("comDoOnce"));

    QCOMPARE(w->fake->written, QList<QByteArray>{kDefaultRequest});
    // The length of the reply to expect: 3 bytes of header, 2 for each of the 2 registers, 2 of
    // CRC, which makes 9. With count 1 further down it is 7.
    QCOMPARE(w->fake->threshold, 9);
    QCOMPARE(Text(*w, "txtCommand"), QStringLiteral("02 03 00 00 00 02 C4 38 "));
    QCOMPARE(Text(*w, "txtState"), modbus::ShowHex(reply));
    QCOMPARE(Text(*w, "txtValue1(0)"), QStringLiteral("23.45"));
    QCOMPARE(Text(*w, "lblValue(0)"), QStringLiteral("土壤温度"));
    QCOMPARE(Text(*w, "txtValue1(1)"), QStringLiteral("-01.00"));  // the hidden row
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("1"));
    // Only ticks of the loop count here; a single read adds to lblCounter alone.
    QCOMPARE(Text(*w, "lblCicle"), QStringLiteral("0"));
    QCOMPARE(lamps, (QList<modbus::Lamp>{modbus::Lamp::Yellow, modbus::Lamp::Green}));
    QCOMPARE(Lamp(*w), QStringLiteral("imgConnected"));

    // Count 1, start 10, another station.
    SetText(*w, "txtDataLength", "1");
    SetText(*w, "txtStartID", "10");
    SetText(*w, "txtStationID", "7");
    w->fake->replies << WithCrc("07 03 02 01 00");
    w->click(QStringLiteral("comDoOnce"));
    // Start 10 goes out as address 9, and the count of 1 asks for a single register.
    QCOMPARE(w->fake->written.last(), modbus::BuildFrame6(7, 3, 0, 9, 0, 1));
    QCOMPARE(w->fake->threshold, 7);
    // 01 00 is 256, over 100 gives 02.56. Value 1 was not asked for, so its box keeps the text of
    // the first read.
    QCOMPARE(Text(*w, "txtValue1(0)"), QStringLiteral("02.56"));
    QCOMPARE(Text(*w, "txtValue1(1)"), QStringLiteral("-01.00"));
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("2"));
}

// The exchange still counts and shows what came; the boxes keep their texts.
// The outcome line says why.
void TestRealtimePage::repliesThatFillNothing_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("words");
    QTest::newRow("nothing") << QByteArray() << u"无应答"_qs;
    QTest::newRow("exception reply") << Hex("02 83 02 30 F1") << u"设备返回异常 02（非法数据地址）"_qs;
    // 9 is the expected length for two registers: 3 + 2 * 2 + 2.
    QTest::newRow("three bytes") << Hex("02 03 04") << u"应答不完整（收到 3 字节，应为 9 字节）"_qs;
    QTest::newRow("echo of the request") << kDefaultRequest << u"只收到请求的回声，设备无应答"_qs;
    QTest::newRow("noise only") << Hex("7F 00 FF 13 C4 9A 01") << u"应答无法识别"_qs;
    // The good reply with its last byte changed from FE to FF.
    QTest::newRow("bad CRC") << Hex("02 03 04 09 29 FF 9C 5A FF") << u"CRC 错误"_qs;
    QTest::newRow("other station") << Hex("03 03 04 09 29 FF 9C 4A 3E") << u"应答来自另一站号（3）"_qs;
    // A reply for one register has 3 + 2 + 2 = 7 bytes. It must not fill the first box either,
    // though a value for it is there.
    QTest::newRow("one register for two") << Hex("02 03 02 09 29 3B CA") << u"应答长度不符（收到 7 字节，应为 9 字节）"_qs;
}

void TestRealtimePage::repliesThatFillNothing() {
    QFETCH(QByteArray, reply);
    auto w = Open();
    QVERIFY(w);
    // A text that none of the replies could produce, so an unwanted write to the box would show.
    SetText(*w, "txtValue1(0)", "12.34");
    w->fake->replies << reply;
    w->click(QStringLiteral("comDoOnce"));
    QCOMPARE(w->fake->written.size(), 1);
    QCOMPARE(Text(*w, "txtValue1(0)"), QStringLiteral("12.34"));
    QCOMPARE(Text(*w, "txtValue1(1)"), QStringLiteral("0"));
    QCOMPARE(Text(*w, "txtState"), modbus::ShowHex(reply));
    // An exchange that ran to its end is counted even without a usable reply, unlike one cut off
    // by the loss of the port (see portLostDuringRead).
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("1"));
    QCOMPARE(Lamp(*w), QStringLiteral("imgConnected"));  // the exchange ran
    QFETCH(QString, words);
    // The first ten characters of the line are left out of the comparison; the words after them
    // are what is tested.
    QCOMPARE(Text(*w, "lblOutcome").mid(10), u"实时读取："_qs + words);
}

// Noise or an adapter's echo in front of the reply is passed over: the
// values come from the reply itself.
void TestRealtimePage::replyBehindNoise_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("noise") << Hex("7F 00 13") + Hex("02 03 04 09 29 FF 9C 5A FE");
    // The echo starts with the same station and function as the reply, so these two bytes alone
    // cannot tell where the reply begins.
    QTest::newRow("echo") << kDefaultRequest + Hex("02 03 04 09 29 FF 9C 5A FE");
}

// Only the decoding skips the leading bytes. txtState must still show everything that came in, in
// the order it came.
void TestRealtimePage::replyBehindNoise() {
    QFETCH(QByteArray, bytes);
    auto w = Open();
    QVERIFY(w);
    w->fake->replies << bytes;
    w->click(QStringLiteral("comDoOnce"));
    QCOMPARE(Text(*w, "txtValue1(0)"), QStringLiteral("23.45"));
    QCOMPARE(Text(*w, "txtValue1(1)"), QStringLiteral("-01.00"));
    QCOMPARE(Text(*w, "txtState"), modbus::ShowHex(bytes));
    QCOMPARE(Text(*w, "lblOutcome").mid(10), u"实时读取：成功"_qs);
}

void TestRealtimePage::closedPort() {
    Window w(QStringLiteral("4,9600"), QStringLiteral("0,2,2"));
    // Has to be set before load(), which tries to open the port. A port that will not open gives a
    // message, but load() still succeeds.
    w.fake->canOpen = false;
    QVERIFY(w.load());
    QCOMPARE(w.messenger.texts(), QStringList{"Selected serial port has been used by other devices!"});
    // Old texts are planted so that the empty fields checked below prove that the click cleared
    // them.
    w.w->link().setCommandText(QStringLiteral("old request"));
    w.w->link().setStateText(QStringLiteral("old reply"));
    w.click(QStringLiteral("comDoOnce"));
    QVERIFY(w.fake->written.isEmpty());
    QCOMPARE(Lamp(w), QStringLiteral("imgNotConnected"));
    QCOMPARE(Text(w, "txtCommand"), QString());
    QCOMPARE(Text(w, "txtState"), QString());
    QCOMPARE(Text(w, "lblCounter"), QStringLiteral("0"));
    QCOMPARE(Text(w, "txtValue1(0)"), QStringLiteral("0"));
    // Still the one message from start-up: a read on a closed port reports by the lamp and does
    // not add another.
    QCOMPARE(w.messenger.messages.size(), 1);  // no message of its own

    // The loop goes on ticking: lblCicle counts, lblCounter does not.
    SetText(w, "txtTimerSet(0)", "20");
    w.click(QStringLiteral("cmdOneM"));
    QVERIFY(Timer2(w)->isActive());
    // Waits for at least 3, not exactly 3, as further ticks may pass between two looks at the
    // label.
    QTRY_VERIFY(Text(w, "lblCicle").toInt() >= 3);
    w.click(QStringLiteral("cmdStopOnce"));
    QVERIFY(w.fake->written.isEmpty());
    QCOMPARE(Text(w, "lblCounter"), QStringLiteral("0"));
    QCOMPARE(Lamp(w), QStringLiteral("imgNotConnected"));
}

// With the port closed "单次" ends at the red lamp before the fields are
// checked, whatever they hold: no message about them.
void TestRealtimePage::closedPortBeforeTheFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("station 256") << "txtStationID" << "256";
    QTest::newRow("station letters") << "txtStationID" << "x";
    QTest::newRow("start 0") << "txtStartID" << "0";
}

void TestRealtimePage::closedPortBeforeTheFields() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    Window w(QStringLiteral("4,9600"), QStringLiteral("0,2,2"));
    w.fake->canOpen = false;
    QVERIFY(w.load());
    // Drops the start-up message about the port, so that the list below holds only what the click
    // caused.
    w.messenger.messages.clear();
    SetText(w, field, text);
    w.w->link().setCommandText(QStringLiteral("old request"));
    w.w->link().setStateText(QStringLiteral("old reply"));
    w.click(QStringLiteral("comDoOnce"));
    QVERIFY(w.fake->written.isEmpty());
    QCOMPARE(w.messenger.texts(), QStringList{});
    QCOMPARE(Lamp(w), QStringLiteral("imgNotConnected"));
    QCOMPARE(Text(w, "txtCommand"), QString());
    QCOMPARE(Text(w, "txtState"), QString());
    QCOMPARE(Text(w, "lblCounter"), QStringLiteral("0"));
    QCOMPARE(Text(w, "lblOutcome").mid(10), u"实时读取：串口未打开，未发送"_qs);
}

// The two moments take different ways through the page: in one a read is waiting for its reply, in
// the other only the timer is running.
void TestRealtimePage::loopStopsWhenThePortIsLost_data() {
    QTest::addColumn<bool>("duringRead");
    QTest::newRow("in the wait of a read") << true;
    QTest::newRow("between two reads") << false;
}

void TestRealtimePage::loopStopsWhenThePortIsLost() {
    QFETCH(bool, duringRead);
    auto w = Open();
    QVERIFY(w);
    // More replies than needed, so a loop that wrongly went on would find answers and give itself
    // away by a second request.
    for (int i = 0; i < 5; ++i) w->fake->replies << WithCrc("02 03 04 09 29 FF 9C");
    // 20 ms brings the first read on quickly. 1000 ms leaves a wide gap after it, in which the
    // watch, looking every 5 ms, can find the link idle.
    SetText(*w, "txtTimerSet(0)", duringRead ? "20" : "1000");
    w->click(QStringLiteral("cmdOneM"));
    // Watched from a timer of its own, which also runs inside the read's wait.
    bool lost = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (lost || w->fake->written.size() != 1) return;
        // Waits for the wanted moment: the link busy in the first case; in the second the link
        // idle and the first read already counted.
        if (duringRead != w->w->link().busy() || (!duringRead && Text(*w, "lblCounter") != u"1")) return;
        // Set before the call, so the device is lost once even if the watch fires again while the
        // loss is being handled.
        lost = true;
        w->fake->loseDevice();
    });
    watch.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(lost, 3000);
    QVERIFY(!Timer2(*w)->isActive());
    // Time for many more ticks at 20 ms; the number of requests must stay at one.
    QTest::qWait(300);
    QCOMPARE(w->fake->written.size(), 1);
    QCOMPARE(w->messenger.messages.size(), 1);  // the link's report of the lost port
}

void TestRealtimePage::portLostDuringRead() {
    auto w = Open();
    QVERIFY(w);
    SetText(*w, "txtValue1(0)", "12.34");
    w->fake->replies << WithCrc("02 03 04 09 29 FF 9C");
    // Has to be set up before the click, which does not return until the read has ended. The 50 ms
    // run out inside that read's wait.
    QTimer::singleShot(50, w->fake, [&] { w->fake->loseDevice(); });
    w->click(QStringLiteral("comDoOnce"));
    QCOMPARE(Text(*w, "txtValue1(0)"), QStringLiteral("12.34"));
    // A read cut off by the loss of the port is not counted, and the reply queued for it must not
    // reach the box.
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("0"));
    QCOMPARE(Lamp(*w), QStringLiteral("imgNotConnected"));
    QCOMPARE(w->messenger.messages.size(), 1);  // the link's report of the lost port
}

void TestRealtimePage::refusedFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("start 0") << "txtStartID" << "0" << "起始地址必须是 1 到 255 的整数";
    QTest::newRow("start 256") << "txtStartID" << "256" << "起始地址必须是 1 到 255 的整数";
    QTest::newRow("station 300") << "txtStationID" << "300" << "设备地址必须是 0 到 255 的整数";
    QTest::newRow("function letters") << "txtFunID" << "x" << "功能号必须是 0 到 255 的整数";
    QTest::newRow("count empty") << "txtDataLength" << "" << "数据长度必须是 0 到 255 的整数";
}

// Both buttons check the request fields first. For cmdOneM that means a bad field is refused at
// the click and the timer does not start, rather than failing at the first tick.
void TestRealtimePage::refusedFields() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    auto w = Open();
    QVERIFY(w);
    SetText(*w, field, text);
    for (const char* button : {"comDoOnce", "cmdOneM"}) {
        // Emptied for each button, so each has to bring the message by itself and exactly once.
        w->messenger.messages.clear();
        w->click(QLatin1String(button));
        QCOMPARE(w->messenger.texts(), QStringList{message});
        QVERIFY(w->fake->written.isEmpty());
        QVERIFY(!Timer2(*w)->isActive());
    }
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("0"));
}

void TestRealtimePage::refusedInterval_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << "0";
    QTest::newRow("65536") << "65536";
    QTest::newRow("letters") << "1秒";
}

void TestRealtimePage::refusedInterval() {
    QFETCH(QString, text);
    auto w = Open();
    QVERIFY(w);
    // An accepted start sets this counter to 0, so a 5 that survives shows that the refusal comes
    // before the reset.
    SetText(*w, "lblCounter", "5");
    SetText(*w, "txtTimerSet(0)", text);
    w->click(QStringLiteral("cmdOneM"));
    QCOMPARE(w->messenger.texts(), QStringList{"定时(ms)必须是 1 到 65535 的整数（毫秒）"});
    QVERIFY(!Timer2(*w)->isActive());
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("5"));
}

void TestRealtimePage::loopCountsAndStops() {
    auto w = Open();
    QVERIFY(w);
    SetText(*w, "lblCounter", "7");
    // Spaces are allowed and the number is rounded: 299.6 becomes 300.
    SetText(*w, "txtTimerSet(0)", " 299.6 ");
    for (int i = 0; i < 10; ++i) w->fake->replies << WithCrc("02 03 04 09 29 FF 9C");
    w->click(QStringLiteral("cmdOneM"));
    QVERIFY(Timer2(*w)->isActive());
    QCOMPARE(Timer2(*w)->interval(), 300);
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("0"));
    QVERIFY(w->fake->written.isEmpty());  // the first read is one interval away

    // Two rounds of a 300 ms interval and a read's wait fit well within the 3 seconds allowed.
    QTRY_COMPARE_WITH_TIMEOUT(Text(*w, "lblCounter"), QStringLiteral("2"), 3000);
    QCOMPARE(Text(*w, "lblCicle"), QStringLiteral("2"));
    QCOMPARE(Text(*w, "txtValue1(0)"), QStringLiteral("23.45"));
    w->click(QStringLiteral("cmdStopOnce"));
    QVERIFY(!Timer2(*w)->isActive());
    // Stopping sets lblCounter to 0 but leaves lblCicle, which therefore adds up over several
    // loops.
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("0"));
    QCOMPARE(Text(*w, "lblCicle"), QStringLiteral("2"));
    QCOMPARE(w->fake->written, (QList<QByteArray>{kDefaultRequest, kDefaultRequest}));

    // lblCicle goes on from where it was.
    SetText(*w, "txtTimerSet(0)", "10");
    w->click(QStringLiteral("cmdOneM"));
    QCOMPARE(Timer2(*w)->interval(), 10);
    // Ticks that fall during a read are not counted, so the 3 stays for the length of a read even
    // at 10 ms and is not missed.
    QTRY_COMPARE(Text(*w, "lblCicle"), QStringLiteral("3"));
    w->click(QStringLiteral("cmdStopOnce"));
}

// The limit is tested before the read adds its one: 65535 is not above it and becomes 65536, while
// 65536 is set to 0 first and ends as 1.
void TestRealtimePage::tickCounters_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("counting") << "41" << "42";
    QTest::newRow("65535 is not above 65535") << "65535" << "65536";
    QTest::newRow("65536 wraps before the read") << "65536" << "1";
}

// The timer is never started; a single hand-made tick runs the whole read and returns when it is
// done. The page takes its counts from the label texts, so setting those is enough to begin near
// the limit.
void TestRealtimePage::tickCounters() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    auto w = Open();
    QVERIFY(w);
    SetText(*w, "lblCounter", before);
    SetText(*w, "lblCicle", "9");
    w->fake->replies << WithCrc("02 03 04 09 29 FF 9C");
    Tick(*w);
    QCOMPARE(Text(*w, "lblCounter"), after);
    QCOMPARE(Text(*w, "lblCicle"), QStringLiteral("10"));
    QCOMPARE(w->fake->written, QList<QByteArray>{kDefaultRequest});
}

// One exchange at a time: ticks that fall while "单次" waits are skipped,
// and "单次" while a tick's read waits is refused with a note.
void TestRealtimePage::tickDuringReadIsSkipped() {
    auto w = Open();
    QVERIFY(w);
    SetText(*w, "txtTimerSet(0)", "20");
    w->click(QStringLiteral("cmdOneM"));
    // No event is handled between the two clicks, so no tick can come before this read.
    w->click(QStringLiteral("comDoOnce"));  // ~10 ticks fall in its 200 ms
    QCOMPARE(w->fake->written.size(), 1);
    // A skipped tick is not counted as a cycle, and it is not made up for later. The 1 in
    // lblCounter is the single read itself.
    QCOMPARE(Text(*w, "lblCicle"), QStringLiteral("0"));
    QCOMPARE(Text(*w, "lblCounter"), QStringLiteral("1"));

    // As soon as a tick's read has sent, "单次" and "停止" are clicked.
    bool clicked = false;
    connect(&w->w->link(), &modbus::ModbusLink::lampChanged, w->w.get(), [&](modbus::Lamp l) {
        if (l != modbus::Lamp::Yellow || clicked) return;
        clicked = true;
        // Put off to the event loop, so that the clicks arrive in the read's wait and not inside
        // the signal that sets the lamp.
        QTimer::singleShot(0, w->w.get(), [&] {
            w->click(QStringLiteral("comDoOnce"));
            w->click(QStringLiteral("cmdStopOnce"));
        });
    });
    QTRY_VERIFY(clicked && !w->w->link().busy());
    // One request from the first click and one from the tick; the click during the tick's read
    // sent nothing. The stop, clicked in the same wait, keeps further ticks from adding a third.
    QCOMPARE(w->fake->written.size(), 2);
    QCOMPARE(Text(*w, "lblCicle"), QStringLiteral("1"));
    QVERIFY(!w->w->statusBar()->currentMessage().isEmpty());
}

// The fields are read again at each tick, so a loop that started well can meet a bad one. It then
// has to stop itself; otherwise the message would come back every 20 ms.
void TestRealtimePage::fieldsSpoiltWhileLooping() {
    auto w = Open();
    QVERIFY(w);
    SetText(*w, "txtTimerSet(0)", "20");
    w->click(QStringLiteral("cmdOneM"));
    // Changed before any event is handled, so the first tick already finds the bad start address
    // and nothing is sent at all.
    SetText(*w, "txtStartID", "0");
    QTRY_VERIFY(!Timer2(*w)->isActive());
    QCOMPARE(w->messenger.texts(), QStringList{"起始地址必须是 1 到 255 的整数"});
    QVERIFY(w->fake->written.isEmpty());
}

// Widgets need the application object that this main creates, and the timers and waits above run
// on its event loop.
QTEST_MAIN(TestRealtimePage)
#include "tst_realtimepage.moc"
