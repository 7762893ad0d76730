// The downloads of the window with "快速通讯" on, against the simulated
// recorder over a pseudo-terminal: the page download with replies lost,
// damaged and retried, the one-key download, "停止", an unplugged adapter
// and the record-by-record run. (The plan, the records counted and the
// report of a shortfall are tested with the download itself, in
// tests/ops.)
#include "bigtextbox.h"
#include "recorder.h"
#include "recordspage.h"
#include "testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using testsupport::Bytes;
using testsupport::Hex;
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

QByteArray Line(const QString& dataText) { return "\"" + dataText.toLatin1() + "\"\r\n"; }

// Runs `f` every 10 ms while it lives.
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

class TestFastDownload : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void pageDownload_data();
    void pageDownload();
    void oneKeyDownload_data();
    void oneKeyDownload();
    void stop();
    void unplugged();
    void recordByRecord();

private:
    bool open(int records, int baud = 38400, bool pace = false);
    QString text(const QString& name) const;
    Frames requests() const;
    QByteArray file(const char* name) const { return testsupport::ReadFile(w_->dir.path(), QString::fromLatin1(name)); }
    // The outcome line below the command boxes.
    QString outcome() const { return text(QStringLiteral("lblOutcome")); }

    std::unique_ptr<sim::Recorder> rec_;
    std::unique_ptr<Window> w_;
};

void TestFastDownload::cleanup() {
    w_.reset();
    rec_.reset();
}

// --- against the simulated recorder -----------------------------------------

