// The frames "记录时间间隔", "设备时钟" and "温度校准" in the main window, on
// a fake port: what each button sends, what it makes of the reply, and what
// it refuses before anything leaves the port.
#include "crc16.h"
#include "hextext.h"
#include "testsupport.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using testsupport::Hex;
using testsupport::WithCrc;
using testsupport::Window;

namespace {

// Parameter values in the order of kParamBoxes. writeOutcome types them into the boxes because
// they draw no range warning and are all whole numbers, so a run that writes them must end with no
// message shown.
constexpr int device_reset[7] = {10000, 0, 0, 5000, 0, 5000, 6};

// A window on an open fake port, station 1, channel 1 of point type `type1`.
struct Page : Window {
    // A constructor cannot report a test failure through QVERIFY, so the result is kept in
    // `loaded` and each test checks it first. The port counts too: a window that loads but leaves
    // the fake port closed would make every "nothing was sent" check pass for the wrong reason.
    // `type1` becomes the first field of the channel settings, "3,2,1" by default.
    explicit Page(const QString& type1 = QStringLiteral("3")) : Window(QStringLiteral("4,9600"), type1 + QStringLiteral(",2,1")) {
        loaded = load() && fake->isOpen();
    }
    QLineEdit* box(const QString& name) const { return ctl<QLineEdit>(name); }
    QString text(const QString& name) const { return box(name)->text(); }
    void set(const QString& name, const QString& text) { box(name)->setText(text); }
    QString state() const { return ctl<QPlainTextEdit>(QStringLiteral("txtState"))->toPlainText(); }
    QString command() const { return text(QStringLiteral("txtCommand")); }
    bool loaded = false;
};

// The order is that of the seven registers from 0x31 on, so index k is both a box and a word in
// the frames. Mind the names: the "VoltageH" box holds the voltage minimum and "VoltageL" the
// maximum, and likewise "DisplayH" is the low value and "DisplayL" the high one.
const QStringList kParamBoxes{"txtVoltageA(0)", "txtVoltageB(0)", "txtVoltageH(0)", "txtVoltageL(0)",
                              "txtDisplayH(0)", "txtDisplayL(0)", "txtUnit(0)"};
// Takes the seven texts as typed, without parsing them. Tests compare two such lists to prove that
// a refused or unused action left even the spelling of a number alone.
QStringList ParamTexts(const Page& p) {
    QStringList out;
    for (const QString& b : kParamBoxes) out << p.text(b);
    return out;
}
// Index 0 is the second and index 6 the year, with minute, hour, weekday, day and month between
// them. Lists of clock texts in these tests therefore read backwards compared with a written date.
QStringList ClockTexts(const Page& p) {
    QStringList out;
    for (int i = 0; i < 7; ++i) out << p.text(QStringLiteral("txtTime(%1)").arg(i));
    return out;
}
// `texts` must hold seven entries in the order of ClockTexts, since the list is indexed without a
// check of its length.
void SetClock(Page& p, const QStringList& texts) {
    for (int i = 0; i < 7; ++i) p.set(QStringLiteral("txtTime(%1)").arg(i), texts[i]);
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in `_data` adds, and
// each run builds its own window, so no row inherits texts, replies or messages from another. Only
// private slots without arguments or return value count as tests, which is why AllReadBoxes can
// stand among them as a plain helper.
class TstDevicePage : public QObject {
    Q_OBJECT
private slots:
    // --- the frames as the window is built ------------------------------------
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("accessible");  // boxes: their label or column title
        // The control's name doubles as the name of the row, so a failure points straight at the
        // control. The two defaults fit labels, buttons and frames: visible, and with no
        // accessible name, which is compared for line edits only.
        auto row = [](const char* name, const char* text, bool hidden = false, const char* acc = "") {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(text) << hidden << QString::fromUtf8(acc);
        };
        row("FrameInterval", "记录时间间隔");
        row("txtRecInt", "1", false, "时间间隔");
        row("cmdReadInterv", "读参数");
        row("cmdSetRecInt", "写参数");
        row("FrameClock", "设备时钟");
        row("txtTime(6)", "", false, "年");
        row("txtTime(5)", "", false, "月");
        row("txtTime(4)", "", false, "日");
        // The weekday box exists but is hidden, so a user never sees the value that goes out with
        // the clock. writeClockRefused_data covers what happens when it is empty.
        row("txtTime(3)", "", true, "星期");
        row("txtTime(2)", "", false, "时");
        row("txtTime(1)", "", false, "分");
        row("txtTime(0)", "", false, "秒");
        row("cmdTimeRead", "读时钟");
        row("cmdCurrent", "当前时间");
        row("cmdTimeWrite", "写时钟");
        row("FrameCalibration", "温度校准");
        row("lblTitle(0)", "校正系数");
        row("lblTitle(1)", "偏移量");
        row("lblTitle(2)", "电压最小值");
        row("lblTitle(3)", "电压最大值");
        row("lblTitle(4)", "低温电阻值");
        row("lblTitle(5)", "高温电阻值");
        row("lblTitle(6)", "测点类型", true);
        // The coefficient is the one visible parameter box that starts empty. "写参数" refuses it in
        // that state, so tests that want to get further must fill it first.
        row("txtVoltageA(0)", "", false, "校正系数");
        row("txtVoltageB(0)", "0", false, "偏移量");
        row("txtVoltageH(0)", "352", false, "电压最小值");
        row("txtVoltageL(0)", "2352", false, "电压最大值");
        row("txtDisplayH(0)", "100", false, "低温电阻值");
        row("txtDisplayL(0)", "119.4", false, "高温电阻值");
        row("txtUnit(0)", "0", true, "测点类型");
        row("cmdReadV(0)", "读");
        row("cmdReadV2(0)", "读");
        row("lblShow(0)", "两个参数由计算得出，不要手工输入");
        row("lblShow(1)", "放置0度时，读电压");
        row("lblShow(2)", "放置60度时，读电压");
        row("lblShow(3)", "比如0度时，此值为100");
        row("lblShow(4)", "比如60度时，此值为123.24");
        row("lblShow(5)", "温度时，类型代码为13");
        row("cmdRead(0)", "读参数");
        row("CmdWrite(0)", "写参数");
        row("cmdReset(0)", "参数复位");
        row("cmdCatalute", "计数参数", true);
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, hidden);
        QFETCH(QString, accessible);
        Window w;  // not loaded: the window as built, before the point types are applied
        QWidget* c = w.ctl<QWidget>(name);
        QVERIFY2(c, qPrintable(name));
        // A group box keeps its caption in the property "title", while labels, buttons and line
        // edits use "text". Reading it as a property lets one line serve all of these classes.
        QCOMPARE(c->property(qobject_cast<QGroupBox*>(c) ? "title" : "text").toString(), text);
        // The window is never shown here, so isVisible() would be false for every control.
        // isHidden() tells whether the control itself was hidden.
        QCOMPARE(c->isHidden(), hidden);
        if (auto* box = qobject_cast<QLineEdit*>(c)) {
            QCOMPARE(box->accessibleName(), accessible);
            bool hasBuddy = false;
            // One label is enough, but it must meet both conditions: be the buddy of this box and
            // carry the expected words. A label with the right text beside the wrong box does not
            // count.
            for (auto* l : w.w->findChildren<QLabel*>()) hasBuddy |= l->buddy() == box && l->text() == accessible;
            QCOMPARE(hasBuddy, name != QLatin1String("txtTime(3)"));  // the weekday has no label
        }
    }

