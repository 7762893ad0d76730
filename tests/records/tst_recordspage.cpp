// The page "记录操作" on a fake port: its layout, the record information and
// its writes, the single steps with their guards, refused input, the files,
// Timer3, and what an unplugged adapter or a closing window leaves behind.
#include "bigtextbox.h"
#include "crc16.h"
#include "hextext.h"
#include "recordspage.h"
#include "testsupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using records::BigTextBox;
using testsupport::Hex;
using testsupport::WithCrc;
using testsupport::ReadFile;
using Frames = QList<QByteArray>;

namespace {

// The reply to a record read: station 1, function 4, then `data`.
QByteArray MemoryReply(const QByteArray& data) {
    // The third byte is the data length, as in a Modbus reply, and has to fit one byte. The
    // longest data used here is 200 bytes: 0xC8, in a frame of 3 + 200 + 2 = 205 bytes.
    QByteArray b = Hex("01 04");
    b.append(char(data.size()));
    b.append(data);
    return WithCrc(b);
}

// Builds the ten bytes of one record: the marker 5B 5D, then year, month, day and hour, the minute
// as two decimal digits in one byte, second 30, and the value high byte first. Record(25, 500)
// ends in 25 30 01 F4, which oneRecord's decoding shows as a value of 05.00. The minute must lie
// between 0 and 99 for the digit packing to hold.
QByteArray Record(int minute, int value) {
    QByteArray r = Hex("5B 5D 25 03 11 09");
    r.append(char(((minute / 10) << 4) | (minute % 10)));
    r.append(char(0x30));
    r.append(char(value >> 8)).append(char(value & 0xFF));
    return r;
}

// Runs `f` every 10 ms while it lives: the tests watch the window during a
// download and act at given moments.
class Watcher {
public:
    // The timer fires only while an event loop runs, including the one a download spins inside a
    // button click, so a Watcher has to exist before the click. The lambdas given to it capture
    // locals by reference; declare those locals first, so that the Watcher is destroyed before
    // them.
    explicit Watcher(std::function<void()> f) {
        QObject::connect(&timer_, &QTimer::timeout, std::move(f));
        timer_.start(10);
    }

private:
    // The connection has no other context object, so it ends when this member is destroyed.
    QTimer timer_;
};

// The outcome line of a download: what it says of the replies, then how it
// ended with the bytes, then the time taken.
bool OutcomeIs(const QString& line, const QString& replies, const QString& ending) {
    // Matches only at the end of the line, for example "，用时 1.2 秒"; the seconds must have exactly
    // one decimal.
    static const QRegularExpression time(QStringLiteral("，用时 \\d+\\.\\d 秒$"));
    const QString head = replies + u"；"_qs + ending;
    // The time must begin exactly where the expected head ends, so additional words between the
    // two fail the check. Without a match capturedStart() is -1, which equals no length, so a line
    // without a time fails too. Callers pass the line from its eleventh character on, where the
    // operation's name begins.
    return line.startsWith(head) && time.match(line).capturedStart() == head.size();
}

// What assistive technology reads of a box.
QString AccessibleText(QWidget* box) {
    // The interface belongs to Qt's accessibility cache and is not deleted here. A box without a
    // text interface yields a readable marker, so that the comparison in the test fails with a
    // message and nothing is dereferenced.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    if (!a || !a->textInterface()) return QStringLiteral("<no accessible text>");
    return a->textInterface()->text(0, a->textInterface()->characterCount());
}

// The loaded window every test but timer3StartUpTick works on, with short access to its controls,
// files and status bar. Each test function, and so each data row, makes its own Page, so boxes,
// queued replies and recorded requests do not carry over.
struct Page {
    testsupport::Window w;
    Page() {
        QVERIFY(w.load());
        // Left running, the start-up timer would tick in the middle of a test and act on the boxes
        // just filled. Tests that need it start it themselves or through the record-by-record
        // button.
        w.ctl<QTimer>(QStringLiteral("Timer3"))->stop();
    }
    QLineEdit* edit(const char* name) const { return w.ctl<QLineEdit>(QString::fromLatin1(name)); }
    // Tries the control classes in turn, so a test can read any text control by its name alone. A
    // name that fits none of the four gives "<no name>", which shows up in the failed comparison.
    QString text(const char* name) const {
        if (auto* e = w.ctl<QLineEdit>(QString::fromLatin1(name))) return e->text();
        if (auto* l = w.ctl<QLabel>(QString::fromLatin1(name))) return l->text();
        if (auto* b = w.ctl<BigTextBox>(QString::fromLatin1(name))) return b->text();
        if (auto* p = w.ctl<QPlainTextEdit>(QString::fromLatin1(name))) return p->toPlainText();
        return QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    }
    // The name must be that of an existing QLineEdit, as the pointer is not checked. setText()
    // raises textChanged but not textEdited, so a handler bound to typing alone does not run.
    void set(const char* name, const QString& t) { edit(name)->setText(t); }
    QWidget* panel() const { return w.ctl<QWidget>(QStringLiteral("PicCounter")); }
    QTimer* timer3() const { return w.ctl<QTimer>(QStringLiteral("Timer3")); }
    QByteArray file(const QString& name) const { return ReadFile(w.dir.path(), name); }
    QString status() const { return w.w->statusBar()->currentMessage(); }
    // Reaches the controller behind the page, which the tests need for its downloadFinished signal
    // and for replacing the file chooser.
    records::RecordsController* records() const { return w.w->findChild<records::RecordsController*>(); }
};

}  // namespace

// Each slot with a _data partner runs once per row of that partner, paired by name alone.
// Downloads by page run entirely inside the button click, so their results can be checked straight
// after it; the record-by-record run goes on in Timer3, and its tests wait until that timer is
// inactive.
class TestRecordsPage : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void timer3StartUpTick();
    void recordInfo_data();
    void recordInfo();
    void recordInfoPortClosed();
    void recordInfoUnusedReplies_data();
    void recordInfoUnusedReplies();
    void pageLoopNamesBadBlocks();
    void recordRunNamesBadRecords();
    void writes_data();
    void writes();
    void refusedStation_data();
    void refusedStation();
    void refusedRecordNumber_data();
    void refusedRecordNumber();
    void beyondRecordMemory_data();
    void beyondRecordMemory();
    void endOfSingleSteps_data();
    void endOfSingleSteps();
    void emptyCountLeavesTheRunWaiting();
    void onePage();
    void oneRecord();
    void singleStepsTrimTheBox();
    void downloadWithPortClosed_data();
    void downloadWithPortClosed();
    void unwritableFileWarnsOncePerRun();
    void failedPortSelectionDuringTheRun();
    void closedPortBeforeTheStation_data();
    void closedPortBeforeTheStation();
    void unplugBetweenTicksEndsTheRun();
    void closingDuringADownload();
    void clearShow();
    void recordByRecordProgress_data();
    void recordByRecordProgress();
    void downloadNotes_data();
    void downloadNotes();
    void openSavedData_data();
    void openSavedData();
    void openPageTxtOfADownload();
    void openSavedDataNotes_data();
    void openSavedDataNotes();
};

void TestRecordsPage::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Control name and the text it must show right after loading. The names, among them
    // "Label5(0)" with its index, are the object names the whole suite finds controls by, so
    // renaming one breaks tests well beyond this one.
    const QList<QPair<const char*, QString>> controls{
        {"txtRecord", "0"},
        {"txtRecPoint", "0"},
        {"txtRecPages", "0"},
        {"cmdPoint", QStringLiteral("读记录信息")},
        {"cmdWriteREC", QStringLiteral("清指针")},
        {"cmdClearRecCount", QStringLiteral("清条数")},
        {"Command1", QStringLiteral("手动记录")},
        {"lblSearchAdd", "0"},
        {"txtRecCount", "1"},
        {"cmdReadOneRec", QStringLiteral("单条")},
        {"Command2", QStringLiteral("单页")},
        {"cmdRedall", QStringLiteral("按条读取所有记录")},
        {"CmdReadByPage", QStringLiteral("按页读取所有记录")},
        {"cmdStopGet", QStringLiteral("停止")},
        {"Command3", QStringLiteral("处理数据")},
        {"Command4", QStringLiteral("清空数据")},
        {"cmdOpenData", QStringLiteral("打开…")},
        {"cmdDoWithData", QStringLiteral("处理并导出EXCEL")},
        {"cmdClearShow", QStringLiteral("清空显示区")},
        {"Label5(0)", QStringLiteral("已处理")},
        {"Label4(3)", QString()},
        {"lblCountIC", "0"},
        {"Label21", QStringLiteral("系统正在读取并转换数据，请耐心等待...")},
        {"txtReceive", QString()},
        {"txtHaveDone", QString()},
    };
    for (const auto& [name, text] : controls) QTest::newRow(name) << QString::fromLatin1(name) << text;
}

