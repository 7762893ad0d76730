// The record frames against the simulated recorder over a pseudo-terminal at
// 38400 baud: the wire frames of the downloads, their progress, "停止",
// replies that are bad or missing, the files, the one-key download and an
// unplugged adapter.
#include "bigtextbox.h"
#include "crc16.h"
#include "hextext.h"
#include "recorder.h"
#include "recordspage.h"
#include "testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>

using testsupport::Hex;
using testsupport::Bytes;
using testsupport::WithCrc;
using testsupport::Window;
using Frames = QList<QByteArray>;

namespace {

// The data text of record memory bytes: a space and two digits a byte.
QString DataText(const std::vector<uint8_t>& bytes) {
    QString s;
    for (uint8_t b : bytes) s += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

// The row "处理数据" makes of one-channel record n (counting from 1) of
// record memory: its date in 20YY年MM月DD日hh时mm分ss秒 from the BCD bytes, its
// value (a high byte above 0x30 is negative) with two decimals.
QString ProcessedRow(const std::vector<uint8_t>& memory, int n, int at = 0) {
    const uint8_t* r = memory.data() + 10 * (n - 1);
    auto two = [](uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')); };
    const int raw = r[8] * 256 + r[9];
    const double value = (r[8] > 0x30 ? raw - 65536 : raw) / 100.0;
    QString v = QString::number(std::abs(value), 'f', 2);
    if (v.indexOf(u'.') < 2) v.prepend(u'0');
    if (value < 0) v.prepend(u'-');
    return QStringLiteral("20%1年%2月%3日%4时%5分%6秒 %7 @%8\r\n")
        .arg(two(r[2]), two(r[3]), two(r[4]), two(r[5]), two(r[6]), two(r[7]), v)
        .arg(at ? at : n);
}

// Runs `f` every 10 ms while it lives: the tests watch the window during a
// download and act at given moments.
class Watcher {
public:
    explicit Watcher(std::function<void()> f) {
        QObject::connect(&timer_, &QTimer::timeout, std::move(f));
        timer_.start(10);
    }

private:
    QTimer timer_;
};

}  // namespace

class TestDownloadSim : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void recordInfoAndPageLoop();
    void stopDuringBlock4();
    void badAndMissingReplies();
    void recordByRecord();
    void onePage();
    void processingFollowsTheDataSource();
    void writes();
    void oneKeyDownload();
    void unplugged();
    void oneKeyDownloadUnpluggedAtBlock3();
    void downloadAfterAnUnplugKeepsTheBoxes_data();
    void downloadAfterAnUnplugKeepsTheBoxes();
    void echoIsNotAConfirmation_data();
    void echoIsNotAConfirmation();

private:
    bool open(int records);
    QString text(const QString& name) const;
    void set(const QString& name, const QString& t) { w_->ctl<QLineEdit>(name)->setText(t); }
    Frames requests() const;
    QByteArray file(const char* name) const { return testsupport::ReadFile(w_->dir.path(), QString::fromLatin1(name)); }

    std::unique_ptr<sim::Recorder> rec_;
    std::unique_ptr<Window> w_;
};

bool TestDownloadSim::open(int records) {
    rec_ = std::make_unique<sim::Recorder>(sim::Options{1, 38400, 1, records, 3600});
    std::string error;
    if (!rec_->start(&error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    w_ = std::make_unique<Window>(QStringLiteral("4,38400"), QStringLiteral("3,2,1"), /*realPort=*/true);
    w_->mapPort(4, QString::fromStdString(rec_->devicePath()));
    if (!w_->load() || !w_->messenger.messages.isEmpty()) return false;
    // The start-up tick of Timer3 finds no records and switches it off.
    auto* timer3 = w_->ctl<QTimer>(QStringLiteral("Timer3"));
    if (!QTest::qWaitFor([&] { return !timer3->isActive(); }, 1000)) return false;
    rec_->clearRequests();
    rec_->clearReplies();
    return true;
}

void TestDownloadSim::cleanup() {
    w_.reset();
    rec_.reset();
}

QString TestDownloadSim::text(const QString& name) const {
    if (auto* e = w_->ctl<QLineEdit>(name)) return e->text();
    if (auto* l = w_->ctl<QLabel>(name)) return l->text();
    if (auto* b = w_->ctl<records::BigTextBox>(name)) return b->text();
    if (auto* p = w_->ctl<QPlainTextEdit>(name)) return p->toPlainText();
    return QStringLiteral("<absent>");
}

Frames TestDownloadSim::requests() const {
    Frames out;
    for (const auto& q : rec_->requests()) out << Bytes(q);
    return out;
}

void TestDownloadSim::recordInfoAndPageLoop() {
    QVERIFY(open(25));
    w_->click(QStringLiteral("cmdPoint"));
    QCOMPARE(text(QStringLiteral("txtRecord")), QStringLiteral("25"));
    QCOMPARE(text(QStringLiteral("txtRecPoint")), QStringLiteral("250"));
    QCOMPARE(text(QStringLiteral("txtRecPages")), QStringLiteral("3"));
    rec_->clearRequests();

    QStringList counts;
    bool panelShown = false;
    Watcher watch([&] {
        if (counts.isEmpty() || counts.last() != text(QStringLiteral("lblCountIC"))) counts << text(QStringLiteral("lblCountIC"));
        panelShown = panelShown || !w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden();
    });
    w_->ctl<records::BigTextBox>(QStringLiteral("txtHaveDone"))->setText(QStringLiteral("old rows"));
    w_->click(QStringLiteral("CmdReadByPage"));

    QCOMPARE(requests(), (Frames{Hex("01 04 00 00 00 64 F1 E1"), Hex("01 04 00 C8 00 64 70 1F"), WithCrc("01 04 01 90 00 64")}));
    QCOMPARE(counts, (QStringList{"0", "1", "2"}));
    QVERIFY(panelShown);
    QVERIFY(w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden());
    // The blocks follow each other with nothing between them.
    QString all;
    QByteArray pageTxt;
    for (int i = 0; i < 3; ++i) {
        const QString block = DataText(rec_->memory(200 * i, 200));
        all += block;
        pageTxt += "\"" + block.toLatin1() + "\"\r\n";
    }
    QCOMPARE(text(QStringLiteral("txtReceive")), all);
    QVERIFY(all.startsWith(QStringLiteral(" 5B 5D ")));
    QCOMPARE(file("page.txt"), pageTxt);
    QCOMPARE(text(QStringLiteral("txtHaveDone")), QString());
}

void TestDownloadSim::stopDuringBlock4() {
    QVERIFY(open(10));
    set(QStringLiteral("txtRecPages"), QStringLiteral("8"));
    bool stopped = false;
    Watcher watch([&] {
        if (!stopped && text(QStringLiteral("lblCountIC")) == u"4" && rec_->requests().size() == 5) {
            stopped = true;
            w_->click(QStringLiteral("cmdStopGet"));
            QVERIFY(w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden());
        }
    });
    w_->click(QStringLiteral("CmdReadByPage"));
    QVERIFY(stopped);
    // Block 4 was completed and kept; the loop ended at the next turn.
    QCOMPARE(rec_->requests().size(), size_t(5));
    QCOMPARE(text(QStringLiteral("lblCountIC")), QStringLiteral("5"));
    QCOMPARE(text(QStringLiteral("txtReceive")), DataText(rec_->memory(0, 1000)));
    QCOMPARE(file("page.txt").count('\n'), 5);
}

void TestDownloadSim::badAndMissingReplies() {
    QVERIFY(open(25));
    set(QStringLiteral("txtRecPages"), QStringLiteral("3"));
    // Block 1 comes with a bad CRC, block 2 not at all.
    int faults = 0;
    QString stateAtBlock2;
    Watcher watch([&] {
        const int blocks = int(file("page.txt").count('\n'));
        if (faults == 0 && blocks == 1) {
            rec_->addFault({sim::Fault::BadCrc, 4, 1});
            ++faults;
        } else if (faults == 1 && blocks == 2) {
            rec_->addFault({sim::Fault::Silence, 4, 1});
            ++faults;
            stateAtBlock2 = text(QStringLiteral("txtState"));
        }
    });
    w_->click(QStringLiteral("CmdReadByPage"));
    QCOMPARE(faults, 2);
    QCOMPARE(rec_->requests().size(), size_t(3));

    const QString goodReply = modbus::ShowHex(Bytes(rec_->replies().at(0)));
    QCOMPARE(stateAtBlock2, goodReply);
    QCOMPARE(text(QStringLiteral("txtState")), goodReply);
    // The data of the bad reply is kept; the missing one leaves "" in page.txt.
    const QString block0 = DataText(rec_->memory(0, 200)), block1 = DataText(rec_->memory(200, 200));
    QCOMPARE(text(QStringLiteral("txtReceive")), block0 + block1);
    QCOMPARE(file("page.txt"), "\"" + block0.toLatin1() + "\"\r\n\"" + block1.toLatin1() + "\"\r\n\"\"\r\n");
}

void TestDownloadSim::recordByRecord() {
    QVERIFY(open(0));
    std::vector<uint8_t> memory;
    for (const char* r : {"5B 5D 25 03 11 09 15 30 01 F4", "5B 5D 25 03 11 09 16 30 09 C4", "5B 5D 25 03 11 09 17 30 00 07"}) {
        const QByteArray b = Hex(r);
        memory.insert(memory.end(), b.begin(), b.end());
    }
    rec_->setMemory(0, memory);
    rec_->setHolding(38, 3);
    rec_->setHolding(39, 30);
    w_->click(QStringLiteral("cmdPoint"));
    QCOMPARE(text(QStringLiteral("txtRecord")), QStringLiteral("3"));
    rec_->clearRequests();

    w_->click(QStringLiteral("cmdRedall"));
    auto* timer3 = w_->ctl<QTimer>(QStringLiteral("Timer3"));
    QVERIFY(timer3->isActive());
    QCOMPARE(timer3->interval(), 500);
    QVERIFY(!w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!timer3->isActive(), 4000);

    QCOMPARE(requests(), (Frames{Hex("01 04 00 00 00 05 30 09"), Hex("01 04 00 0A 00 05 10 0B"), Hex("01 04 00 14 00 05 70 0D")}));
    QCOMPARE(text(QStringLiteral("txtRecCount")), QStringLiteral("4"));
    QCOMPARE(text(QStringLiteral("lblCountIC")), QStringLiteral("3"));
    QCOMPARE(text(QStringLiteral("lblSearchAdd")), QStringLiteral("20"));
    QVERIFY(w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden());
    QCOMPARE(text(QStringLiteral("txtReceive")), QStringLiteral("5B 5D 25 03 11 09 15 30 01 F4 5B 5D 25 03 11 09 16 30 09 C4"
                                                               " 5B 5D 25 03 11 09 17 30 00 07"));
    const QString l1 = QStringLiteral("25年03月11日09时15分30秒：05.00  \r\n");
    const QString l2 = QStringLiteral("25年03月11日09时16分30秒：25.00  \r\n");
    const QString l3 = QStringLiteral("25年03月11日09时17分30秒：00.07  \r\n");
    QCOMPARE(text(QStringLiteral("txtHaveDone")), l1 + l2 + l3);
    // Entries of one, two and three lines, each closing quote on a line of its own.
    const QString q = QStringLiteral("\""), end = QStringLiteral("\"\r\n");
    const QString entries = q + l1 + end + q + l1 + l2 + end + q + l1 + l2 + l3 + end;
    QCOMPARE(QString::fromUtf8(file("data.txt")), entries);
    QCOMPARE(file("page.txt").count('\n'), 3);
}

void TestDownloadSim::onePage() {
    QVERIFY(open(25));
    set(QStringLiteral("txtRecord"), QStringLiteral("25"));
    set(QStringLiteral("txtRecCount"), QStringLiteral("3"));
    w_->click(QStringLiteral("Command2"));
    QCOMPARE(requests(), Frames{WithCrc("01 04 00 C8 00 32")});
    QCOMPARE(text(QStringLiteral("txtReceive")), DataText(rec_->memory(200, 100)));
    QCOMPARE(text(QStringLiteral("txtRecCount")), QStringLiteral("4"));
}

// "处理数据" decodes what the downloads appended since the box was emptied,
// or the operator's text once it was typed, with the pages read after it.
void TestDownloadSim::processingFollowsTheDataSource() {
    QVERIFY(open(25));
    const std::vector<uint8_t> memory = rec_->memory(0, 250);
    set(QStringLiteral("txtRecord"), QStringLiteral("25"));  // the pages' limit and the processing's
    set(QStringLiteral("txtRecCount"), QStringLiteral("1"));
    w_->click(QStringLiteral("Command2"));  // page 1: records 1 to 10
    w_->click(QStringLiteral("Command3"));
    QString rows;
    for (int n = 1; n <= 10; ++n) rows += ProcessedRow(memory, n);
    QCOMPARE(text(QStringLiteral("txtHaveDone")), rows);

    // The operator types a record of their own over the whole text.
    auto* box = w_->ctl<records::BigTextBox>(QStringLiteral("txtReceive"));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("5B 5D 19 03 07 14 05 00 09 29"));
    w_->click(QStringLiteral("Command2"));  // page 2 after it: records 11 to 20
    QCOMPARE(text(QStringLiteral("txtReceive")),
             QStringLiteral("5B 5D 19 03 07 14 05 00 09 29") + DataText(rec_->memory(100, 100)));
    w_->click(QStringLiteral("Command3"));
    rows = QStringLiteral("2019年03月07日14时05分00秒 23.45 @1\r\n");
    for (int n = 11; n <= 20; ++n) rows += ProcessedRow(memory, n, n - 9);
    QCOMPARE(text(QStringLiteral("txtHaveDone")), rows);

    // Emptied, the box takes the downloads again: page 3 alone.
    w_->click(QStringLiteral("Command4"));
    w_->click(QStringLiteral("Command2"));
    QCOMPARE(text(QStringLiteral("txtReceive")), DataText(rec_->memory(200, 100)));
    // The source is that page as read: its address and its bytes.
    const records::RecordSource source = w_->w->findChild<records::RecordsController*>()->recordSource();
    QCOMPARE(source.kind(), records::RecordSource::Kind::Blocks);
    QCOMPARE(source.blocks().size(), 1);
    QCOMPARE(source.blocks()[0].address, 200);
    QCOMPARE(source.blocks()[0].data, Bytes(rec_->memory(200, 100)));
    w_->click(QStringLiteral("Command3"));
    rows.clear();
    for (int n = 21; n <= 25; ++n) rows += ProcessedRow(memory, n, n - 20);
    QCOMPARE(text(QStringLiteral("txtHaveDone")), rows);
}

void TestDownloadSim::writes() {
    QVERIFY(open(25));
    w_->click(QStringLiteral("Command1"));
    QCOMPARE(rec_->holding(38), uint16_t(26));
    QCOMPARE(rec_->holding(39), uint16_t(260));
    w_->click(QStringLiteral("cmdWriteREC"));
    QCOMPARE(rec_->holding(39), uint16_t(0));
    QCOMPARE(rec_->holding(38), uint16_t(26));
    w_->click(QStringLiteral("cmdClearRecCount"));
    QCOMPARE(rec_->holding(38), uint16_t(0));
    QCOMPARE(requests(), (Frames{Hex("01 05 00 00 FF 00 8C 3A"), Hex("01 10 00 27 00 02 04 00 00 00 00 B0 51"),
                                 Hex("01 10 00 26 00 01 02 00 00 A1 56"), Hex("01 05 00 03 FF 00 7C 3A")}));
    // The last exchange, the coil, shows its echo.
    QCOMPARE(text(QStringLiteral("txtState")), modbus::ShowHex(Hex("01 05 00 03 FF 00 7C 3A")));
    QCOMPARE(Bytes(rec_->memory(0, 2)), QByteArray("\xFF\xFF"));
}

void TestDownloadSim::oneKeyDownload() {
    QVERIFY(open(15));
    QVERIFY2(w_->ctl<QPushButton>(QStringLiteral("cmdReadAllpage")), "no button cmdReadAllpage (一键读取所有记录) in the window");
    // The one-key download hands its records to the processing through the
    // record page's controller.
    QSignalSpy processing(w_->w->findChild<records::RecordsController*>(), &records::RecordsController::processingWanted);
    w_->click(QStringLiteral("cmdReadAllpage"));
    QCOMPARE(requests(), (Frames{Hex("01 03 00 26 00 01 65 C1"), Hex("01 03 00 27 00 02 74 00"),
                                 Hex("01 04 00 00 00 64 F1 E1"), Hex("01 04 00 C8 00 64 70 1F")}));
    QCOMPARE(text(QStringLiteral("txtRecPages")), QStringLiteral("2"));
    QCOMPARE(text(QStringLiteral("txtReceive")), DataText(rec_->memory(0, 400)));
    QCOMPARE(processing.count(), 1);
    // The outcome line keeps the download's note (two blocks of 200 bytes),
    // with the 15 rows of the processing after it.
    const QString outcome = text(QStringLiteral("lblOutcome")).mid(10);
    QVERIFY2(outcome.startsWith(u"一键读取所有记录："_qs) && outcome.contains(u"完成，400 字节"_qs), qPrintable(outcome));
    QCOMPARE(outcome.section(u'；', -1), u"处理数据：15 条"_qs);
}

void TestDownloadSim::unplugged() {
    QVERIFY(open(25));
    set(QStringLiteral("txtRecPages"), QStringLiteral("3"));
    bool pulled = false;
    Watcher watch([&] {
        if (!pulled && !text(QStringLiteral("txtReceive")).isEmpty()) {
            rec_->addFault({sim::Fault::ClosePty, 4, 1});
            pulled = true;
        }
    });
    w_->click(QStringLiteral("CmdReadByPage"));
    QVERIFY(pulled);
    QCOMPARE(rec_->requests().size(), size_t(2));
    // Block 0 stays, in the box and in page.txt; one message, the red lamp.
    const QString block0 = DataText(rec_->memory(0, 200));
    QCOMPARE(text(QStringLiteral("txtReceive")), block0);
    QCOMPARE(file("page.txt"), "\"" + block0.toLatin1() + "\"\r\n");
    QCOMPARE(w_->messenger.messages.size(), 1);
    QCOMPARE(w_->w->link().lamp(), modbus::Lamp::Red);
    QVERIFY(w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden());
    QVERIFY(!w_->port->isOpen());
}

void TestDownloadSim::oneKeyDownloadUnpluggedAtBlock3() {
    QVERIFY(open(60));  // pointer 600: 7 pages, blocks 0 to 6
    bool pulled = false;
    Watcher watch([&] {
        if (!pulled && file("page.txt").count('\n') == 2) {
            rec_->addFault({sim::Fault::ClosePty, 4, 1});
            pulled = true;
        }
    });
    w_->click(QStringLiteral("cmdReadAllpage"));
    QVERIFY(pulled);
    QCOMPARE(requests().size(), 5);  // the record information, blocks 1, 2 and the one cut off
    QVERIFY(!w_->port->isOpen());
    // What the first two blocks brought is kept and processed: 40 rows.
    const std::vector<uint8_t> memory = rec_->memory(0, 400);
    QCOMPARE(text(QStringLiteral("txtReceive")), DataText(memory));
    QString rows;
    for (int n = 1; n <= 40; ++n) rows += ProcessedRow(memory, n);
    QCOMPARE(text(QStringLiteral("txtHaveDone")), rows);
    const QString note = w_->w->statusBar()->currentMessage();
    QVERIFY2(note.contains(QStringLiteral("串口断开")) && note.contains(QStringLiteral("2 块")) && note.contains(QStringLiteral("400 字节")),
             qPrintable(note));
    QCOMPARE(w_->messenger.messages.size(), 1);  // the unplug, nothing from the processing
}

// After an unplug the port stays closed until a port is chosen anew. A
// download tried meanwhile shows no box: it runs through its steps without
// sending, the text of the download before stays in both boxes, and the
// outcome line and the status bar say that nothing was sent.
void TestDownloadSim::downloadAfterAnUnplugKeepsTheBoxes_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("count");   // txtRecord afterwards
    QTest::addColumn<QString>("next");    // txtRecCount afterwards
    QTest::addColumn<int>("emptyLines");  // CR LF lines added to txtHaveDone; -1: the processing emptied it
    QTest::newRow("按页读取所有记录") << "CmdReadByPage" << "按页读取所有记录" << "25" << "24" << 0;
    // The information read empties 条数; the processing then writes no row.
    QTest::newRow("一键读取所有记录") << "cmdReadAllpage" << "一键读取所有记录" << "" << "24" << -1;
    QTest::newRow("单页") << "Command2" << "单页" << "25" << "25" << 0;
    QTest::newRow("单条") << "cmdReadOneRec" << "单条" << "25" << "25" << 1;
    // Records 24 and 25, then the tick that ends the run.
    QTest::newRow("按条读取所有记录") << "cmdRedall" << "按条读取所有记录" << "25" << "26" << 2;
}

void TestDownloadSim::downloadAfterAnUnplugKeepsTheBoxes() {
    QFETCH(QString, button);
    QFETCH(QString, operation);
    QFETCH(int, emptyLines);
    QVERIFY(open(25));
    set(QStringLiteral("txtRecPages"), QStringLiteral("3"));
    set(QStringLiteral("txtRecord"), QStringLiteral("25"));
    bool pulled = false;
    Watcher watch([&] {
        if (!pulled && !text(QStringLiteral("txtReceive")).isEmpty()) {
            rec_->addFault({sim::Fault::ClosePty, 4, 1});
            pulled = true;
        }
    });
    w_->click(QStringLiteral("CmdReadByPage"));
    QVERIFY(pulled);
    QVERIFY(!w_->port->isOpen());
    w_->click(QStringLiteral("Command3"));
    const QString received = text(QStringLiteral("txtReceive"));
    const QString rows = text(QStringLiteral("txtHaveDone"));
    QCOMPARE(received, DataText(rec_->memory(0, 200)));
    QCOMPARE(rows.count(u'@'), 20);
    const int messages = int(w_->messenger.messages.size());

    // The operator tries again before choosing the port anew.
    set(QStringLiteral("txtRecCount"), QStringLiteral("24"));
    w_->click(button);
    QTRY_VERIFY_WITH_TIMEOUT(!w_->ctl<QTimer>(QStringLiteral("Timer3"))->isActive(), 5000);
    QCOMPARE(w_->messenger.messages.size(), messages);
    QCOMPARE(text(QStringLiteral("lblOutcome")).mid(10).section(u'；', 0, 0), operation + u"：串口未打开，未发送"_qs);
    QCOMPARE(w_->w->statusBar()->currentMessage(), operation + u"：串口未打开，未发送"_qs);
    QCOMPARE(text(QStringLiteral("txtReceive")), received);
    QCOMPARE(text(QStringLiteral("txtHaveDone")), emptyLines < 0 ? QString() : rows + QString(u"\r\n"_qs).repeated(emptyLines));
    QTEST(text(QStringLiteral("txtRecord")), "count");
    QTEST(text(QStringLiteral("txtRecCount")), "next");
    QCOMPARE(file("page.txt").count('\n'), 1);
    QCOMPARE(file("data.txt").count("\"\r\n"), std::max(emptyLines, 0));
}

QTEST_MAIN(TestDownloadSim)
// The adapter's echo of coil 0 or coil 3 is the same bytes as the
// recorder's reply: behind an echoing adapter with a silent recorder
// 手动记录 and 清条数 are never confirmed, with the fixed waits or with 快速通讯;
// with a recorder that answers, or without an echo, they are confirmed as
// they always were. The fixed waits send nothing to learn the adapter: until
// a read has shown it, a lone copy confirms nothing.
void TestDownloadSim::echoIsNotAConfirmation_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("readFirst");  // 读记录信息 before the write
    QTest::addColumn<QString>("words");   // the outcome after the operation's name starts with these
    QTest::addColumn<QString>("reason");  // and holds this
    QTest::addColumn<bool>("ok");
    const QStringList silentBehindEcho{"adapter-echo", "silence"}, echoing{"adapter-echo"}, none{};
    const QString echoOnly = QStringLiteral("设备未应答（仅收到适配器回显）");
    const QString unsure = QStringLiteral("无法确认：只收到一份与请求相同的帧，尚不知串口适配器是否回显");
    const struct {
        const char* name;
        const char* button;
        const char* confirmed;
        const char* unconfirmed;
        const char* step;  // the coil's step in the outcome
    } writes[] = {
        {"手动记录", "Command1", "手动记录：写入已确认", "手动记录：写入未确认：", ""},
        {"清条数", "cmdClearRecCount", "清条数：2 次写入均已确认", "清条数：2 次写入中 0 次已确认；", "清除记录（线圈 3）："},
    };
    for (const auto& w : writes) {
        const QString yes = QString::fromUtf8(w.confirmed), no = QString::fromUtf8(w.unconfirmed),
                      step = QString::fromUtf8(w.step);
        auto row = [&](const char* what, bool fast, const QStringList& faults, bool readFirst, const QString& words,
                       const QString& reason, bool ok) {
            QTest::addRow("%s, %s", w.name, what) << QString::fromLatin1(w.button) << fast << faults << readFirst << words
                                                  << (reason.isEmpty() ? reason : step + reason) << ok;
        };
        row("快速通讯, echo, silent recorder", true, silentBehindEcho, false, no, echoOnly, false);
        row("fixed waits, echo, silent recorder, after a read", false, silentBehindEcho, true, no, echoOnly, false);
        row("fixed waits, echo, silent recorder, nothing read", false, silentBehindEcho, false, no, unsure, false);
        row("快速通讯, echo, recorder answers", true, echoing, false, yes, QString(), true);
        row("fixed waits, echo, recorder answers", false, echoing, false, yes, QString(), true);
        row("快速通讯, no echo", true, none, false, yes, QString(), true);
        row("fixed waits, no echo, after a read", false, none, true, yes, QString(), true);
    }
}