bool TestFastDownload::open(int records, int baud, bool pace) {
    sim::Options o{1, baud, 1, records, 3600};
    o.pace = pace;
    rec_ = std::make_unique<sim::Recorder>(o);
    std::string error;
    if (!rec_->start(&error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    w_ = std::make_unique<Window>(QStringLiteral("4,%1").arg(baud), QStringLiteral("3,2,1"), /*realPort=*/true);
    w_->mapPort(4, QString::fromStdString(rec_->devicePath()));
    // 快速通讯 on: 200 ms a reply, two retries.
    testsupport::WriteFile(w_->dir.path(), QStringLiteral("link.set"), QStringLiteral("1,200,2"));
    if (!w_->load() || !w_->messenger.messages.isEmpty() || !w_->w->link().fastMode().on) return false;
    auto* timer3 = w_->ctl<QTimer>(QStringLiteral("Timer3"));
    if (!QTest::qWaitFor([&] { return !timer3->isActive(); }, 1000)) return false;
    rec_->clearRequests();
    rec_->clearReplies();
    return true;
}

QString TestFastDownload::text(const QString& name) const {
    if (auto* e = w_->ctl<QLineEdit>(name)) return e->text();
    if (auto* l = w_->ctl<QLabel>(name)) return l->text();
    if (auto* b = w_->ctl<records::BigTextBox>(name)) return b->text();
    return QStringLiteral("<absent>");
}

Frames TestFastDownload::requests() const {
    Frames out;
    for (const auto& q : rec_->requests()) out << Bytes(q);
    return out;
}

// 25 records (pointer 250): block 0 of 100 registers and block 1 of 25. The
// faults hit the first requests for record memory, those of block 0.
void TestFastDownload::pageDownload_data() {
    QTest::addColumn<QString>("fault");  // km4706-sim's --fault form; empty: none
    QTest::addColumn<int>("sends");      // times block 0 went out before block 1
    QTest::addColumn<int>("again");      // times it went out in the second pass, after block 1
    QTest::addColumn<bool>("lost");      // block 0 stayed lost
    QTest::newRow("every block answered") << "" << 1 << 0 << false;
    QTest::newRow("lost once, asked again") << "silence:fn=4:count=1" << 2 << 0 << false;
    QTest::newRow("bad CRC twice, then good") << "badcrc:fn=4:count=2" << 3 << 0 << false;
    QTest::newRow("cut short once") << "short:fn=4:count=1:keep=120" << 2 << 0 << false;
    QTest::newRow("answered behind an echo") << "echo:fn=4:count=1" << 1 << 0 << false;
    QTest::newRow("lost through every retry, read in the second pass") << "silence:fn=4:addr=0:count=3" << 3 << 1 << false;
    QTest::newRow("lost through both passes") << "silence:fn=4:addr=0:count=6" << 3 << 3 << true;
    QTest::newRow("bad CRC through both passes") << "badcrc:fn=4:addr=0:count=6" << 3 << 3 << true;
}

void TestFastDownload::pageDownload() {
    QFETCH(QString, fault);
    QFETCH(int, sends);
    QFETCH(int, again);
    QFETCH(bool, lost);
    QVERIFY(open(25));
    w_->click(QStringLiteral("cmdPoint"));
    QCOMPARE(text(QStringLiteral("txtRecord")), QStringLiteral("25"));
    QCOMPARE(text(QStringLiteral("txtRecPoint")), QStringLiteral("250"));
    // The page count plays no part: the pointer says what is read.
    w_->ctl<QLineEdit>(QStringLiteral("txtRecPages"))->setText(QStringLiteral("9"));
    w_->ctl<records::BigTextBox>(QStringLiteral("txtReceive"))->setText(QStringLiteral("old data"));
    rec_->clearRequests();
    if (!fault.isEmpty()) rec_->addFault(*sim::ParseFaultRule(fault.toStdString()));

    w_->click(QStringLiteral("CmdReadByPage"));

    Frames expected;
    for (int i = 0; i < sends; ++i) expected << Hex("01 04 00 00 00 64 F1 E1");
    expected << Hex("01 04 00 C8 00 19 B0 3E");
    for (int i = 0; i < again; ++i) expected << Hex("01 04 00 00 00 64 F1 E1");
    QCOMPARE(requests(), expected);
    QVERIFY(w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden());
    const QString block0 = DataText(rec_->memory(0, 200)), block1 = DataText(rec_->memory(200, 50));
    QVERIFY(block0.startsWith(QStringLiteral(" 5B 5D ")));
    if (!lost) {
        // The same text as the fixed loop gives for these bytes.
        // The same text as the fixed loop gives for these bytes, in their
        // order also when block 0 came in the second pass (page.txt gets
        // its line then).
        QCOMPARE(text(QStringLiteral("txtReceive")), block0 + block1);
        QCOMPARE(file("page.txt"), again ? Line(QString()) + Line(block1) + Line(block0) : Line(block0) + Line(block1));
        QCOMPARE(w_->messenger.texts(), QStringList{});
        QVERIFY2(outcome().contains(QStringLiteral("按页读取所有记录：2 块均完好")), qPrintable(outcome()));
        const int retries = sends + again - 1;
        QVERIFY2(outcome().contains(QStringLiteral("（重试 %1 次）").arg(retries)) == (retries > 0), qPrintable(outcome()));
        return;
    }
    // What was read is kept; the count check names the lost block.
    QCOMPARE(text(QStringLiteral("txtReceive")), block1);
    QCOMPARE(file("page.txt"), Line(QString()) + Line(block1));
    QCOMPARE(w_->messenger.messages.size(), 1);
    const QString report = w_->messenger.messages[0].text;
    for (const QString& word : {QStringLiteral("读到 5 条记录"), QStringLiteral("少 20 条"), QStringLiteral("第 1 块（地址 0）")})
        QVERIFY2(report.contains(word), qPrintable(report));
    QVERIFY2(outcome().contains(QStringLiteral("按页读取所有记录：读取 2 块，1 块有问题：第 1 块（地址 0）")), qPrintable(outcome()));
}

// The record information, then the blocks its pointer covers, then the
// processing, also when a block stayed lost.
void TestFastDownload::oneKeyDownload_data() {
    QTest::addColumn<bool>("lose");  // block 0 lost through every retry
    QTest::newRow("every block answered") << false;
    QTest::newRow("block 0 lost") << true;
}

void TestFastDownload::oneKeyDownload() {
    QFETCH(bool, lose);
    QVERIFY(open(25));
    if (lose) rec_->addFault(*sim::ParseFaultRule("silence:fn=4:addr=0:count=6"));
    // The one-key download hands its records to the processing through the
    // record page's controller.
    QSignalSpy processing(w_->w->findChild<records::RecordsController*>(), &records::RecordsController::processingWanted);
    w_->click(QStringLiteral("cmdReadAllpage"));
    Frames expected{Hex("01 03 00 26 00 01 65 C1"), Hex("01 03 00 27 00 02 74 00")};
    for (int i = 0; i < (lose ? 3 : 1); ++i) expected << Hex("01 04 00 00 00 64 F1 E1");
    expected << Hex("01 04 00 C8 00 19 B0 3E");
    // The second pass: block 0 once more, with its retries.
    for (int i = 0; i < (lose ? 3 : 0); ++i) expected << Hex("01 04 00 00 00 64 F1 E1");
    QCOMPARE(requests(), expected);
    QCOMPARE(text(QStringLiteral("txtRecPages")), QStringLiteral("3"));
    QCOMPARE(text(QStringLiteral("txtReceive")), DataText(rec_->memory(lose ? 200 : 0, lose ? 50 : 250)));
    QCOMPARE(processing.count(), 1);
    if (!lose) {
        QCOMPARE(w_->messenger.texts(), QStringList{});
        return;
    }
    QCOMPARE(w_->messenger.messages.size(), 1);
    QVERIFY2(w_->messenger.messages[0].text.contains(QStringLiteral("第 1 块（地址 0）")), qPrintable(w_->messenger.messages[0].text));
}

// "停止" during a block: the block is completed and kept, the loop ends at
// the next turn, and no count check follows. A paced line at 9600 baud
// makes each block take about a quarter of a second.
void TestFastDownload::stop() {
    QVERIFY(open(100, 9600, /*pace=*/true));
    w_->ctl<QLineEdit>(QStringLiteral("txtRecord"))->setText(QStringLiteral("100"));
    w_->ctl<QLineEdit>(QStringLiteral("txtRecPoint"))->setText(QStringLiteral("1000"));
    int stoppedAt = -1;
    Watcher watch([&] {
        const QString shown = text(QStringLiteral("lblCountIC"));
        if (stoppedAt < 0 && shown != u"0" && !w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden()) {
            stoppedAt = shown.toInt();
            w_->click(QStringLiteral("cmdStopGet"));
        }
    });
    w_->click(QStringLiteral("CmdReadByPage"));
    QVERIFY(stoppedAt >= 1 && stoppedAt < 5);
    QCOMPARE(int(rec_->requests().size()), stoppedAt + 1);
    QCOMPARE(text(QStringLiteral("lblCountIC")), QString::number(stoppedAt + 1));
    QCOMPARE(text(QStringLiteral("txtReceive")), DataText(rec_->memory(0, 200 * (stoppedAt + 1))));
    QCOMPARE(file("page.txt").count('\n'), stoppedAt + 1);
    QCOMPARE(w_->messenger.texts(), QStringList{});
}

// An unplugged adapter ends the download with what was read kept: one
// message (the port's), no count check.
void TestFastDownload::unplugged() {
    QVERIFY(open(100, 9600, /*pace=*/true));
    w_->ctl<QLineEdit>(QStringLiteral("txtRecord"))->setText(QStringLiteral("100"));
    w_->ctl<QLineEdit>(QStringLiteral("txtRecPoint"))->setText(QStringLiteral("1000"));
    bool pulled = false;
    Watcher watch([&] {
        if (!pulled && text(QStringLiteral("lblCountIC")) == u"1") {
            rec_->addFault({sim::Fault::ClosePty, 4, 1});
            pulled = true;
        }
    });
    w_->click(QStringLiteral("CmdReadByPage"));
    QVERIFY(pulled);
    const int sent = int(rec_->requests().size());
    QVERIFY(sent >= 2 && sent <= 3);
    QCOMPARE(text(QStringLiteral("txtReceive")), DataText(rec_->memory(0, 200 * (sent - 1))));
    QCOMPARE(file("page.txt").count('\n'), sent - 1);
    QCOMPARE(w_->messenger.messages.size(), 1);
    QVERIFY2(w_->messenger.messages[0].text.contains(QStringLiteral("串口")), qPrintable(w_->messenger.messages[0].text));
    QCOMPARE(w_->w->link().lamp(), modbus::Lamp::Red);
    QVERIFY(w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden());
}

// The next record is read as soon as the previous one is complete; a lost
// reply is asked for again. The record after it goes out whole once the lost
// reply's time is up, or before that in two pieces of other lengths, which
// no late reply to the lost request can be taken for.
void TestFastDownload::recordByRecord() {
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
    rec_->addFault(*sim::ParseFaultRule("silence:fn=4:count=1"));

    w_->click(QStringLiteral("cmdRedall"));
    auto* timer3 = w_->ctl<QTimer>(QStringLiteral("Timer3"));
    QVERIFY(timer3->isActive());
    QCOMPARE(timer3->interval(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!timer3->isActive(), 5000);

    const Frames whole{Hex("01 04 00 00 00 05 30 09"), Hex("01 04 00 00 00 05 30 09"), Hex("01 04 00 0A 00 05 10 0B"),
                       Hex("01 04 00 14 00 05 70 0D")};
    const Frames pieces{Hex("01 04 00 00 00 05 30 09"), Hex("01 04 00 00 00 05 30 09"),
                        testsupport::WithCrc(Hex("01 04 00 0A 00 04")), testsupport::WithCrc(Hex("01 04 00 12 00 01")),
                        Hex("01 04 00 14 00 05 70 0D")};
    QStringList sent;
    for (const QByteArray& f : requests()) sent << QString::fromLatin1(f.toHex(' '));
    QVERIFY2(requests() == whole || requests() == pieces, qPrintable(sent.join(u" | ")));
    QCOMPARE(text(QStringLiteral("txtRecCount")), QStringLiteral("4"));
    QCOMPARE(text(QStringLiteral("txtReceive")), QStringLiteral("5B 5D 25 03 11 09 15 30 01 F4 5B 5D 25 03 11 09 16 30 09 C4"
                                                               " 5B 5D 25 03 11 09 17 30 00 07"));
    const QString l1 = QStringLiteral("25年03月11日09时15分30秒：05.00  \r\n");
    const QString l2 = QStringLiteral("25年03月11日09时16分30秒：25.00  \r\n");
    const QString l3 = QStringLiteral("25年03月11日09时17分30秒：00.07  \r\n");
    QCOMPARE(text(QStringLiteral("txtHaveDone")), l1 + l2 + l3);
    const QString q = QStringLiteral("\""), end = QStringLiteral("\"\r\n");
    QCOMPARE(QString::fromUtf8(file("data.txt")), q + l1 + end + q + l1 + l2 + end + q + l1 + l2 + l3 + end);
    QVERIFY(w_->ctl<QWidget>(QStringLiteral("PicCounter"))->isHidden());
}

QTEST_MAIN(TestFastDownload)
#include "tst_fastdownload.moc"