void TestRecordsPage::layout() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    Page p;
    QWidget* c = p.w.ctl<QWidget>(name);
    QVERIFY2(c, qPrintable(name));
    // The casts pick the right text accessor for the class of control; a control of any other
    // class ends in QFAIL, so a row cannot pass without its text having been compared.
    if (auto* b = qobject_cast<QPushButton*>(c)) QCOMPARE(b->text(), text);
    else if (auto* l = qobject_cast<QLabel*>(c)) QCOMPARE(l->text(), text);
    else if (auto* e = qobject_cast<QLineEdit*>(c)) {
        QCOMPARE(e->text(), text);
        QVERIFY(!e->accessibleName().isEmpty());
    } else if (auto* t = qobject_cast<BigTextBox*>(c)) QCOMPARE(t->text(), text);
    else QFAIL("unexpected control");

    // The number box lies inside its caption: the label is the box's parent, and the run of spaces
    // in the caption is the gap the box covers. Its accessible name must be the same text, spaces
    // included.
    if (name == u"txtRecCount") {
        QCOMPARE(p.edit("txtRecCount")->accessibleName(), QStringLiteral("正在读取第          页"));
        auto* caption = qobject_cast<QLabel*>(p.edit("txtRecCount")->parentWidget());
        QVERIFY(caption);
        QCOMPARE(caption->text(), QStringLiteral("正在读取第          页"));
    }
    // isHidden() is used here and below in place of isVisible(): most tests never show the window,
    // and a child of a window not shown is never visible. isHidden() tells whether the panel
    // itself was hidden.
    QVERIFY(p.panel()->isHidden());
    QVERIFY(p.w.ctl<QProgressBar>(QStringLiteral("pbDownload")));
    // The data source tab is in front at the start although the data display tab is at index 0.
    auto* tabs = p.w.ctl<QTabWidget>(QStringLiteral("SSTab2"));
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("数据源"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("数据显示"));
}

void TestRecordsPage::timer3StartUpTick() {
    // Uses the bare Window, because Page stops Timer3 as soon as it is built. The timer already
    // runs before load(), at 300 ms, so the 1000 ms allowed below leave room for more than the one
    // tick expected.
    testsupport::Window w;
    QTimer* t = w.ctl<QTimer>(QStringLiteral("Timer3"));
    QVERIFY(t);
    QVERIFY(t->isActive());
    QCOMPARE(t->interval(), 300);
    QVERIFY(w.load());
    // The first tick finds the record count "0" and switches it off.
    QTRY_VERIFY_WITH_TIMEOUT(!t->isActive(), 1000);
    QVERIFY(w.fake->written.isEmpty());
}

// The page count is the pointer divided by 100, rounded down, plus 1: 99 gives 1, 100 gives 2, 250
// gives 3 and 1000 gives 11. A pointer that could not be read counts as 0 and gives 1. The pointer
// is the first word of its reply (03 E8 is 1000); the second word appears in none of the boxes.
void TestRecordsPage::recordInfo_data() {
    QTest::addColumn<QByteArray>("countReply");
    QTest::addColumn<QByteArray>("pointerReply");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("pages");
    QTest::newRow("100 records, pointer 1000") << WithCrc("01 03 02 00 64") << WithCrc("01 03 04 03 E8 00 07") << "100" << "1000" << "11";
    QTest::newRow("pointer 99") << WithCrc("01 03 02 00 0A") << WithCrc("01 03 04 00 63 00 00") << "10" << "99" << "1";
    QTest::newRow("pointer 100") << WithCrc("01 03 02 00 0A") << WithCrc("01 03 04 00 64 00 00") << "10" << "100" << "2";
    // A count with the top bit set is not shown and leaves the box empty, while the pointer read
    // after it is still used: 00 FA is 250, so 3 pages.
    QTest::newRow("count 0x8000") << WithCrc("01 03 02 80 00") << WithCrc("01 03 04 00 FA 00 00") << "" << "250" << "3";
    QTest::newRow("exception replies") << WithCrc("01 83 02") << WithCrc("01 83 02") << "" << "" << "1";
    QTest::newRow("no replies") << QByteArray() << QByteArray() << "" << "" << "1";
    QTest::newRow("cut short") << Hex("01 03 02 00") << Hex("01 03") << "" << "" << "1";
}

void TestRecordsPage::recordInfo() {
    QFETCH(QByteArray, countReply);
    QFETCH(QByteArray, pointerReply);
    Page p;
    // An old pointer in the box makes it visible that a failed read empties the box and does not
    // leave 7 standing.
    p.set("txtRecPoint", QStringLiteral("7"));
    // The fake port hands out one queued reply per request, in order: the count is asked for
    // first, then the pointer. Swapping the two reads in the page would give each the other's
    // reply.
    p.w.fake->replies = {countReply, pointerReply};
    p.w.click(QStringLiteral("cmdPoint"));
    QCOMPARE(p.w.fake->written, (Frames{Hex("01 03 00 26 00 01 65 C1"), Hex("01 03 00 27 00 02 74 00")}));
    // The length the last read waits for: two registers make 3 header bytes, 4 data bytes and 2
    // CRC bytes, 9 in all.
    QCOMPARE(p.w.fake->threshold, 9);
    // The request box collects both requests of the operation, while the reply box checked next
    // holds the last reply only.
    QCOMPARE(p.text("txtCommand"), QStringLiteral("01 03 00 26 00 01 65 C1 01 03 00 27 00 02 74 00 "));
    QCOMPARE(p.text("txtState"), modbus::ShowHex(pointerReply));
    QTEST(p.text("txtRecord"), "count");
    QTEST(p.text("txtRecPoint"), "pointer");
    QTEST(p.text("txtRecPages"), "pages");
}

void TestRecordsPage::recordInfoPortClosed() {
    Page p;
    // With the port closed only the count is emptied; pointer and page count keep what they had,
    // unlike after a read that got no answer.
    p.w.fake->close();
    p.set("txtRecPoint", QStringLiteral("250"));
    p.set("txtRecPages", QStringLiteral("3"));
    p.w.click(QStringLiteral("cmdPoint"));
    QVERIFY(p.w.fake->written.isEmpty());
    QCOMPARE(p.text("txtRecord"), QString());
    QCOMPARE(p.text("txtRecPoint"), QStringLiteral("250"));
    QCOMPARE(p.text("txtRecPages"), QStringLiteral("3"));
    QCOMPARE(p.text("txtCommand"), QString());
}