void TestDownloadSim::echoIsNotAConfirmation() {
    QFETCH(QString, button);
    QFETCH(bool, fast);
    QFETCH(QStringList, faults);
    QFETCH(bool, readFirst);
    QFETCH(QString, words);
    QFETCH(QString, reason);
    QFETCH(bool, ok);
    QVERIFY(open(5));
    for (const QString& f : faults) rec_->addFault(*sim::ParseFaultRule(f.toStdString()));
    if (fast) w_->w->link().setFastMode({true, std::chrono::milliseconds(100), 1});
    if (readFirst) w_->click(QStringLiteral("cmdPoint"));
    w_->click(button);
    auto* line = w_->ctl<QLabel>(QStringLiteral("lblOutcome"));
    const QString outcome = line->text().mid(10);
    QVERIFY2(outcome.startsWith(words), qPrintable(outcome));
    QVERIFY2(outcome.contains(reason), qPrintable(outcome));
    QCOMPARE(line->palette().color(QPalette::WindowText), ok ? QColor(0, 110, 0) : QColor(200, 0, 0));
    // The recorder's record count says the same: a record taken, or cleared.
    const int count = !ok ? 5 : button == QLatin1String("Command1") ? 6 : 0;
    QCOMPARE(int(rec_->holding(38)), count);
}

#include "tst_downloadsim.moc"