    void hintsAndTooltip() {
        Window w;
        QCOMPARE(w.ctl<QLineEdit>(QStringLiteral("txtVoltageA(0)"))->toolTip(), QStringLiteral("值范围：1-60000"));
        QStringList intervalLabels;
        // The labels of the frame are compared as a list, so an added, missing or reordered label
        // fails, and so does a change in the leading blanks of the range hint.
        for (auto* l : w.ctl<QWidget>(QStringLiteral("FrameInterval"))->findChildren<QLabel*>()) intervalLabels << l->text();
        QCOMPARE(intervalLabels, (QStringList{"时间间隔", "秒", "    值范围：1-9999"}));
    }

    // --- nothing leaves a closed port; a bad station stops every button ------
    void closedPortSendsNothing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("station");
        // Each of these eight buttons gets two rows, one with a valid station and one with "x".
        // Both must end the same way, which shows that the closed port is noticed before the
        // station is judged.
        for (const char* b : {"cmdReadInterv", "cmdSetRecInt", "cmdTimeRead", "cmdRead(0)", "CmdWrite(0)", "cmdReadV(0)",
                              "cmdReadV2(0)", "cmdTimeSync"}) {
            QTest::newRow(b) << QString::fromLatin1(b) << QStringLiteral("1");
            // A closed port says nothing, whatever the station box holds.
            QTest::addRow("%s, bad station", b) << QString::fromLatin1(b) << QStringLiteral("x");
        }
        // 256 is the first number above the valid station range of 0 to 255. The clock write needs
        // filled clock boxes as well, and the test sets them for this button alone.
        QTest::newRow("cmdTimeWrite, bad station") << QStringLiteral("cmdTimeWrite") << QStringLiteral("256");
    }
    void closedPortSendsNothing() {
        QFETCH(QString, button);
        QFETCH(QString, station);
        Page p;
        QVERIFY(p.loaded);
        // The coefficient starts empty, which "写参数" would refuse with a message. 10000 lies within
        // its range, so the closed port is the only thing left to stop that button and the check
        // for no messages holds.
        p.set(QStringLiteral("txtVoltageA(0)"), QStringLiteral("10000"));
        p.set(QStringLiteral("txtStationID"), station);
        if (button == QLatin1String("cmdTimeWrite")) SetClock(p, {"7", "5", "9", "1", "2", "3", "25"});
        // The port is closed only now because `loaded` requires it to be open after loading.
        p.fake->close();
        // The marker text proves that the click empties the command and reply boxes even though
        // nothing is sent. Without it, boxes that were empty all along would pass.
        p.set(QStringLiteral("txtCommand"), QStringLiteral("old"));
        p.ctl<QPlainTextEdit>(QStringLiteral("txtState"))->setPlainText(QStringLiteral("old"));
        const QStringList before = ParamTexts(p) << p.text(QStringLiteral("txtRecInt"));
        p.click(button);
        QVERIFY(p.fake->written.isEmpty());
        QCOMPARE(p.command(), QString());
        QCOMPARE(p.state(), QString());
        QCOMPARE(ParamTexts(p) << p.text(QStringLiteral("txtRecInt")), before);
        // A closed port is reported in the outcome line checked below, not in a message box, and a
        // bad station is not mentioned at all.
        QCOMPARE(p.messenger.texts(), QStringList());
        const QString outcome = p.ctl<QLabel>(QStringLiteral("lblOutcome"))->text();
        QVERIFY2(outcome.endsWith(QStringLiteral("：串口未打开，未发送")), qPrintable(outcome));
    }

    void badStationSendsNothing_data() {
        QTest::addColumn<QString>("button");
        for (const char* b : {"cmdReadInterv", "cmdSetRecInt", "cmdTimeRead", "cmdRead(0)", "CmdWrite(0)", "cmdReadV(0)",
                              "cmdReadV2(0)", "cmdTimeSync"})
            QTest::newRow(b) << QString::fromLatin1(b);
    }
    void badStationSendsNothing() {
        QFETCH(QString, button);
        Page p;
        QVERIFY(p.loaded);
        p.set(QStringLiteral("txtVoltageA(0)"), QStringLiteral("0"));  // "写参数" warns before the station check
        p.set(QStringLiteral("txtStationID"), QStringLiteral("256"));
        p.set(QStringLiteral("txtCommand"), QStringLiteral("old"));
        p.click(button);
        QVERIFY(p.fake->written.isEmpty());
        const QStringList texts = p.messenger.texts();
        // "写参数" shows its warning about the coefficient 0 and then the station message, which
        // makes two. The other buttons do not look at the coefficient and show the station message
        // only.
        QCOMPARE(texts.size(), button == QLatin1String("CmdWrite(0)") ? 2 : 1);
        if (texts.size() == 2) QVERIFY2(texts.first().startsWith(QStringLiteral("电压系数范围为1-65530")), qPrintable(texts.first()));
        QVERIFY2(texts.last().contains(QStringLiteral("设备地址")), qPrintable(texts.last()));
        // The boxes are emptied before the station is checked.
        QCOMPARE(p.command(), QString());
    }

    // --- recording interval ---------------------------------------------------------
    void readInterval_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        // The value is one big-endian word: 00 3C is 60 and 27 0F is 9999.
        QTest::newRow("60") << WithCrc("01 03 02 00 3C") << QStringLiteral("60");
        QTest::newRow("9999") << WithCrc("01 03 02 27 0F") << QStringLiteral("9999");
        // The CRC is valid here, so it is the value 0x8000 itself that is not taken over. "1" is
        // the text the box starts with, and in these last four rows it means unchanged.
        QTest::newRow("0x80.. does not fit") << WithCrc("01 03 02 80 00") << QStringLiteral("1");
        QTest::newRow("exception") << WithCrc("01 83 02") << QStringLiteral("1");
        // Hex adds no CRC, so these are four bytes where seven are due.
        QTest::newRow("cut short") << Hex("01 03 02 00") << QStringLiteral("1");
        QTest::newRow("nothing") << QByteArray() << QStringLiteral("1");
    }
    void readInterval() {
        QFETCH(QByteArray, reply);
        Page p;
        QVERIFY(p.loaded);
        p.fake->replies << reply;
        p.click(QStringLiteral("cmdReadInterv"));
        QCOMPARE(p.fake->written, QList<QByteArray>{WithCrc("01 03 00 2D 00 01")});
        // The port is told how many bytes to wait for: address, function and byte count make 3,
        // the single register 2 and the CRC 2. If this number were wrong, a read could end early
        // or wait for bytes that never come.
        QCOMPARE(p.fake->threshold, 7);
        QTEST(p.text(QStringLiteral("txtRecInt")), "shown");
        // The reply box shows the raw bytes whether or not the value was used, so a rejected reply
        // can still be inspected.
        QCOMPARE(p.state(), modbus::ShowHex(reply));
    }

    void writeInterval_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");  // empty: refused
        QTest::newRow("300") << QStringLiteral("300") << WithCrc("01 06 00 2D 01 2C");
        // 0 lies outside the recommended 1 to 9999 but fits the register, so it is sent without a
        // message. Only values that cannot be sent as 16 bits are refused.
        QTest::newRow("0, no range warning") << QStringLiteral("0") << WithCrc("01 06 00 2D 00 00");
        // Surrounding blanks are ignored, and a half goes to the even neighbour: 12.5 becomes 12,
        // or 00 0C, and not 13.
        QTest::newRow("12.5 to even") << QStringLiteral(" 12.5 ") << WithCrc("01 06 00 2D 00 0C");
        QTest::newRow("65535") << QStringLiteral("65535") << WithCrc("01 06 00 2D FF FF");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("letters") << QStringLiteral("abc") << QByteArray();
        QTest::newRow("negative") << QStringLiteral("-1") << QByteArray();
        QTest::newRow("above 16 bits") << QStringLiteral("65536") << QByteArray();
        // Scientific notation is refused although 1e3 would be 1000, so the text check is stricter
        // than a plain conversion to a floating-point number.
        QTest::newRow("exponent") << QStringLiteral("1e3") << QByteArray();
    }
    void writeInterval() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        Page p;
        QVERIFY(p.loaded);
        p.set(QStringLiteral("txtRecInt"), typed);
        p.click(QStringLiteral("cmdSetRecInt"));
        // The typed text stays as it was in both cases. After " 12.5 " the box still shows the
        // fraction and the blanks although 12 was sent.
        QCOMPARE(p.text(QStringLiteral("txtRecInt")), typed);
        if (sent.isEmpty()) {
            QVERIFY(p.fake->written.isEmpty());
            QCOMPARE(p.messenger.texts(), QStringList{QStringLiteral("“时间间隔”必须是 0 到 65535 之间的秒数（建议 1 到 9999）")});
        } else {
            QCOMPARE(p.fake->written, QList<QByteArray>{sent});
            QCOMPARE(p.messenger.texts(), QStringList());
        }
    }

    // --- clock ----------------------------------------------------------------------
    void readClock_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("boxes");  // txtTime(0)..(6)
        const QStringList old{"x0", "x1", "x2", "x3", "x4", "x5", "x6"};
        // The data bytes hold decimal digits as hexadecimal, in the order minute, second, day,
        // hour, weekday, month and a two-byte year. 15 30 11 09 02 03 20 25 is 09:15:30 on 11
        // March 2025, and only the 25 of the year reaches its box.
        const QByteArray full = WithCrc("02 03 08 15 30 11 09 02 03 20 25");
        QTest::newRow("worked reply") << full << QStringList{"30", "15", "9", "2", "11", "3", "25"};
        QTest::newRow("exception") << WithCrc("02 83 02") << old;
        // Seven bytes are the three-byte header plus minute, second, day and hour. Those four
        // values are complete, yet none may be shown, since a half-filled clock would mix old and
        // new time.
        QTest::newRow("cut after hour") << full.left(7) << old;
        QTest::newRow("nothing") << QByteArray() << old;
    }
    void readClock() {
        QFETCH(QByteArray, reply);
        Page p;
        QVERIFY(p.loaded);
        // These texts are no clock values, so a box that was written to by mistake cannot look
        // unchanged.
        SetClock(p, {"x0", "x1", "x2", "x3", "x4", "x5", "x6"});
        p.set(QStringLiteral("txtStationID"), QStringLiteral("2"));
        p.fake->replies << reply;
        p.click(QStringLiteral("cmdTimeRead"));
        // The CRC is spelled out here, not computed by WithCrc, so the frame is checked against
        // fixed bytes. Station 2 shows that the address comes from the station box.
        QCOMPARE(p.fake->written, QList<QByteArray>{Hex("02 03 00 1C 00 04 85 FC")});
        QCOMPARE(p.command(), QStringLiteral("02 03 00 1C 00 04 85 FC "));
        // Four registers give 8 data bytes, and 3 header and 2 CRC bytes bring the reply to 13.
        QCOMPARE(p.fake->threshold, 13);
        QTEST(ClockTexts(p), "boxes");
        QCOMPARE(p.state(), modbus::ShowHex(reply));
    }

    void currentTimeSendsNothing() {
        Page p;
        QVERIFY(p.loaded);
        // The time is taken on both sides of the click because the button reads the running clock.
        // The second may change in between, so the test accepts a span and not one exact value.
        const QDateTime before = QDateTime::currentDateTime();
        p.click(QStringLiteral("cmdCurrent"));
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(p.fake->written.isEmpty());
        const QStringList t = ClockTexts(p);
        const QDateTime shown(QDate(2000 + t[6].toInt(), t[5].toInt(), t[4].toInt()), QTime(t[2].toInt(), t[1].toInt(), t[0].toInt()));
        // The boxes hold whole seconds only. With `before` at 09:05:07.800 the boxes may rightly
        // show 09:05:07, which is earlier, so the milliseconds are taken off the lower bound.
        QVERIFY(shown >= before.addMSecs(-before.time().msec()) && shown <= after);
        // The recorder counts the weekday from Sunday as 1, Qt from Monday as 1 to Sunday as 7.
        // Sunday gives 7 % 7 + 1 = 1, Monday 1 + 1 = 2 and Saturday 6 + 1 = 7.
        QCOMPARE(t[3].toInt(), shown.date().dayOfWeek() % 7 + 1);
    }

    void writeClockRefused_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named");
        QTest::newRow("year empty") << 6 << QString() << QStringLiteral("“年”");
        // The boxes are read as hexadecimal digits, at most two of them, because each byte carries
        // decimal digits in that form. "1G" fails on the letter G.
        QTest::newRow("month not hexadecimal") << 5 << QStringLiteral("1G") << QStringLiteral("“月”");
        QTest::newRow("day three digits") << 4 << QStringLiteral("123") << QStringLiteral("“日”");
        QTest::newRow("second blank") << 0 << QStringLiteral("  ") << QStringLiteral("“秒”");
        // The user cannot see this box, so the message has to name it like any other.
        QTest::newRow("hidden weekday empty") << 3 << QString() << QStringLiteral("“星期”");
    }
    void writeClockRefused() {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(QString, named);
        Page p;
        QVERIFY(p.loaded);
        // All entries but the one replaced are valid, so the single message must be about that
        // one. "05" and "9" show that one or two digits are both accepted.
        QStringList boxes{"7", "05", "9", "1", "2", "3", "25"};
        boxes[index] = typed;
        SetClock(p, boxes);
        p.click(QStringLiteral("cmdTimeWrite"));
        QVERIFY(p.fake->written.isEmpty());
        QCOMPARE(p.messenger.texts().size(), 1);
        QVERIFY2(p.messenger.texts().first().startsWith(named), qPrintable(p.messenger.texts().first()));
        // The boxes keep exactly what was typed; "05" is not shortened to "5" and the faulty entry
        // is left for the user to correct.
        QCOMPARE(ClockTexts(p), boxes);
    }

    // A closing window or a lost port ends the write after the register
    // being written; nothing more is sent.
    void writeClockEnds_data() {
        QTest::addColumn<bool>("closing");
        QTest::newRow("window closing") << true;
        QTest::newRow("port lost") << false;
    }
    void writeClockEnds() {
        QFETCH(bool, closing);
        Page p;
        QVERIFY(p.loaded);
        SetClock(p, {"7", "5", "9", "1", "2", "3", "25"});
        // No reply is queued, so the first write is still waiting when the timer fires inside the
        // click below. The callback can only run if that wait processes events. The window is the
        // context object, so the timer dies with it, and `p` outlives the click.
        QTimer::singleShot(100, p.w.get(), [&] {
            if (closing) p.w->link().shutdown();
            else p.fake->loseDevice();
        });
        p.click(QStringLiteral("cmdTimeWrite"));
        // The year goes first, as digits 20 25 into register 0x25. Four more writes would follow
        // if the sequence were not ended; writeOutcome_data lists them.
        QCOMPARE(p.fake->written, QList<QByteArray>{WithCrc("01 06 00 25 20 25")});
        // A link left busy would block later operations, so the aborted sequence has to release
        // it.
        QVERIFY(!p.w->link().busy());
    }

    // --- channel parameters ---------------------------------------------------------
    void readParams_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("boxes");
        const QStringList old{"a", "b", "c", "d", "e", "f", "g"};
        const QByteArray worked = WithCrc("01 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D");
        QTest::newRow("worked reply") << worked << QStringList{"11620", "0", "352", "2352", "100", "119", "13"};
        // A negative value v is stored as v + 65535, so FF FE, or 65534, is -1 and FF FF is 0. The
        // limit between plain and negative differs by box: 35000 (88 B8) stays 35000 as voltage
        // minimum but becomes 35000 - 65535 = -30535 as the low value, while 34999 (88 B7) stays
        // plain as the high value.
        QTest::newRow("negative encoding (offset signed); plain above 32767 raw")
            << WithCrc("01 03 0E EA 60 FF FE 88 B8 FF FE 88 B8 88 B7 FF FF")
            << QStringList{"60000", "-1", "35000", "-1", "-30535", "34999", "0"};
        // A reply that does not answer the request is not used at all.
        QTest::newRow("no CRC") << worked.left(17) << old;
        // Ten bytes are the header, three whole registers and the first byte of the fourth. The
        // three complete values are not used either.
        QTest::newRow("cut inside +3") << worked.left(10) << old;
        QTest::newRow("exception") << WithCrc("01 83 02") << old;
        QTest::newRow("nothing") << QByteArray() << old;
    }
    void readParams() {
        QFETCH(QByteArray, reply);
        Page p;
        QVERIFY(p.loaded);
        const QStringList old{"a", "b", "c", "d", "e", "f", "g"};
        for (int k = 0; k < 7; ++k) p.set(kParamBoxes[k], old[k]);
        p.fake->replies << reply;
        p.click(QStringLiteral("cmdRead(0)"));
        QCOMPARE(p.fake->written, QList<QByteArray>{WithCrc("01 03 00 31 00 07")});
        // Seven registers give 14 data bytes, and 3 header and 2 CRC bytes make 19.
        QCOMPARE(p.fake->threshold, 19);
        QTEST(ParamTexts(p), "boxes");
        QCOMPARE(p.state(), modbus::ShowHex(reply));
    }

    void writeParams_data() {
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QByteArray>("data");
        // Halves go to the even neighbour: 122.5 is sent as 122 (00 7A), and in the next row 123.5
        // as 124 (00 7C). -1 goes out as 65535 - 1 = 65534 (FF FE), the reverse of what reading
        // does.
        QTest::newRow("quiet") << QStringList{"10000", "0", "352", "2352", "122.5", "-1", "13"} << QStringList{}
                               << Hex("27 10 00 00 01 60 09 30 00 7A FF FE 00 0D");
        // The first four values lie just outside their ranges: 0, -20001, 50001 and 60001. They
        // are sent all the same, -20001 as 65535 - 20001 = 45534 (B1 DE), because a warning
        // informs the user and does not stop the write.
        QTest::newRow("every warning, in order, then the write")
            << QStringList{"0", "-20001", "50001", "60001", "123.5", "119.4", "6"}
            << QStringList{"电压系数范围为1-65530，对应系数为0.001-6.553，您设置的系数不在范围内",
                           "电压系数范围为-20000-20000，  您设置的参数不在范围内",
                           "电压系数范围为0-50000，  您设置的参数不在范围内",
                           "电压系数范围为0-60000，  您设置的参数不在范围内"}
            << Hex("00 00 B1 DE C3 51 EA 61 00 7C 00 77 00 06");
    }
    void writeParams() {
        QFETCH(QStringList, boxes);
        QFETCH(QByteArray, data);
        Page p;
        QVERIFY(p.loaded);
        for (int k = 0; k < 7; ++k) p.set(kParamBoxes[k], boxes[k]);
        // -1 means that no warning came up. Otherwise the largest number of frames sent so far at
        // any warning is kept, so a write that slipped in before a later warning would show even
        // if the first came in time.
        int sentWhileWarning = -1;
        p.messenger.onShow = [&](const testsupport::Message&) { sentWhileWarning = std::max(sentWhileWarning, int(p.fake->written.size())); };
        // The reply to a multiple-register write repeats the start address 0x31 and the count 7,
        // without the data.
        const QByteArray echo = WithCrc("01 10 00 31 00 07");
        p.fake->replies << echo;
        p.click(QStringLiteral("CmdWrite(0)"));
        QTEST(p.messenger.texts(), "warnings");
        if (sentWhileWarning >= 0) QCOMPARE(sentWhileWarning, 0);  // warned before the write
        // The request is rebuilt from the expected data: function 10, start 0x31, 7 registers and
        // 0E for 14 data bytes. WithCrc takes a C string, and the temporary byte array behind
        // constData() lives until the end of the full expression, so the pointer stays valid
        // during the call.
        QCOMPARE(p.fake->written, QList<QByteArray>{WithCrc(("01 10 00 31 00 07 0E " + data.toHex(' ')).constData())});
        // Seven bytes of header, 14 of data and 2 of CRC. This catches a row whose `data` has the
        // wrong length, which the comparison above would accept if the window sent the same.
        QCOMPARE(p.fake->written.first().size(), 23);
        QCOMPARE(p.state(), modbus::ShowHex(echo));
        // Rounding affects the frame only. A box with "122.5" still shows "122.5" after 122 was
        // sent.
        QCOMPARE(ParamTexts(p), boxes);
    }

    // "写参数" shows its range warnings first; the port and the station are
    // looked at after them.
    void writeParamsWarnsFirst_data() {
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QStringList>("messages");  // after the two warnings
        QTest::newRow("port closed") << false << QStringLiteral("1") << QStringList{};
        // With the port closed, the bad station is never reported, so this row expects no third
        // message. Only the open port in the next row lets the station check speak.
        QTest::newRow("port closed, bad station") << false << QStringLiteral("x") << QStringList{};
        QTest::newRow("bad station") << true << QStringLiteral("300")
                                     << QStringList{QStringLiteral("设备地址必须是 0 到 255 的整数，请检查“设备地址”。")};
    }
    void writeParamsWarnsFirst() {
        QFETCH(bool, portOpen);
        QFETCH(QString, station);
        QFETCH(QStringList, messages);
        Page p;
        QVERIFY(p.loaded);
        // The coefficient 0 and the voltage minimum 50001 are out of range and the rest is fine,
        // which gives exactly the two warnings expected below.
        const QStringList boxes{"0", "0", "50001", "2352", "100", "119", "13"};
        for (int k = 0; k < 7; ++k) p.set(kParamBoxes[k], boxes[k]);
        p.set(QStringLiteral("txtStationID"), station);
        if (!portOpen) p.fake->close();
        p.click(QStringLiteral("CmdWrite(0)"));
        QVERIFY(p.fake->written.isEmpty());
        QCOMPARE(p.messenger.texts(), QStringList({QStringLiteral("电压系数范围为1-65530，对应系数为0.001-6.553，您设置的系数不在范围内"),
                                                   QStringLiteral("电压系数范围为0-50000，  您设置的参数不在范围内")}) +
                                          messages);
    }

    void writeParamsRefused_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title");  // as channel 1 of type 3 shows it
        QTest::newRow("coefficient empty, as at start-up") << 0 << QString() << QStringLiteral("校正系数");
        QTest::newRow("offset letters") << 1 << QStringLiteral("abc") << QStringLiteral("偏移量");
        // The limits are symmetric, -65535 to 65535, and follow from the encoding: -65535 is
        // stored as 0, and nothing below it fits. 65536 is the first value too large on the other
        // side.
        QTest::newRow("voltage max below -65535") << 3 << QStringLiteral("-65536") << QStringLiteral("电压最大值");
        // The title differs from the "高温电阻值" of the newly built window because loading applies the
        // captions of the channel's point type. The message must use the caption the user sees at
        // that moment.
        QTest::newRow("display max above 16 bits") << 5 << QStringLiteral("65536") << QStringLiteral("显示最大值");
        QTest::newRow("hidden point type") << 6 << QStringLiteral("x") << QStringLiteral("测点类型");
    }
    void writeParamsRefused() {
        QFETCH(int, k);
        QFETCH(QString, typed);
        QFETCH(QString, title);
        Page p;
        QVERIFY(p.loaded);
        // With a coefficient of 0 there would be a range warning if the checks were mixed. One
        // message in total therefore proves that all boxes are parsed before any warning appears,
        // including the hidden point type at the end.
        const QStringList boxes{"0", "0", "352", "2352", "100", "119.4", "0"};  // the coefficient would warn
        for (int i = 0; i < 7; ++i) p.set(kParamBoxes[i], i == k ? typed : boxes[i]);
        const QStringList before = ParamTexts(p);
        p.click(QStringLiteral("CmdWrite(0)"));
        QVERIFY(p.fake->written.isEmpty());
        QCOMPARE(p.messenger.texts(), QStringList{QStringLiteral("“%1”必须是 -65535 到 65535 之间的数字").arg(title)});
        QCOMPARE(ParamTexts(p), before);
    }

    // --- calibration ----------------------------------------------------------------
    void readVoltage_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        // The box for the minimum is the one with H in its name, and cmdReadV fills it. cmdReadV2
        // fills the L box with the maximum.
        const QString vmin = QStringLiteral("txtVoltageH(0)"), vmax = QStringLiteral("txtVoltageL(0)");
        const QString readMin = QStringLiteral("cmdReadV(0)"), readMax = QStringLiteral("cmdReadV2(0)");
        QTest::newRow("minimum 2352") << readMin << vmin << WithCrc("01 03 02 09 30") << QStringLiteral("2352");
        QTest::newRow("maximum 256") << readMax << vmax << WithCrc("01 03 02 01 00") << QStringLiteral("256");
        // EA 60 is 60000 and is shown as such. The voltage is not turned into a negative number
        // here, unlike the large words in readParams_data.
        QTest::newRow("above 32767 as read") << readMax << vmax << WithCrc("01 03 02 EA 60") << QStringLiteral("60000");
        QTest::newRow("exception leaves the box") << readMin << vmin << WithCrc("01 83 02") << QStringLiteral("352");
        QTest::newRow("cut short") << readMax << vmax << Hex("01 03 02 09") << QStringLiteral("2352");
        QTest::newRow("nothing") << readMin << vmin << QByteArray() << QStringLiteral("352");
    }
    void readVoltage() {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(QByteArray, reply);
        Page p;
        QVERIFY(p.loaded);
        const QStringList before = ParamTexts(p);
        p.fake->replies << reply;
        p.click(button);
        // Both buttons send the same request, register 8 of the station. Which box receives the
        // value depends on the button alone, so a mix-up would not show in the frame.
        QCOMPARE(p.fake->written, QList<QByteArray>{WithCrc("01 03 00 08 00 01")});
        QCOMPARE(p.fake->threshold, 7);
        QTEST(p.text(box), "shown");
        // The target box is taken out of both lists and the remaining six must match. This catches
        // a value that lands in the wrong box as well as the right one.
        QStringList others = ParamTexts(p), othersBefore = before;
        others.removeAt(int(kParamBoxes.indexOf(box)));
        othersBefore.removeAt(int(kParamBoxes.indexOf(box)));
        QCOMPARE(others, othersBefore);
        QCOMPARE(p.state(), modbus::ShowHex(reply));
    }

    // --- a reply is used only when it answers its request ----------------------
    // Every box a reading button can fill, for "unchanged" checks.
    static QStringList AllReadBoxes(const Page& p) { return ClockTexts(p) + ParamTexts(p) << p.text(QStringLiteral("txtRecInt")); }

    void unusedReply_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("words");  // the outcome line after the operation's name
        // Each button has its own set of faulty replies, written out with their CRC bytes. A late
        // reply must be the answer to a request with another register count, as its length is what
        // gives it away.
        struct Op {
            const char* button;
            const char* name;
            const char* request;
            const char* otherStation;  // the right reply, from station 2
            const char* wrongCount;    // byte count field not the one asked for
            const char* lateOther;     // a late reply of another request
            const char* badCrc;        // the right reply with its CRC spoilt
        };
        const Op ops[] = {
            {"cmdTimeRead", "读时钟", "01 03 00 1C 00 04 85 CF", "02 03 08 05 07 02 09 03 03 20 25 D9 D0",
             "01 03 06 05 07 02 09 03 03 05 AB", "01 03 02 00 64 B9 AF", "01 03 08 05 07 02 09 03 03 20 25 D6 95"},
            {"cmdReadInterv", "读时间间隔", "01 03 00 2D 00 01 14 03", "02 03 02 00 3C FC 55", "01 03 04 00 3C 00 00 3A 3F",
             "01 03 08 05 07 02 09 03 03 20 25 D6 94", "01 03 02 00 3C B8 56"},
            {"cmdRead(0)", "读参数", "01 03 00 31 00 07 55 C7",
             "02 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D B4 55", "01 03 0C 2D 64 00 00 01 60 09 30 00 64 00 77 F4 83",
             "01 03 02 00 64 B9 AF", "01 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D 44 A4"},
            {"cmdReadV(0)", "读电压最小值", "01 03 00 08 00 01 05 C8", "02 03 02 09 30 FA 00", "01 03 04 09 30 00 00 F9 A0",
             "01 03 08 05 07 02 09 03 03 20 25 D6 94", "01 03 02 09 30 BE 01"},
            {"cmdReadV2(0)", "读电压最大值", "01 03 00 08 00 01 05 C8", "02 03 02 09 30 FA 00", "01 03 04 09 30 00 00 F9 A0",
             "01 03 08 05 07 02 09 03 03 20 25 D6 94", "01 03 02 09 30 BE 01"},
        };
        for (const Op& op : ops) {
            const QByteArray q = Hex(op.request);
            auto row = [&](const char* what, const QByteArray& reply, const QString& words) {
                QTest::addRow("%s: %s", op.button, what) << QString::fromLatin1(op.button) << q << reply
                                                         << QStringLiteral("%1：%2").arg(QString::fromUtf8(op.name), words);
            };
            // Byte 5 of the request is the low byte of the register count, so the reply lengths
            // are 13 for 4 registers, 7 for 1 and 19 for 7. The cast keeps a count above 127 from
            // turning negative where char is signed.
            const int expected = 5 + 2 * uint8_t(q[5]);
            row("echo of the request", q, QStringLiteral("只收到请求的回声，设备无应答"));
            // For the clock, the late reply has 7 bytes where 13 are due. For the interval it is
            // the other way round: a clock reply of 13 bytes where 7 are due.
            row("late reply of another request", Hex(op.lateOther),
                QStringLiteral("应答长度不符（收到 %1 字节，应为 %2 字节）").arg(Hex(op.lateOther).size()).arg(expected));
            row("other station", Hex(op.otherStation), QStringLiteral("应答来自另一站号（2）"));
            // For the clock, a byte count of 6 instead of 8 makes a frame of 11 bytes where 13 are
            // due, so the message is again the one about the length.
            row("wrong count", Hex(op.wrongCount),
                QStringLiteral("应答长度不符（收到 %1 字节，应为 %2 字节）").arg(Hex(op.wrongCount).size()).arg(expected));
            // Only the last byte differs from the right reply, for example D6 95 instead of D6 94
            // for the clock. Address, function, count and data would all pass, so the CRC alone
            // decides.
            row("bad CRC", Hex(op.badCrc), QStringLiteral("CRC 错误"));
            // An exception repeats the function code with the top bit set, 03 as 83, followed by
            // the exception code 02.
            row("exception 02", Hex("01 83 02 C0 F1"), QStringLiteral("设备返回异常 02（非法数据地址）"));
            row("nothing", QByteArray(), QStringLiteral("无应答"));
        }
    }
    void unusedReply() {
        QFETCH(QString, button);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, words);
        Page p;
        QVERIFY(p.loaded);
        SetClock(p, {"x0", "x1", "x2", "x3", "x4", "x5", "x6"});
        // The snapshot covers the boxes of every reading button, not just the one clicked, so a
        // reply handed to the wrong operation would show too.
        const QStringList before = AllReadBoxes(p);
        p.fake->replies << reply;
        p.click(button);
        QCOMPARE(p.fake->written, QList<QByteArray>{request});
        QCOMPARE(AllReadBoxes(p), before);
        QCOMPARE(p.state(), modbus::ShowHex(reply));  // the reply box shows what came, as always
        auto* outcome = p.ctl<QLabel>(QStringLiteral("lblOutcome"));
        // The line starts with the time of day and two blanks, so only its end can be compared.
        // The two blanks make sure that `words` is the whole rest and not the tail of a longer
        // text.
        QVERIFY2(outcome->text().endsWith(QStringLiteral("  ") + words), qPrintable(outcome->text()));
        QCOMPARE(outcome->palette().color(QPalette::WindowText), QColor(200, 0, 0));
        // Colour alone does not reach a screen reader, so the accessible name has to follow the
        // text each time it changes.
        QCOMPARE(outcome->accessibleName(), outcome->text());
    }

    // An adapter's echo or noise in front of the reply is passed over.
    void replyBehindEchoOrNoise_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("words");
        const QByteArray clockQ = Hex("01 03 00 1C 00 04 85 CF"), clockA = Hex("01 03 08 05 07 02 09 03 03 20 25 D6 94");
        const QStringList clockBoxes{"txtTime(0)", "txtTime(1)", "txtTime(2)", "txtTime(3)", "txtTime(4)", "txtTime(5)", "txtTime(6)"};
        // The weekday is shown as the recorder sent it, here 3, and is not worked out from the
        // date. 2 March 2025 is a Sunday, which "当前时间" would show as 1.
        const QStringList clockShown{"7", "5", "9", "3", "2", "3", "25"};
        QTest::newRow("clock behind an echo") << QStringLiteral("cmdTimeRead") << clockQ + clockA << clockBoxes << clockShown
                                              << QStringLiteral("读时钟：成功");
        QTest::newRow("parameters behind an echo")
            << QStringLiteral("cmdRead(0)") << Hex("01 03 00 31 00 07 55 C7 01 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D 44 A5")
            << kParamBoxes << QStringList{"11620", "0", "352", "2352", "100", "119", "13"} << QStringLiteral("读参数：成功");
        // Three stray bytes come before a complete reply of seven, whose data word 00 3C is 60.
        // The frame has to be found by its content and not by its position in the buffer.
        QTest::newRow("interval behind noise") << QStringLiteral("cmdReadInterv") << Hex("7F 00 13 01 03 02 00 3C B8 55")
                                               << QStringList{"txtRecInt"} << QStringList{"60"} << QStringLiteral("读时间间隔：成功");
        QTest::newRow("voltage behind an echo") << QStringLiteral("cmdReadV2(0)") << Hex("01 03 00 08 00 01 05 C8 01 03 02 09 30 BE 00")
                                                << QStringList{"txtVoltageL(0)"} << QStringList{"2352"}
                                                << QStringLiteral("读电压最大值：成功");
    }
    void replyBehindEchoOrNoise() {
        QFETCH(QString, button);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, names);
        Page p;
        QVERIFY(p.loaded);
        // The box starts with 2352, the very value that the replies bring. Without another text in
        // it, the voltage row would pass even if the reply were ignored.
        p.set(QStringLiteral("txtVoltageL(0)"), QStringLiteral("1"));
        p.fake->replies << reply;
        p.click(button);
        QStringList shown;
        for (const QString& n : names) shown << p.text(n);
        QTEST(shown, "shown");
        QFETCH(QString, words);
        const QString outcome = p.ctl<QLabel>(QStringLiteral("lblOutcome"))->text();
        // The clock's outcome goes on with the difference from the PC clock, which depends on when
        // the test runs. So the words are searched for inside the text and not compared as a
        // whole.
        QVERIFY2(outcome.contains(words), qPrintable(outcome));
        QCOMPARE(p.state(), modbus::ShowHex(reply));
    }

    // --- writes are judged too ---------------------------------------------------
    void writeOutcome_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("ok");
        // The device confirms a single write by repeating the request. These echoes match the
        // clock texts set in the test: year 20 25, weekday 01 and month 03, day 02 and hour 09,
        // minute 05 and second 07. The last one is coil 8, switched on with FF 00.
        const QList<QByteArray> clockEchoes{Hex("01 06 00 25 20 25 40 1A"), Hex("01 06 00 24 01 03 88 50"),
                                            Hex("01 06 00 23 02 09 B9 66"), Hex("01 06 00 22 05 07 6B 52"),
                                            Hex("01 05 00 08 FF 00 0D F8")};
        QTest::newRow("写时钟 confirmed") << QStringLiteral("cmdTimeWrite") << clockEchoes << QStringLiteral("写时钟：5 次写入均已确认") << true;
        const QByteArray ex06 = Hex("01 86 02 C3 A1");
        // An exception does not end the sequence: five replies are queued and the test expects
        // five frames. This differs from a lost port or a closing window, which stop it in
        // writeClockEnds. The registers answer with 86 and the coil with 85, as each keeps its own
        // function code.
        QTest::newRow("写时钟 exception in every step")
            << QStringLiteral("cmdTimeWrite") << QList<QByteArray>{ex06, ex06, ex06, ex06, Hex("01 85 02 C3 51")}
            << QStringLiteral("写时钟：5 次写入均未确认：设备返回异常 02（非法数据地址）") << false;
        // The empty byte array is a queued silence. The four registers before it are confirmed, so
        // the text has to count them and name the step that failed.
        QTest::newRow("写时钟 coil silent")
            << QStringLiteral("cmdTimeWrite") << clockEchoes.mid(0, 4) + QList<QByteArray>{QByteArray()}
            << QStringLiteral("写时钟：5 次写入中 4 次已确认；设置时钟（线圈 8）：无应答") << false;
        QTest::newRow("写参数 exception") << QStringLiteral("CmdWrite(0)") << QList<QByteArray>{Hex("01 90 02 CD C1")}
                                          << QStringLiteral("写参数：写入未确认：设备返回异常 02（非法数据地址）") << false;
        QTest::newRow("写参数 confirmed") << QStringLiteral("CmdWrite(0)") << QList<QByteArray>{Hex("01 10 00 31 00 07 D0 04")}
                                          << QStringLiteral("写参数：写入已确认") << true;
        // The reply has the right address but the value 60 (00 3C), while 300 (01 2C) was sent. An
        // echo counts as confirmation only if its value matches as well.
        QTest::newRow("写时间间隔 other value echoed")
            << QStringLiteral("cmdSetRecInt") << QList<QByteArray>{Hex("01 06 00 2D 00 3C 19 D2")}
            << QStringLiteral("写时间间隔：写入未确认：写入应答与请求不符") << false;
    }
    void writeOutcome() {
        QFETCH(QString, button);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(bool, ok);
        Page p;
        QVERIFY(p.loaded);
        testsupport::KnowAdapter(p.w->link().adapter());  // as after any read
        SetClock(p, {"7", "5", "9", "1", "2", "3", "25"});
        for (int k = 0; k < 7; ++k) p.set(kParamBoxes[k], QString::number(device_reset[k]));
        p.set(QStringLiteral("txtRecInt"), QStringLiteral("300"));
        p.fake->replies = replies;
        p.click(button);
        // One frame per queued reply: five for the clock and one for each of the other writes. It
        // shows that no step was skipped or repeated after a failure.
        QCOMPARE(p.fake->written.size(), replies.size());
        auto* outcome = p.ctl<QLabel>(QStringLiteral("lblOutcome"));
        QFETCH(QString, words);
        QVERIFY2(outcome->text().endsWith(QStringLiteral("  ") + words), qPrintable(outcome->text()));
        QCOMPARE(outcome->palette().color(QPalette::WindowText), ok ? QColor(0, 110, 0) : QColor(200, 0, 0));
        // Failed writes are told in the outcome line only. A message box here would also mean that
        // one of the values typed above was refused or drew a warning.
        QCOMPARE(p.messenger.texts(), QStringList());
    }

    // After "读时钟" the outcome line says how far the recorder is from the PC.
    void readClockDrift() {
        Page p;
        QVERIFY(p.loaded);
        // The time is fixed so that the whole outcome line can be compared, its time of day
        // included. 09:05:19.3 less the recorder's 09:05:07 is 12.3 s, shown as 12 seconds slow.
        p.clock = [] { return QDateTime(QDate(2025, 3, 2), QTime(9, 5, 19, 300)); };
        p.fake->replies << Hex("01 03 08 05 07 02 09 03 03 20 25 D6 94");  // 09:05:07
        p.click(QStringLiteral("cmdTimeRead"));
        QCOMPARE(p.ctl<QLabel>(QStringLiteral("lblOutcome"))->text(), QStringLiteral("09:05:19  读时钟：成功，设备时钟比电脑慢 12 秒"));
    }

    // "同步时钟" writes the second that begins as coil 8 lands, as "写时钟"
    // does, then reads the clock back.
    void syncFrames() {
        Page p;
        QVERIFY(p.loaded);
        p.clock = [] { return QDateTime(QDate(2025, 3, 2), QTime(9, 5, 2, 400)); };  // a Sunday
        // The written second: the first whole one 4.3 s on, 09:05:07.
        p.fake->replies = {Hex("01 06 00 25 20 25 40 1A"), Hex("01 06 00 24 01 03 88 50"), Hex("01 06 00 23 02 09 B9 66"),
                           Hex("01 06 00 22 05 07 6B 52"), Hex("01 05 00 08 FF 00 0D F8"),
                           Hex("01 03 08 05 07 02 09 03 03 20 25 D6 94")};
        // One click takes all six replies in order: five confirmations and then the clock that is
        // read back. A reply missing from the list would shift the ones after it.
        p.click(QStringLiteral("cmdTimeSync"));
        // The order matters: the four registers hold the new time first and coil 8 comes after
        // them, so the recorder never takes a half-written time. The weekday byte is 01 for
        // Sunday. The last frame is the same request that "读时钟" sends.
        QCOMPARE(p.fake->written, (QList<QByteArray>{Hex("01 06 00 25 20 25 40 1A"), Hex("01 06 00 24 01 03 88 50"),
                                                     Hex("01 06 00 23 02 09 B9 66"), Hex("01 06 00 22 05 07 6B 52"),
                                                     Hex("01 05 00 08 FF 00 0D F8"), Hex("01 03 00 1C 00 04 85 CF")}));
        // The weekday shows where these texts come from: 1 was written, but the reply carries 3,
        // and 3 is in the box. The boxes are filled from the clock read back and not from the time
        // that was sent.
        QCOMPARE(ClockTexts(p), (QStringList{"7", "5", "9", "3", "2", "3", "25"}));
        // The fixed clock has not moved on: the recorder now reads 4.6 s ahead.
        const QString outcome = p.ctl<QLabel>(QStringLiteral("lblOutcome"))->text();
        // 09:05:07 less 09:05:02.4 is 4.6 s, shown rounded as 5. That is above the limit of 1
        // second, so the text must not claim plain success although every write was confirmed.
        QVERIFY2(outcome.contains(QStringLiteral("同步时钟：已写入，但剩余误差 5 秒，超过 1 秒（设备时钟比电脑快 5 秒）")), qPrintable(outcome));
    }

    void calculate_data() {
        QTest::addColumn<QStringList>("inputs");  // voltage min, voltage max, low value, high value
        QTest::addColumn<QString>("coefficient");  // empty: no change
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("message");
        // The coefficient is the slope times 1000000: (119.4 - 100) / (2352 - 352) = 0.0097, so
        // 9700. The offset is the low value less slope times minimum voltage, times 100: 100 - 352
        // * 0.0097 = 96.5856, so 9658 with the rest cut off.
        QTest::newRow("start-up texts") << QStringList{"352", "2352", "100", "119.4"} << "9700" << "9658" << QString();
        // On paper the slope is 23.24 / 2000 = 0.01162, or 11620. In binary, 123.24 - 100 comes
        // out slightly below 23.24, and cutting instead of rounding leaves 11619. The offset is
        // 100 - 4.09 = 95.909..., so 9590.
        QTest::newRow("123.24") << QStringList{"352", "2352", "100", "123.24"} << "11619" << "9590" << QString();
        QTest::newRow("equal voltages") << QStringList{"352", "352", "100", "119.4"} << QString() << QString()
                                        << QStringLiteral("除数不能为零");
        // A maximum below the minimum gives a divisor of -2000, not zero, but it is refused with
        // the same message as equal voltages.
        QTest::newRow("maximum below minimum") << QStringList{"2352", "352", "100", "119.4"} << QString() << QString()
                                               << QStringLiteral("除数不能为零");
        QTest::newRow("letters") << QStringList{"352", "2352", "100", "12x"} << QString() << QString()
                                 << QStringLiteral("“高温电阻值”必须填一个数字，才能计算参数");
        // The message names the box at fault by its caption, so the user can tell which of the
        // four inputs to fill.
        QTest::newRow("empty") << QStringList{"", "2352", "100", "119.4"} << QString() << QString()
                               << QStringLiteral("“电压最小值”必须填一个数字，才能计算参数");
    }
    void calculate() {
        QFETCH(QStringList, inputs);
        QFETCH(QString, coefficient);
        QFETCH(QString, offset);
        QFETCH(QString, message);
        Page p(QStringLiteral("0"));  // point type 0 shows "计数参数"
        QVERIFY(p.loaded);
        // The button is hidden in the window as built and appears for point type 0 only after
        // loading. The check makes sure that the click below goes to a button the user could
        // reach.
        QVERIFY(!p.ctl<QPushButton>(QStringLiteral("cmdCatalute"))->isHidden());
        // The letters mark the two result boxes. They must be overwritten on success and still be
        // there after a refusal, and since they are no numbers they also show that the calculation
        // does not read these boxes.
        p.set(QStringLiteral("txtVoltageA(0)"), QStringLiteral("A"));
        p.set(QStringLiteral("txtVoltageB(0)"), QStringLiteral("B"));
        const QStringList boxes{"txtVoltageH(0)", "txtVoltageL(0)", "txtDisplayH(0)", "txtDisplayL(0)"};
        for (int i = 0; i < 4; ++i) p.set(boxes[i], inputs[i]);
        p.click(QStringLiteral("cmdCatalute"));
        // The calculation works on the boxes alone. Its results reach the recorder only when "写参数"
        // sends them.
        QVERIFY(p.fake->written.isEmpty());
        QCOMPARE(p.text(QStringLiteral("txtVoltageA(0)")), coefficient.isEmpty() ? QStringLiteral("A") : coefficient);
        QCOMPARE(p.text(QStringLiteral("txtVoltageB(0)")), offset.isEmpty() ? QStringLiteral("B") : offset);
        QCOMPARE(p.messenger.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        for (int i = 0; i < 4; ++i) QCOMPARE(p.text(boxes[i]), inputs[i]);
    }
};

// The macro supplies main() with an application object, which the widgets need before the first
// window is built. The class with Q_OBJECT is defined in a .cpp file, so its generated code has to
// be included after it, as done below.
QTEST_MAIN(TstDevicePage)
#include "tst_devicepage.moc"