// A value is taken only from a reply that answers its request; the outcome
// line says which read failed and why.
void TestRecordsPage::recordInfoUnusedReplies_data() {
    QTest::addColumn<QByteArray>("countReply");
    QTest::addColumn<QByteArray>("pointerReply");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QString>("words");
    // A good answer to each read, with its CRC written out. The rows below vary these frames by
    // station, length, function or last byte.
    const QByteArray count = Hex("01 03 02 00 64 B9 AF"), pointer = Hex("01 03 04 03 E8 00 07 3B 81");
    QTest::newRow("both answered") << count << pointer << "100" << "1000" << "11" << u"读记录信息：成功"_qs;
    // The echo is the eight request bytes coming back. It is recognised as such and not reported
    // as a wrong length, and the pointer read goes on and succeeds.
    QTest::newRow("echo of the count request") << Hex("01 03 00 26 00 01 65 C1") << pointer << "" << "1000" << "11"
                                               << u"读记录信息：条数：只收到请求的回声，设备无应答"_qs;
    QTest::newRow("late count reply in the pointer's wait")
        << count << count << "100" << "" << "1" << u"读记录信息：指针：应答长度不符（收到 7 字节，应为 9 字节）"_qs;
    // When both reads fail for the same reason the reason is given once, without naming a read;
    // when they fail differently, as in the next row, each is named and the two are joined by "；".
    QTest::newRow("other station") << Hex("02 03 02 00 64 FD AF") << Hex("02 03 04 03 E8 00 07 08 81") << "" << "" << "1"
                                   << u"读记录信息：应答来自另一站号（2）"_qs;
    QTest::newRow("wrong counts") << Hex("01 03 04 00 64 00 00 BB EC") << Hex("01 03 02 03 E8 B8 FA") << "" << "" << "1"
                                  << u"读记录信息：条数：应答长度不符（收到 9 字节，应为 7 字节）；指针：应答长度不符（收到 7 字节，应为 9 字节）"_qs;
    // Only the last CRC byte is off by one in each frame (AF to AE, 81 to 80); length, station and
    // function are right, so nothing but the CRC check can turn them down.
    QTest::newRow("bad CRC") << Hex("01 03 02 00 64 B9 AE") << Hex("01 03 04 03 E8 00 07 3B 80") << "" << "" << "1"
                             << u"读记录信息：CRC 错误"_qs;
    QTest::newRow("exception") << Hex("01 83 02 C0 F1") << Hex("01 83 02 C0 F1") << "" << "" << "1"
                               << u"读记录信息：设备返回异常 02（非法数据地址）"_qs;
    // An echo in front of a good answer is skipped: 8 echo bytes and 9 reply bytes arrive
    // together, and the pointer 1000 is still taken.
    QTest::newRow("pointer behind an echo") << count << Hex("01 03 00 27 00 02 74 00") + pointer << "100" << "1000" << "11"
                                            << u"读记录信息：成功"_qs;
}

void TestRecordsPage::recordInfoUnusedReplies() {
    QFETCH(QByteArray, countReply);
    QFETCH(QByteArray, pointerReply);
    Page p;
    p.set("txtRecPoint", QStringLiteral("7"));
    p.w.fake->replies = {countReply, pointerReply};
    p.w.click(QStringLiteral("cmdPoint"));
    // The reply box shows the raw bytes as they came, also when no value is taken from them, so
    // that the operator can see what was turned down.
    QCOMPARE(p.text("txtState"), modbus::ShowHex(pointerReply));
    QTEST(p.text("txtRecord"), "count");
    QTEST(p.text("txtRecPoint"), "pointer");
    QTEST(p.text("txtRecPages"), "pages");
    QFETCH(QString, words);
    QVERIFY2(p.text("lblOutcome").endsWith(u"  "_qs + words), qPrintable(p.text("lblOutcome")));
}

// The page loop keeps every block's data as it came, and names the blocks
// that were missing or bad.
void TestRecordsPage::pageLoopNamesBadBlocks() {
    Page p;
    p.set("txtRecPages", QStringLiteral("3"));
    // One block of the page loop: 100 registers, so 200 data bytes (0xC8), here all FF, with the
    // matching CRC.
    const QByteArray block = Hex("01 04 C8") + QByteArray(200, '\xFF') + Hex("40 12");
    QByteArray spoilt = block;
    // Changes the last CRC byte from 12 to 13 and leaves the data intact, so the kept text of this
    // block equals that of the good one.
    spoilt[spoilt.size() - 1] = char(0x13);
    p.w.fake->replies = {block, spoilt, QByteArray()};
    p.w.click(QStringLiteral("CmdReadByPage"));
    // Three pages give blocks 0 to 2 at addresses 0, 200 (00 C8) and 400 (01 90), each of 100
    // registers (00 64). The address moves on by the 200 bytes of a block, not by its 100
    // registers. A bad or absent block is not asked for again.
    QCOMPARE(p.w.fake->written, (Frames{Hex("01 04 00 00 00 64 F1 E1"), Hex("01 04 00 C8 00 64 70 1F"), Hex("01 04 01 90 00 64 F0 30")}));
    const QString data = modbus::ShowModbusDateHex(block);
    QCOMPARE(p.text("txtReceive"), data + data);  // the block with the bad CRC is kept
    // Then how the download ended: the bytes of the two blocks that came, the time.
    QVERIFY2(OutcomeIs(p.text("lblOutcome").mid(10),
                       u"按页读取所有记录：读取 3 块，2 块有问题：第 2 块（地址 200）CRC 错误；第 3 块（地址 400）无应答"_qs,
                       u"完成，400 字节"_qs),
             qPrintable(p.text("lblOutcome")));
}

// The record-by-record run says at its end which records did not come.
void TestRecordsPage::recordRunNamesBadRecords() {
    Page p;
    p.set("txtRecord", QStringLiteral("3"));
    p.set("txtRecCount", QStringLiteral("1"));
    const QByteArray record = Hex("01 04 0A 5B 5D 25 03 11 09 15 30 01 F4 2D 39");
    // The empty reply in the middle stands for a record that does not answer; the run must go on
    // to record 3 and not stop there.
    p.w.fake->replies = {record, QByteArray(), record};
    p.w.click(QStringLiteral("cmdRedall"));
    // The run lives in Timer3, so the inactive timer marks its end. The long limit only bounds the
    // test, since an unanswered record has to wait for its reply.
    QTRY_VERIFY_WITH_TIMEOUT(!p.timer3()->isActive(), 20000);
    QCOMPARE(p.w.fake->written.size(), 3);
    QVERIFY2(OutcomeIs(p.text("lblOutcome").mid(10), u"按条读取所有记录：读取 3 条，1 条有问题：第 2 条无应答"_qs,
                       u"完成，20 字节"_qs),
             qPrintable(p.text("lblOutcome")));
}

void TestRecordsPage::writes_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QByteArray>("lastReply");
    // Function 10 writes two zero registers from 0027, the registers the pointer is read from. The
    // device answers such a write with address and register count only, hence the reply is shorter
    // than the request.
    QTest::newRow("清指针") << "cmdWriteREC" << Frames{Hex("01 10 00 27 00 02 04 00 00 00 00 B0 51")}
                         << WithCrc("01 10 00 27 00 02");
    // Clearing the count takes two writes in this order: zero into register 0026, then coil 0003
    // switched on. A single-coil write is answered by its own bytes, so the expected last reply
    // equals the last request.
    QTest::newRow("清条数") << "cmdClearRecCount"
                         << Frames{Hex("01 10 00 26 00 01 02 00 00 A1 56"), Hex("01 05 00 03 FF 00 7C 3A")}
                         << Hex("01 05 00 03 FF 00 7C 3A");
    QTest::newRow("手动记录") << "Command1" << Frames{Hex("01 05 00 00 FF 00 8C 3A")} << Hex("01 05 00 00 FF 00 8C 3A");
}

void TestRecordsPage::writes() {
    QFETCH(QString, button);
    QFETCH(Frames, frames);
    QFETCH(QByteArray, lastReply);
    Page p;
    const QString before = p.text("txtRecord");
    // For two frames the first reply acknowledges the register write. An operation with one frame
    // must find its own reply at the head of the queue, so the list is replaced on the next line.
    p.w.fake->replies = {WithCrc("01 10 00 26 00 01"), lastReply};
    if (frames.size() == 1) p.w.fake->replies = {lastReply};
    p.w.click(button);
    QCOMPARE(p.w.fake->written, frames);
    // Only the last request stays in the request box when an operation writes twice, unlike the
    // record information, where both are shown.
    QCOMPARE(p.text("txtCommand"), modbus::RequestText(frames.last()));
    QCOMPARE(p.text("txtState"), modbus::ShowHex(lastReply));
    // Nothing is read back.
    QCOMPARE(p.text("txtRecord"), before);
}

void TestRecordsPage::refusedStation_data() {
    QTest::addColumn<QString>("button");
    for (const char* b : {"cmdPoint", "cmdWriteREC", "cmdClearRecCount", "Command1", "Command2", "CmdReadByPage",
                          "cmdReadOneRec", "cmdRedall"})
        QTest::newRow(b) << QString::fromLatin1(b);
}

void TestRecordsPage::refusedStation() {
    QFETCH(QString, button);
    Page p;
    // The number is one more than a byte can hold. Count and pages are filled in next, because
    // with a count of 0 the single steps end silently and the refusal of the station would not be
    // seen.
    p.set("txtStationID", QStringLiteral("256"));
    p.set("txtRecord", QStringLiteral("10"));
    p.set("txtRecPages", QStringLiteral("2"));
    p.w.click(button);
    QVERIFY(p.w.fake->written.isEmpty());
    QCOMPARE(p.w.messenger.messages.size(), 1);
    QVERIFY(p.w.messenger.texts().first().contains(QStringLiteral("设备地址")));
    QVERIFY(!p.timer3()->isActive());
}

void TestRecordsPage::refusedRecordNumber_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");  // txtRecCount or txtRecPages
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    // Three buttons with five values each give 15 rows. "0.5" is among them because a number below
    // 1 must be refused and not rounded to a usable one.
    for (const char* b : {"Command2", "cmdReadOneRec", "cmdRedall"})
        for (const char* v : {"0", "0.5", "-3", "abc", ""})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(b), QLatin1String(v))))
                << QString::fromLatin1(b) << "txtRecCount" << QString::fromLatin1(v) << QStringLiteral("正在读取第");
    // The page loop checks its own box, so its message has to name the page count and not the
    // record number.
    for (const char* v : {"0", "-1", "x", ""})
        QTest::newRow(qPrintable(QStringLiteral("pages %1").arg(QLatin1String(v))))
            << "CmdReadByPage" << "txtRecPages" << QString::fromLatin1(v) << QStringLiteral("页数");
}

void TestRecordsPage::refusedRecordNumber() {
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, named);
    Page p;
    // Ten records keep the silent end for a number past the count out of play: what stops the
    // operation has to be the value itself.
    p.set("txtRecord", QStringLiteral("10"));
    p.w.ctl<BigTextBox>(QStringLiteral("txtReceive"))->setText(QStringLiteral(" 5B 5D"));
    p.w.ctl<QLineEdit>(box)->setText(value);
    p.w.click(button);
    QVERIFY(p.w.fake->written.isEmpty());
    QCOMPARE(p.w.messenger.messages.size(), 1);
    QVERIFY2(p.w.messenger.texts().first().contains(named), qPrintable(p.w.messenger.texts().first()));
    // A refusal leaves everything as it was: the wrong value stays in its box for the operator to
    // correct, and the received text is not cleared.
    QCOMPARE(p.w.ctl<QLineEdit>(box)->text(), value);
    QCOMPARE(p.text("txtReceive"), QStringLiteral(" 5B 5D"));
    QVERIFY(!p.timer3()->isActive());
}

// Rows on both sides of the last 16-bit address. Page n starts at (n - 1) * 100, so 656 gives
// 65500 and 657 gives 65600; record n starts at (n - 1) * 10, so 6554 gives 65530 and 6555 gives
// 65540. A start above 65535 does not fit the request's address field and would wrap round to the
// beginning.
void TestRecordsPage::beyondRecordMemory_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("sent");
    QTest::newRow("page 656 at 65500") << "Command2" << "656" << true;
    QTest::newRow("page 657 at 65600") << "Command2" << "657" << false;
    QTest::newRow("record 6554 at 65530") << "cmdReadOneRec" << "6554" << true;
    QTest::newRow("record 6555 at 65540") << "cmdReadOneRec" << "6555" << false;
}

void TestRecordsPage::beyondRecordMemory() {
    QFETCH(QString, button);
    QFETCH(QString, number);
    QFETCH(bool, sent);
    Page p;
    // The count is above every number in the rows, so the address is the only limit that can stop
    // a step.
    p.set("txtRecord", QStringLiteral("30000"));
    p.set("txtRecCount", number);
    p.w.click(button);
    // No reply is queued, so the rows that send also show that an unanswered step raises no
    // message box.
    QCOMPARE(p.w.fake->written.size(), sent ? 1 : 0);
    QCOMPARE(p.w.messenger.messages.size(), sent ? 0 : 1);
    if (!sent) {
        QVERIFY(p.w.messenger.texts().first().contains(QStringLiteral("65535")));
        QCOMPARE(p.text("txtRecCount"), number);
    }
}

// A number past the count ends the run quietly. An empty count ends it for the single page; the
// single record treats an empty count differently, which is why it has no such row here and
// emptyCountLeavesTheRunWaiting covers it.
void TestRecordsPage::endOfSingleSteps_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("number");
    QTest::newRow("单页, count 0") << "Command2" << "0" << "1";
    QTest::newRow("单页, count empty") << "Command2" << "" << "1";
    QTest::newRow("单页, count letters") << "Command2" << "abc" << "1";
    QTest::newRow("单页, page 3 of 2 records") << "Command2" << "2" << "3";
    QTest::newRow("单条, count 0") << "cmdReadOneRec" << "0" << "1";
    QTest::newRow("单条, record 11 of 10") << "cmdReadOneRec" << "10" << "11";
    QTest::newRow("单条, record 11 of 10.9") << "cmdReadOneRec" << "10.9" << "11";
}

void TestRecordsPage::endOfSingleSteps() {
    QFETCH(QString, button);
    QFETCH(QString, count);
    QFETCH(QString, number);
    Page p;
    p.set("txtRecord", count);
    p.set("txtRecCount", number);
    // Panel and timer are put into the state of a running download, so that their being switched
    // off can be seen. At 5000 ms the timer cannot tick by itself before the checks.
    p.panel()->show();
    p.timer3()->start(5000);
    p.w.click(button);
    QVERIFY(p.w.fake->written.isEmpty());
    QVERIFY(p.panel()->isHidden());
    QVERIFY(!p.timer3()->isActive());
    QCOMPARE(p.text("txtRecCount"), number);
    QVERIFY(p.w.messenger.messages.isEmpty());
}

void TestRecordsPage::emptyCountLeavesTheRunWaiting() {
    Page p;
    // An empty count is neither zero nor a limit to the single record: it sends nothing, but also
    // leaves panel, timer and number alone. During a record-by-record run this lets the timer try
    // again later; ending the run here would break that.
    p.set("txtRecord", QString());
    p.panel()->show();
    p.timer3()->start(5000);
    p.w.click(QStringLiteral("cmdReadOneRec"));
    QVERIFY(p.w.fake->written.isEmpty());
    QVERIFY(p.timer3()->isActive());
    QVERIFY(!p.panel()->isHidden());
    QCOMPARE(p.text("txtRecCount"), QStringLiteral("1"));
}

void TestRecordsPage::onePage() {
    Page p;
    p.set("txtRecord", QStringLiteral("25"));
    p.set("txtRecCount", QStringLiteral("3"));
    // The old text must be gone afterwards: a single step replaces the reply box, while the
    // received text box is added to.
    p.w.ctl<QPlainTextEdit>(QStringLiteral("txtState"))->setPlainText(QStringLiteral("earlier"));
    QByteArray page;
    for (int i = 0; i < 10; ++i) page += Record(20 + i, 500 + i);
    const QByteArray reply = MemoryReply(page);
    p.w.fake->replies = {reply};
    p.w.click(QStringLiteral("Command2"));
    // Page 3 starts at (3 - 1) * 100 = 200, or 00 C8, and asks for 50 registers (00 32), which are
    // 100 bytes or ten records.
    QCOMPARE(p.w.fake->written, Frames{WithCrc("01 04 00 C8 00 32")});
    const QString data = modbus::ShowModbusDateHex(reply);
    // Each data byte is shown as a space and two hex digits, so 100 bytes make 300 characters.
    // Header and CRC are not part of the text.
    QCOMPARE(data.size(), 300);
    QCOMPARE(p.text("lblSearchAdd"), QStringLiteral("200"));
    QCOMPARE(p.text("lblCountIC"), QStringLiteral("3"));
    QCOMPARE(p.text("txtRecCount"), QStringLiteral("4"));
    QCOMPARE(p.text("txtState"), data);
    QCOMPARE(p.text("txtReceive"), data);
    // An entry in page.txt is the text in double quotes, closed by CR LF. Opening a saved file
    // relies on this form to join the entries again.
    QCOMPARE(p.file(QStringLiteral("page.txt")), "\"" + data.toLatin1() + "\"\r\n");
    // A single page is stored raw and not decoded; decoded rows go to data.txt only when records
    // are read one by one.
    QVERIFY(p.file(QStringLiteral("data.txt")).isEmpty());
}

void TestRecordsPage::oneRecord() {
    Page p;
    p.set("txtRecord", QStringLiteral("10"));
    p.set("txtRecCount", QStringLiteral("3"));
    const QByteArray reply = MemoryReply(Hex("5B 5D 25 03 11 09 15 30 01 F4"));
    p.w.fake->replies = {reply};
    p.w.click(QStringLiteral("cmdReadOneRec"));
    // Record 3 starts at (3 - 1) * 10 = 20, or 00 14, and takes five registers, which are its ten
    // bytes.
    QCOMPARE(p.w.fake->written, Frames{Hex("01 04 00 14 00 05 70 0D")});
    QCOMPARE(p.text("lblSearchAdd"), QStringLiteral("20"));
    QCOMPARE(p.text("lblCountIC"), QStringLiteral("3"));
    QCOMPARE(p.text("txtRecCount"), QStringLiteral("4"));
    const QString data = QStringLiteral(" 5B 5D 25 03 11 09 15 30 01 F4");
    QCOMPARE(p.text("txtState"), data);
    QCOMPARE(p.text("txtReceive"), data);
    // The decoded row of those ten bytes: after the marker come date and time, read as the digits
    // shown in hex, then 01 F4, which is 500 and appears as 05.00. The two spaces and the CR LF
    // belong to the row.
    const QString line = QStringLiteral("25年03月11日09时15分30秒：05.00  \r\n");
    QCOMPARE(p.text("txtHaveDone"), line);
    // The row's own CR LF lies inside the quotes, so the closing quote begins a new line in
    // data.txt.
    QCOMPARE(p.file(QStringLiteral("data.txt")), QByteArray("\"") + line.toUtf8() + "\"\r\n");
    QCOMPARE(p.file(QStringLiteral("page.txt")), "\"" + data.toLatin1() + "\"\r\n");
}

void TestRecordsPage::singleStepsTrimTheBox() {
    Page p;
    p.set("txtRecord", QStringLiteral("10"));
    p.w.fake->replies = {MemoryReply(Record(1, 1)), MemoryReply(Record(2, 2))};
    p.w.click(QStringLiteral("cmdReadOneRec"));
    p.w.click(QStringLiteral("cmdReadOneRec"));
    // Each record's text begins with a space. The text already in the box is trimmed before the
    // next is added, so the very first space is gone after the second step, while the space
    // between the records is the second one's own. After one step alone, as in oneRecord, it is
    // still there.
    QCOMPARE(p.text("txtReceive"), QStringLiteral("5B 5D 25 03 11 09 01 30 00 01 5B 5D 25 03 11 09 02 30 00 02"));
    QCOMPARE(p.text("txtRecCount"), QStringLiteral("3"));
}

// With the port closed every download runs through its steps without
// sending and without a message box: the loops make their turns, the single
// steps and the record-by-record run count on, and the text an earlier
// download brought stays in both boxes.
void TestRecordsPage::downloadWithPortClosed_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("countIC");     // lblCountIC afterwards
    QTest::addColumn<QString>("address");     // lblSearchAdd
    QTest::addColumn<QString>("next");        // txtRecCount
    QTest::addColumn<QString>("count");       // txtRecord
    QTest::addColumn<int>("emptyLines");      // CR LF lines added to txtHaveDone, -1: the processing emptied it
    QTest::addColumn<QString>("outcomeTail");  // after the operation's name on the outcome line
    QTest::addColumn<bool>("fast");            // 快速通讯 on
    const QString closed = QStringLiteral("串口未打开，未发送");
    // Pages 0 and 1 of 页数 2; the information read empties 条数 and the
    // processing then writes no row.
    QTest::newRow("按页读取所有记录") << "CmdReadByPage" << "按页读取所有记录" << "1" << "0" << "2" << "3" << 0 << closed << false;
    // The one-key download first reads the record information, which empties the count on a closed
    // port, and then processes the data. With an empty count the processing handles no record, so
    // its note follows the closed-port words on the outcome line.
    const QString processed = closed + u"；处理数据：条数为空，未处理任何记录。请先“读记录信息”，或在“条数”中填 0 以处理全部记录。"_qs;
    QTest::newRow("一键读取所有记录") << "cmdReadAllpage" << "一键读取所有记录" << "1" << "0" << "2" << "" << -1 << processed << false;
    // With 快速通讯 on the loops read by the pointer (0 here): nothing to read;
    // the processing of 一键 shows record 1 in lblCountIC.
    QTest::newRow("按页读取所有记录, 快速通讯") << "CmdReadByPage" << "按页读取所有记录" << "0" << "0" << "2" << "3" << 0 << closed << true;
    QTest::newRow("一键读取所有记录, 快速通讯") << "cmdReadAllpage" << "一键读取所有记录" << "1" << "0" << "2" << "" << -1 << processed
                                       << true;
    // Page 2 at 100 bytes a page, record 2 at 10 bytes a record.
    QTest::newRow("单页") << "Command2" << "单页" << "2" << "100" << "3" << "3" << 0 << closed << false;
    // Record 2 is at address 10. Unlike the single page, the single record also passes through the
    // decoding, which turns its empty data into one empty line.
    QTest::newRow("单条") << "cmdReadOneRec" << "单条" << "2" << "10" << "3" << "3" << 1 << closed << false;
    // Records 2 and 3 of 3, then the tick that ends the run.
    QTest::newRow("按条读取所有记录") << "cmdRedall" << "按条读取所有记录" << "3" << "20" << "4" << "3" << 2 << closed << false;
    QTest::newRow("按条读取所有记录, 快速通讯") << "cmdRedall" << "按条读取所有记录" << "3" << "20" << "4" << "3" << 2 << closed
                                       << true;
}

void TestRecordsPage::downloadWithPortClosed() {
    QFETCH(QString, button);
    QFETCH(QString, operation);
    QFETCH(int, emptyLines);
    QFETCH(QString, outcomeTail);
    QFETCH(bool, fast);
    Page p;
    if (fast) p.w.w->link().setFastMode({true, std::chrono::milliseconds(200), 2});
    p.w.fake->close();
    p.set("txtRecord", QStringLiteral("3"));
    p.set("txtRecPages", QStringLiteral("2"));
    p.set("txtRecCount", QStringLiteral("2"));
    // A known earlier reply tells apart, at the end of the test, the operations that empty the
    // reply box from the one that leaves it alone.
    p.w.w->link().setStateText(QStringLiteral("earlier reply"));
    const QString received = QStringLiteral(" 5B 5D 25 03 11 09 15 30 01 F4");
    const QString rows = QStringLiteral("2025年03月11日09时15分30秒 05.00 @1\r\n");
    p.w.ctl<BigTextBox>(QStringLiteral("txtReceive"))->setText(received);
    p.w.ctl<BigTextBox>(QStringLiteral("txtHaveDone"))->setText(rows);
    // The spy has to be attached before the click, since all but the record-by-record run are
    // finished when the click returns.
    QSignalSpy notes(p.records(), &records::RecordsController::downloadFinished);
    p.w.click(button);
    QTRY_VERIFY_WITH_TIMEOUT(!p.timer3()->isActive(), 5000);
    QVERIFY(p.w.fake->written.isEmpty());
    QCOMPARE(p.w.messenger.texts(), QStringList{});
    QCOMPARE(p.text("lblOutcome").mid(10), operation + u"："_qs + outcomeTail);
    // The status bar carries only the closed-port words for the one-key download too; the note
    // about the processing appears on the outcome line alone.
    QCOMPARE(p.status(), operation + u"：串口未打开，未发送"_qs);
    // Exactly one signal per operation, even for the one-key download, which goes through several
    // steps.
    QCOMPARE(notes.count(), 1);
    QCOMPARE(p.text("txtReceive"), received);
    QString haveDone = rows;
    for (int i = 0; i < emptyLines; ++i) haveDone += QStringLiteral("\r\n");
    QCOMPARE(p.text("txtHaveDone"), emptyLines < 0 ? QString() : haveDone);
    QTEST(p.text("lblCountIC"), "countIC");
    QTEST(p.text("lblSearchAdd"), "address");
    QTEST(p.text("txtRecCount"), "next");
    QTEST(p.text("txtRecord"), "count");
    QCOMPARE(p.text("txtRecPages"), QStringLiteral("2"));
    QCOMPARE(p.text("txtCommand"), QString());
    // The single steps show their (empty) data text in the reply box, and the
    // information read empties it; the page loop leaves it.
    QCOMPARE(p.text("txtState"), button == u"CmdReadByPage" ? QStringLiteral("earlier reply") : QString());
    QVERIFY(p.panel()->isHidden());
    QVERIFY(!QFile::exists(QDir(p.w.dir.path()).filePath(QStringLiteral("page.txt"))));
    // data.txt gets the whole decoded text after each record counted.
    QByteArray entries;
    // The expected file is built up as the run does it. For two records the first entry holds the
    // earlier rows and one empty line, the second the same rows and two empty lines; with no
    // record counted the file has to be empty.
    QString shown = rows;
    for (int i = 0; i < emptyLines; ++i) {
        shown += QStringLiteral("\r\n");
        entries += "\"" + shown.toUtf8() + "\"\r\n";
    }
    QCOMPARE(p.file(QStringLiteral("data.txt")), entries);
}

void TestRecordsPage::unwritableFileWarnsOncePerRun() {
    Page p;
    // A directory under the file's name makes opening it for writing fail on any platform,
    // whatever rights the test runs with.
    QVERIFY(QDir(p.w.dir.path()).mkdir(QStringLiteral("page.txt")));
    QVERIFY(QDir(p.w.dir.path()).mkdir(QStringLiteral("data.txt")));
    p.set("txtRecord", QStringLiteral("2"));
    p.w.fake->replies = {MemoryReply(Record(1, 1)), MemoryReply(Record(2, 2))};
    p.w.click(QStringLiteral("cmdRedall"));
    QTRY_VERIFY_WITH_TIMEOUT(!p.timer3()->isActive(), 3000);
    QCOMPARE(p.w.fake->written.size(), 2);
    // Two records with two files each make several failed writes but a single message. It names
    // page.txt, and the records still reach both boxes, so a full or locked disk does not cost the
    // download.
    QCOMPARE(p.w.messenger.messages.size(), 1);
    QVERIFY(p.w.messenger.texts().first().contains(QStringLiteral("page.txt")));
    QCOMPARE(p.text("txtReceive"), QStringLiteral("5B 5D 25 03 11 09 01 30 00 01 5B 5D 25 03 11 09 02 30 00 02"));
    QCOMPARE(p.text("txtHaveDone").count(QStringLiteral("\r\n")), 2);
    // The next run warns again.
    p.set("txtRecCount", QStringLiteral("2"));
    // The record number is set back to 2 just above because the finished run left it at 3, past
    // the count, where a single step would end without reading or writing.
    p.w.fake->replies = {MemoryReply(Record(2, 2))};
    p.w.click(QStringLiteral("cmdReadOneRec"));
    QCOMPARE(p.w.messenger.messages.size(), 2);
}

// A port selection that fails during the record-by-record run leaves the
// port closed: the run counts on through the records without reading them,
// and the outcome line says so at once and again at the end.
void TestRecordsPage::failedPortSelectionDuringTheRun() {
    Page p;
    p.set("txtRecord", QStringLiteral("4"));
    p.w.fake->replies = {MemoryReply(Record(1, 1)), MemoryReply(Record(2, 2))};
    auto* ports = p.w.ctl<QComboBox>(QStringLiteral("Combo1"));
    bool selected = false;
    QString noteAtOnce;
    // Acts once the number box shows 2, that is after record 1 was read and before record 2 is
    // asked for. The flag is set before the port is touched, so a later tick cannot make the
    // selection twice; the outcome line is then sampled when record 2 has been counted.
    Watcher watch([&] {
        if (!selected && p.text("txtRecCount") == u"2") {
            selected = true;
            p.w.fake->canOpen = false;
            // setCurrentIndex() from code does not emit activated(), which Qt keeps for a choice
            // made by the user, so the signal is emitted by hand on the next line.
            ports->setCurrentIndex(6);
            emit ports->activated(6);  // the operator picks COM7, which cannot be opened
        } else if (selected && noteAtOnce.isEmpty() && p.text("txtRecCount") == u"3") {
            noteAtOnce = p.text("lblOutcome").mid(10);
        }
    });
    p.w.click(QStringLiteral("cmdRedall"));
    QTRY_VERIFY_WITH_TIMEOUT(!p.timer3()->isActive(), 10000);
    QVERIFY(selected);
    QCOMPARE(p.w.messenger.texts(), QStringList{QStringLiteral("Selected serial port has been used by other devices!")});
    // Only record 1 went out. The second queued reply stays unused, which it would not if the run
    // still read through the old port.
    QCOMPARE(p.w.fake->written.size(), 1);
    QCOMPARE(noteAtOnce, u"按条读取所有记录：串口未打开，未发送：第 2 条起只计数，不读取"_qs);
    QVERIFY2(OutcomeIs(p.text("lblOutcome").mid(10),
                       u"按条读取所有记录：1 条均完好；3 条因串口未打开没有读取（第 2 条起）"_qs, u"完成，10 字节"_qs),
             qPrintable(p.text("lblOutcome")));
    // Records 2 to 4 counted as the closed port counts them: an empty line
    // each, and data.txt an entry each.
    const QString first = QStringLiteral("25年03月11日09时01分30秒：00.01  \r\n");
    QCOMPARE(p.text("txtHaveDone"), first + u"\r\n\r\n\r\n"_qs);
    // A closing quote followed by CR LF occurs once per entry; the line breaks inside an entry
    // have no quote in front and are not counted.
    QCOMPARE(p.file(QStringLiteral("data.txt")).count("\"\r\n"), 4);
    QCOMPARE(p.text("txtRecCount"), QStringLiteral("5"));
    // The address of the last record counted, (4 - 1) * 10, although it was never read. The number
    // box stands one further, at 5, which is past the count and ended the run.
    QCOMPARE(p.text("lblSearchAdd"), QStringLiteral("30"));
    QCOMPARE(p.text("txtReceive"), QStringLiteral(" 5B 5D 25 03 11 09 01 30 00 01"));
    QVERIFY(p.panel()->isHidden());
}

// With the port closed the record information stops before the station box
// is read, as every other operation does: 条数 is emptied, nothing is sent
// and nothing asks about the station.
void TestRecordsPage::closedPortBeforeTheStation_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("operation");
    QTest::newRow("读记录信息") << "cmdPoint" << "读记录信息";
    QTest::newRow("按页读取所有记录") << "CmdReadByPage" << "按页读取所有记录";
    QTest::newRow("单页") << "Command2" << "单页";
    QTest::newRow("单条") << "cmdReadOneRec" << "单条";
}

void TestRecordsPage::closedPortBeforeTheStation() {
    QFETCH(QString, button);
    QFETCH(QString, operation);
    Page p;
    p.w.fake->close();
    // This station is refused with a message box on an open port, as refusedStation shows. The
    // empty message list below therefore proves that the port is checked before the station box is
    // read.
    p.set("txtStationID", QStringLiteral("256"));
    p.set("txtRecord", QStringLiteral("10"));
    p.set("txtRecPoint", QStringLiteral("250"));
    p.set("txtRecPages", QStringLiteral("1"));
    p.w.w->link().setCommandText(QStringLiteral("old request"));
    p.w.w->link().setStateText(QStringLiteral("old reply"));
    p.w.click(button);
    QVERIFY(p.w.fake->written.isEmpty());
    QCOMPARE(p.w.messenger.texts(), QStringList{});
    QCOMPARE(p.text("lblOutcome").mid(10), operation + u"：串口未打开，未发送"_qs);
    QCOMPARE(p.text("txtCommand"), QString());
    // Only the record information has results to withdraw: it empties count and reply, while
    // pointer and pages stay.
    if (button == u"cmdPoint") {
        QCOMPARE(p.text("txtState"), QString());
        QCOMPARE(p.text("txtRecord"), QString());
        QCOMPARE(p.text("txtRecPoint"), QStringLiteral("250"));
        QCOMPARE(p.text("txtRecPages"), QStringLiteral("1"));
    }
}

void TestRecordsPage::unplugBetweenTicksEndsTheRun() {
    Page p;
    // A long run ensures that nothing but the unplugging can end it within the test.
    p.set("txtRecord", QStringLiteral("100"));
    p.w.fake->replies = {MemoryReply(Record(1, 1))};
    p.w.click(QStringLiteral("cmdRedall"));
    QVERIFY(p.timer3()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(p.text("txtRecCount"), QStringLiteral("2"), 2000);
    p.w.fake->loseDevice();
    // Checked without waiting: timer and panel must be off by the time loseDevice() returns. A
    // tick still to come would otherwise count on through the records with a dead port.
    QVERIFY(!p.timer3()->isActive());
    QVERIFY(p.panel()->isHidden());
    QCOMPARE(p.w.w->link().lamp(), modbus::Lamp::Red);
    QCOMPARE(p.w.messenger.messages.size(), 1);
    // Longer than two of the timer's 300 ms start-up intervals, so a run that was not ended would
    // have moved the record number on.
    QTest::qWait(700);
    QCOMPARE(p.text("txtRecCount"), QStringLiteral("2"));
    QCOMPARE(p.text("txtReceive"), QStringLiteral(" 5B 5D 25 03 11 09 01 30 00 01"));
}

void TestRecordsPage::closingDuringADownload() {
    Page p;
    p.w.w->show();
    p.set("txtRecPages", QStringLiteral("5"));
    p.w.fake->replies = {MemoryReply(QByteArray(200, '\xFF')), MemoryReply(QByteArray(200, '\xFF'))};
    // Must be set before the click, because the page loop runs inside it and the closing comes
    // through the events it handles while waiting. The window is the context object, so the call
    // is dropped if the window is gone first.
    QTimer::singleShot(700, p.w.w.get(), [&] { p.w.w->close(); });
    p.w.click(QStringLiteral("CmdReadByPage"));
    // The loop ended in the pause after block 0: nothing more was sent.
    QCOMPARE(p.w.fake->written.size(), 1);
    // The block that came before the closing is kept both in the box and in page.txt, whose single
    // line break stands for one entry. The second queued reply is there so that a loop going on
    // would be noticed.
    QCOMPARE(p.text("txtReceive"), modbus::ShowModbusDateHex(MemoryReply(QByteArray(200, '\xFF'))));
    QCOMPARE(p.file(QStringLiteral("page.txt")).count('\n'), 1);
}

void TestRecordsPage::clearShow() {
    Page p;
    p.w.ctl<BigTextBox>(QStringLiteral("txtReceive"))->setText(QStringLiteral(" 5B 5D"));
    p.w.ctl<BigTextBox>(QStringLiteral("txtHaveDone"))->setText(QStringLiteral("row\r\n"));
    p.w.click(QStringLiteral("cmdClearShow"));
    QCOMPARE(p.text("txtReceive"), QString());
    QCOMPARE(p.text("txtHaveDone"), QString());
    QVERIFY(p.w.fake->written.isEmpty());
}

void TestRecordsPage::recordByRecordProgress_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QList<int>>("values");
    // The bar starts at 0 and then shows the number of the record reached. It measures the
    // position in the whole count and not the records read in this run, so a run from record 2
    // jumps from 0 to 2 and still ends at 3 of 3.
    QTest::newRow("records 1 to 3") << "3" << "1" << QList<int>{0, 1, 2, 3};
    QTest::newRow("records 2 to 3") << "3" << "2" << QList<int>{0, 2, 3};
}

void TestRecordsPage::recordByRecordProgress() {
    QFETCH(QString, count);
    QFETCH(QString, first);
    QFETCH(QList<int>, values);
    Page p;
    p.set("txtRecord", count);
    p.set("txtRecCount", first);
    p.w.fake->replies = {MemoryReply(Record(1, 1)), MemoryReply(Record(2, 2)), MemoryReply(Record(3, 3))};
    auto* bar = p.w.ctl<QProgressBar>(QStringLiteral("pbDownload"));
    QList<int> seen;
    QString lastShown;
    Watcher watch([&] {
        // Samples only while the run is on and the bar is shown. Equal neighbouring values are
        // merged, as the 10 ms sampling sees each value several times.
        if (!p.timer3()->isActive() || bar->isHidden()) return;
        QCOMPARE(bar->maximum(), count.toInt());
        if (seen.isEmpty() || seen.last() != bar->value()) seen << bar->value();
        lastShown = bar->text();
    });
    p.w.click(QStringLiteral("cmdRedall"));
    QTRY_VERIFY_WITH_TIMEOUT(!p.timer3()->isActive(), 5000);
    QCOMPARE(seen, values);
    QCOMPARE(lastShown, QStringLiteral("%1 / %2").arg(count, count));
    QVERIFY(bar->isHidden());
}

void TestRecordsPage::downloadNotes_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("actAt");      // at this many requests written ...
    QTest::addColumn<QString>("action");  // ... "stop" or "unplug"; "" for none
    QTest::addColumn<QStringList>("parts");
    const QStringList none;
    QTest::newRow("按页读取所有记录") << "CmdReadByPage" << 0 << "" << QStringList{"按页读取所有记录 完成", "2 块", "400 字节", "秒"};
    // Stopping after the first request still takes the block under way: one block of 200 bytes is
    // counted and no second one is asked for.
    QTest::newRow("按页读取所有记录, 停止") << "CmdReadByPage" << 1 << "stop" << QStringList{"已停止", "1 块", "200 字节"};
    // An unplug loses the request under way: two were written, but only the first block counts.
    // The record rows below follow the same rule, with two records after a stop and one after an
    // unplug.
    QTest::newRow("按页读取所有记录, unplugged") << "CmdReadByPage" << 2 << "unplug" << QStringList{"串口断开", "1 块", "200 字节"};
    QTest::newRow("单页") << "Command2" << 0 << "" << QStringList{"单页 完成", "1 块", "100 字节"};
    QTest::newRow("单条") << "cmdReadOneRec" << 0 << "" << QStringList{"单条 完成", "1 条记录", "10 字节"};
    QTest::newRow("按条读取所有记录") << "cmdRedall" << 0 << "" << QStringList{"按条读取所有记录 完成", "3 条记录", "30 字节"};
    QTest::newRow("按条读取所有记录, 停止") << "cmdRedall" << 2 << "stop" << QStringList{"已停止", "2 条记录", "20 字节"};
    QTest::newRow("按条读取所有记录, unplugged") << "cmdRedall" << 2 << "unplug" << QStringList{"串口断开", "1 条记录", "10 字节"};
}

void TestRecordsPage::downloadNotes() {
    QFETCH(QString, button);
    QFETCH(int, actAt);
    QFETCH(QString, action);
    QFETCH(QStringList, parts);
    Page p;
    p.set("txtRecord", QStringLiteral("3"));
    p.set("txtRecPages", QStringLiteral("2"));
    if (button == u"Command2" || button == u"CmdReadByPage") {
        // The reply has to be as long as the button asks for: 50 registers or 100 bytes for the
        // single page, 100 registers or 200 bytes for each block of the loop.
        const int bytes = button == u"Command2" ? 100 : 200;
        p.w.fake->replies = {MemoryReply(QByteArray(bytes, '\x11')), MemoryReply(QByteArray(bytes, '\x22'))};
    } else {
        p.w.fake->replies = {MemoryReply(Record(1, 1)), MemoryReply(Record(2, 2)), MemoryReply(Record(3, 3))};
    }
    QSignalSpy notes(p.records(), &records::RecordsController::downloadFinished);
    bool acted = false;
    Watcher watch([&] {
        // Acts only at the exact number of requests, and once. The stop button is clicked from
        // inside the running download, through the events it handles while waiting.
        if (acted || action.isEmpty() || p.w.fake->written.size() != actAt) return;
        acted = true;
        if (action == u"stop") p.w.click(QStringLiteral("cmdStopGet"));
        else p.w.fake->loseDevice();
    });
    p.w.click(button);
    QTRY_VERIFY_WITH_TIMEOUT(!p.timer3()->isActive(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 1, 2000);
    // Guards the row itself: had the download ended before the moment was reached, the remaining
    // checks would say nothing about stopping or unplugging.
    QCOMPARE(acted, !action.isEmpty());
    const QString note = notes.first().first().toString();
    for (const QString& part : parts) QVERIFY2(note.contains(part), qPrintable(note));
    // A note in the status bar, not a message box (an unplug brings the link's own),
    // and the same facts on the outcome line.
    QCOMPARE(p.status(), note);
    const QString outcome = p.text("lblOutcome");
    const QString ending = action.isEmpty() ? u"完成"_qs : action == u"stop" ? u"已停止"_qs : u"串口断开"_qs;
    // Finds the row's part with the byte count, which the outcome line must repeat. Every row
    // needs such a part; the check on the next line comes before the iterator is dereferenced.
    const auto bytes = std::find_if(parts.cbegin(), parts.cend(), [](const QString& x) { return x.endsWith(u"字节"_qs); });
    QVERIFY(bytes != parts.cend());
    QVERIFY2(outcome.contains(ending) && outcome.contains(*bytes), qPrintable(outcome));
    QCOMPARE(p.w.messenger.messages.size(), action == u"unplug" ? 1 : 0);
}

void TestRecordsPage::openSavedData_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("count");       // txtRecord before
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("text");        // txtReceive after, when taken
    QTest::addColumn<QString>("countAfter");
    // Quotes and line breaks of the entries are dropped and the pieces joined, so a record cut
    // across two entries is whole again. An empty count becomes 0, which the processing takes as
    // all records; a count already there is kept, as the next row shows.
    QTest::newRow("page.txt, empty count") << QByteArray("\" 5B 5D 19\"\r\n\" 03 07\"\r\n") << "" << true << " 5B 5D 19 03 07" << "0";
    QTest::newRow("page.txt, count kept") << QByteArray("\" 5B 5D 19\"\r\n") << "25" << true << " 5B 5D 19" << "25";
    QTest::newRow("any text file") << QByteArray("5B 5D 19 03 07 14 05 00 09 29") << " " << true << "5B 5D 19 03 07 14 05 00 09 29" << "0";
    // The length is given because the bytes contain zeros, at which a QByteArray made from a plain
    // literal would stop.
    QTest::newRow("not text") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << "" << false << "" << "";
    QTest::newRow("empty file") << QByteArray() << "" << false << "" << "";
}

void TestRecordsPage::openSavedData() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, count);
    QFETCH(bool, taken);
    Page p;
    const QString path = QDir(p.w.dir.path()).filePath(QStringLiteral("saved.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    p.set("txtRecord", count);
    const QString before = QStringLiteral(" 5B 5D 25 03 11 09 15 30 01 F4");
    p.w.ctl<BigTextBox>(QStringLiteral("txtReceive"))->setText(before);
    int asked = 0;
    // Replaces the file dialog, which would block the test, and counts how often the page asks for
    // a file.
    p.records()->setFileChooser([&] {
        ++asked;
        return path;
    });
    p.w.click(QStringLiteral("cmdOpenData"));
    QCOMPARE(asked, 1);
    QCOMPARE(p.w.messenger.messages.size(), taken ? 0 : 1);
    if (taken) {
        QTEST(p.text("txtReceive"), "text");
        QVERIFY(p.status().contains(QStringLiteral("saved.txt")));
        // The operator can take the opening back.
        auto* receive = p.w.ctl<BigTextBox>(QStringLiteral("txtReceive"));
        // Opening must go through the box's undo history: replacing the text in a way that clears
        // the history would lose the operator's earlier data for good.
        receive->undo();
        QCOMPARE(receive->text(), before);
        receive->redo();
        QTEST(p.text("txtReceive"), "text");
    } else {
        QVERIFY(p.w.messenger.texts().first().contains(QStringLiteral("saved.txt")));
        QCOMPARE(p.text("txtReceive"), before);
    }
    QTEST(p.text("txtRecord"), "countAfter");
    QVERIFY(p.w.fake->written.isEmpty());

    // Nothing chosen: nothing changes.
    p.records()->setFileChooser([] { return QString(); });
    const QString now = p.text("txtReceive");
    p.w.click(QStringLiteral("cmdOpenData"));
    QCOMPARE(p.text("txtReceive"), now);
}

void TestRecordsPage::openPageTxtOfADownload() {
    Page p;
    QByteArray block0, block1;
    // Twenty records of ten bytes fill a block of 200. Minutes run from 0 to 39 over both blocks,
    // so no two records are alike and all 40 must appear as rows.
    for (int i = 0; i < 20; ++i) {
        block0 += Record(i, 100 + i);
        block1 += Record(20 + i, 200 + i);
    }
    p.w.fake->replies = {MemoryReply(block0), MemoryReply(block1)};
    p.set("txtRecPages", QStringLiteral("2"));
    p.w.click(QStringLiteral("CmdReadByPage"));
    QCOMPARE(p.w.fake->written.size(), 2);
    const QString downloaded = p.text("txtReceive");
    auto* receive = p.w.ctl<BigTextBox>(QStringLiteral("txtReceive"));
    auto* haveDone = p.w.ctl<BigTextBox>(QStringLiteral("txtHaveDone"));
    QCOMPARE(receive->accessibleName(), QStringLiteral("数据源"));
    QCOMPARE(AccessibleText(receive), downloaded);
    p.w.click(QStringLiteral("Command3"));
    const QString rows = p.text("txtHaveDone");
    // Each processed row carries one "@" with its number, so counting the sign counts the rows.
    // The count box still has its initial 0 here, so all records are processed.
    QCOMPARE(rows.count(u'@'), 40);
    QCOMPARE(haveDone->accessibleName(), QStringLiteral("数据显示"));
    QCOMPARE(AccessibleText(haveDone), rows);

    // Later, without the recorder: the data source emptied, the count lost.
    p.w.click(QStringLiteral("Command4"));
    p.w.click(QStringLiteral("cmdClearShow"));
    p.set("txtRecord", QString());
    // Opens the very file the download above wrote. Text and rows must come out the same as
    // straight after the download, and the 0 put in for the lost count is what lets the processing
    // cover all 40 records.
    p.records()->setFileChooser([&] { return QDir(p.w.dir.path()).filePath(QStringLiteral("page.txt")); });
    p.w.click(QStringLiteral("cmdOpenData"));
    QCOMPARE(p.text("txtReceive"), downloaded);
    QCOMPARE(p.text("txtRecord"), QStringLiteral("0"));
    p.w.click(QStringLiteral("Command3"));
    QCOMPARE(p.text("txtHaveDone"), rows);
    QVERIFY(p.w.messenger.messages.isEmpty());
    QCOMPARE(p.w.fake->written.size(), 2);
}

// What the status bar says of the records in a file opened: repeats (the
// same bytes of a record seen again, as after several downloads appended to
// page.txt) and a file without any record. Either way the file is loaded.
void TestRecordsPage::openSavedDataNotes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");  // empty: nothing of the kind
    const QByteArray download = "\" 5B 5D 19 03 07 14 05 00 09 29 5B 5D 19 03 07 14 06 00 FF 38\"\r\n";
    QTest::newRow("one download") << download << QString();
    // The same two records three times make 6, of which the first two are new and 4 are repeats.
    // They are only reported; the text is loaded with them.
    QTest::newRow("three downloads") << download + download + download << QStringLiteral("6 条记录中有 4 条重复");
    QTest::newRow("a text without records") << QByteArray("root:x:0:0:root:/root:/bin/bash\n") << QStringLiteral("其中没有记录");
}

void TestRecordsPage::openSavedDataNotes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    Page p;
    const QString path = QDir(p.w.dir.path()).filePath(QStringLiteral("page.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    p.records()->setFileChooser([&] { return path; });
    p.w.click(QStringLiteral("cmdOpenData"));
    QVERIFY(p.w.messenger.messages.isEmpty());
    QVERIFY(!p.text("txtReceive").isEmpty());
    const QString status = p.status();
    QVERIFY2(status.startsWith(QStringLiteral("已载入 page.txt")), qPrintable(status));
    if (said.isEmpty()) {
        // A file with neither peculiarity must not get either remark, or the note would lose its
        // meaning to the operator.
        QVERIFY2(!status.contains(QStringLiteral("重复")) && !status.contains(QStringLiteral("没有记录")), qPrintable(status));
    } else {
        QVERIFY2(status.contains(said), qPrintable(status));
    }
}

// Supplies main() with an application object and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRecordsPage)
#include "tst_recordspage.moc"
