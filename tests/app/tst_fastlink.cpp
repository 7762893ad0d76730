// "快速通讯" in the window: the setting in "软件设置" and link.set, and the
// operations with it switched on (a scripted fake port and the simulated
// recorder).
#include "recorder.h"
#include "trafficlog.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using testsupport::Hex;
using testsupport::Text;
using testsupport::Window;

namespace {

QString Status(const Window& w) { return w.w->statusBar()->currentMessage(); }

void SetLink(Window& w, bool fast, const QString& timeout, const QString& retries) {
    w.ctl<QCheckBox>(QStringLiteral("chkFastLink"))->setChecked(fast);
    w.ctl<QLineEdit>(QStringLiteral("txtLinkTimeout"))->setText(timeout);
    w.ctl<QLineEdit>(QStringLiteral("txtLinkRetries"))->setText(retries);
}

// A window on the fake port with fast mode on: 50 ms, two retries.
void FastOn(Window& w) {
    SetLink(w, true, QStringLiteral("50"), QStringLiteral("2"));
    w.click(QStringLiteral("cmdSaveSet"));
    w.messenger.messages.clear();
}

QString Spaced(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

}  // namespace

class TstFastLink : public QObject {
    Q_OBJECT
private slots:
    void startUp_data() {
        QTest::addColumn<QString>("linkSet");  // empty: no file
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("retries");
        QTest::addColumn<bool>("note");  // the status bar says the file was not usable
        QTest::newRow("no link.set: defaults") << "" << false << "1000" << "2" << false;
        QTest::newRow("saved settings") << "1,300,4" << true << "300" << "4" << false;
        QTest::newRow("damaged file: defaults") << "1;300" << false << "1000" << "2" << true;
        QTest::newRow("out of range: defaults") << "1,20,1" << false << "1000" << "2" << true;
    }
    void startUp() {
        QFETCH(QString, linkSet);
        QFETCH(bool, fast);
        QFETCH(QString, timeout);
        QFETCH(QString, retries);
        QFETCH(bool, note);
        Window w;  // ModSet.set of three fields, as earlier versions wrote it
        if (!linkSet.isEmpty()) testsupport::WriteFile(w.dir.path(), QStringLiteral("link.set"), linkSet);
        QVERIFY(w.load());
        QVERIFY(w.messenger.messages.isEmpty());
        QCOMPARE(w.ctl<QCheckBox>(QStringLiteral("chkFastLink"))->isChecked(), fast);
        QCOMPARE(Text(w, QStringLiteral("txtLinkTimeout")), timeout);
        QCOMPARE(Text(w, QStringLiteral("txtLinkRetries")), retries);
        QCOMPARE(w.w->link().fastMode().on, fast);
        QCOMPARE(int(w.w->link().fastMode().timeout.count()), timeout.toInt());
        QCOMPARE(w.w->link().fastMode().retries, retries.toInt());
        QCOMPARE(Status(w).contains(QStringLiteral("link.set")), note);
        QCOMPARE(Text(w, QStringLiteral("txtStationID")), QStringLiteral("1"));
    }

    void savedBesideModSet() {
        Window w;
        QVERIFY(w.load());
        SetLink(w, true, QStringLiteral("300"), QStringLiteral("1"));
        w.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(w.messenger.texts(), QStringList{QStringLiteral("设备初始设置保存成功")});
        QCOMPARE(testsupport::ReadFile(w.dir.path(), QStringLiteral("link.set")), QByteArray("1,300,1\r\n"));
        QCOMPARE(testsupport::ReadFile(w.dir.path(), QStringLiteral("ModSet.set")), QByteArray("3,2,1\r\n"));
        QVERIFY(w.w->link().fastMode().on);
        QCOMPARE(w.w->link().fastMode().timeout, 300ms);
        QCOMPARE(w.w->link().fastMode().retries, 1);

        // Switched off again: the fixed waits, and the file says so.
        SetLink(w, false, QStringLiteral("300"), QStringLiteral("1"));
        w.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(testsupport::ReadFile(w.dir.path(), QStringLiteral("link.set")), QByteArray("0,300,1\r\n"));
        QVERIFY(!w.w->link().fastMode().on);
    }

    // The defaults are saved and reported whatever the link boxes hold;
    // the link step follows on its own, with 快速通讯 on or off: a value it
    // cannot use writes no link.set, leaves the link as it was and is named
    // on the outcome line, after the message.
    void badLinkValuesSaveTheDefaults_data() {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("retries");
        QTest::addColumn<QString>("word");
        QTest::newRow("off, letters in the timeout") << false << "abc" << "2" << "应答超时";
        QTest::newRow("off, retries too many") << false << "1000" << "9" << "重试次数";
        QTest::newRow("on, timeout too short") << true << "49" << "2" << "应答超时";
        QTest::newRow("on, timeout empty") << true << "" << "2" << "应答超时";
    }
    void badLinkValuesSaveTheDefaults() {
        QFETCH(bool, fast);
        QFETCH(QString, timeout);
        QFETCH(QString, retries);
        QFETCH(QString, word);
        Window w;
        QVERIFY(w.load());
        w.ctl<QLineEdit>(QStringLiteral("txtSensor1type"))->setText(QStringLiteral("5"));
        SetLink(w, fast, timeout, retries);
        QString outcomeDuringMessage;
        w.messenger.onShow = [&](const testsupport::Message&) { outcomeDuringMessage = Text(w, QStringLiteral("lblOutcome")); };
        w.click(QStringLiteral("cmdSaveSet"));
        QCOMPARE(w.messenger.texts(), QStringList{QStringLiteral("设备初始设置保存成功")});
        QCOMPARE(testsupport::ReadFile(w.dir.path(), QStringLiteral("ModSet.set")), QByteArray("5,2,1\r\n"));
        QCOMPARE(Text(w, QStringLiteral("lblValue(0)")), QStringLiteral("电 压 值"));
        QVERIFY(testsupport::ReadFile(w.dir.path(), QStringLiteral("link.set")).isEmpty());
        QVERIFY(!w.w->link().fastMode().on);
        QVERIFY2(!outcomeDuringMessage.contains(word), qPrintable(outcomeDuringMessage));
        const QString line = Text(w, QStringLiteral("lblOutcome"));
        QVERIFY2(line.contains(QStringLiteral("保存设置")) && line.contains(word), qPrintable(line));
    }

    // 读时钟 with fast mode on: a damaged reply is asked for again; when every
    // attempt fails the boxes keep their text, as with a missing reply.
    void clockRead_data() {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("second");  // txtTime(0) afterwards
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        const QByteArray good = Hex("01 03 08 59 45 31 23 05 12 20 26 BD 70");
        const QByteArray bad = Hex("01 03 08 59 45 31 23 05 12 20 26 BD 71");
        const QString shown = QStringLiteral(" 01 03 08 59 45 31 23 05 12 20 26 BD 70");
        QTest::newRow("answered") << QList<QByteArray>{good} << 1 << "45" << shown << "成功";
        QTest::newRow("bad CRC, then answered") << QList<QByteArray>{bad, good} << 2 << "45" << shown
                                                << "成功（重试 1 次）";
        QTest::newRow("cut short three times")
            << QList<QByteArray>{good.left(6), good.left(6), good.left(6)} << 3 << "old" << ""
            << "应答不完整（收到 6 字节，应为 13 字节）（共 3 次）";
        QTest::newRow("no reply") << QList<QByteArray>{} << 3 << "old" << "" << "无应答（共 3 次）";
        QTest::newRow("exception, not retried")
            << QList<QByteArray>{Hex("01 83 02 C0 F1")} << 1 << "old" << " 01 83 02 C0 F1"
            << "设备返回异常 02（非法数据地址）";
    }
    void clockRead() {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, requests);
        QFETCH(QString, second);
        QFETCH(QString, state);
        QFETCH(QString, status);
        Window w;
        QVERIFY(w.load());
        FastOn(w);
        w.ctl<QLineEdit>(QStringLiteral("txtTime(0)"))->setText(QStringLiteral("old"));
        w.fake->replies = replies;
        w.click(QStringLiteral("cmdTimeRead"));
        QCOMPARE(w.fake->written.size(), requests);
        for (const QByteArray& q : w.fake->written) QCOMPARE(Spaced(q), QStringLiteral("01 03 00 1C 00 04 85 CF"));
        QCOMPARE(Text(w, QStringLiteral("txtTime(0)")), second);
        if (second != QStringLiteral("old")) {
            QCOMPARE(Text(w, QStringLiteral("txtTime(1)")), QStringLiteral("59"));
            QCOMPARE(Text(w, QStringLiteral("txtTime(6)")), QStringLiteral("26"));
        }
        QCOMPARE(Text(w, QStringLiteral("txtCommand")), QStringLiteral("01 03 00 1C 00 04 85 CF "));
        QCOMPARE(Text(w, QStringLiteral("txtState")), state);
        QCOMPARE(Status(w), status);
        QVERIFY(w.messenger.messages.isEmpty());
    }

    // A write in fast mode: the echo is waited for and checked.
    void intervalWrite_data() {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("status");
        const QByteArray echo = Hex("01 06 00 2D 01 2C 19 8E");
        QTest::newRow("echoed") << QList<QByteArray>{echo} << 1 << "成功";
        QTest::newRow("lost once") << QList<QByteArray>{QByteArray(), echo} << 2 << "成功（重试 1 次）";
        QTest::newRow("exception") << QList<QByteArray>{Hex("01 86 02 C3 A1")} << 1 << "设备返回异常 02（非法数据地址）";
    }
    void intervalWrite() {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, requests);
        QFETCH(QString, status);
        Window w;
        QVERIFY(w.load());
        FastOn(w);
        testsupport::KnowAdapter(w.w->link().adapter());  // as after any read
        w.ctl<QLineEdit>(QStringLiteral("txtRecInt"))->setText(QStringLiteral("300"));
        w.fake->replies = replies;
        w.click(QStringLiteral("cmdSetRecInt"));
        QCOMPARE(w.fake->written.size(), requests);
        QCOMPARE(Spaced(w.fake->written.last()), QStringLiteral("01 06 00 2D 01 2C 19 8E"));
        QCOMPARE(Status(w), status);
    }

    // 读记录信息 asks twice; a retry of the second request is shown once,
    // after the first.
    void recordInformation() {
        Window w;
        QVERIFY(w.load());
        FastOn(w);
        w.fake->replies = {Hex("01 03 02 00 19 79 8E"), Hex("01 03 04 00 FA 00 00 DA 03"), Hex("01 03 04 00 FA 00 00 DA 02")};
        w.click(QStringLiteral("cmdPoint"));
        QCOMPARE(w.fake->written.size(), 3);
        QCOMPARE(Text(w, QStringLiteral("txtRecord")), QStringLiteral("25"));
        QCOMPARE(Text(w, QStringLiteral("txtRecPoint")), QStringLiteral("250"));
        QCOMPARE(Text(w, QStringLiteral("txtCommand")),
                 QStringLiteral("01 03 00 26 00 01 65 C1 01 03 00 27 00 02 74 00 "));
        QCOMPARE(Text(w, QStringLiteral("txtState")), QStringLiteral(" 01 03 04 00 FA 00 00 DA 02"));
        QCOMPARE(Status(w), QStringLiteral("成功（重试 1 次）"));
    }

    // The real-time read: the reply frame without the adapter's echo.
    void realtimeOnce() {
        Window w;
        QVERIFY(w.load());
        FastOn(w);
        const QByteArray request = Hex("01 03 00 00 00 02 C4 0B");
        w.fake->replies = {request + Hex("01 03 04 00 0A 00 14 DA 3E")};
        w.click(QStringLiteral("comDoOnce"));
        QCOMPARE(w.fake->written, QList<QByteArray>{request});
        QCOMPARE(Text(w, QStringLiteral("txtState")), QStringLiteral(" 01 03 04 00 0A 00 14 DA 3E"));
        QCOMPARE(testsupport::Lamp(w), QStringLiteral("imgConnected"));
        QCOMPARE(Status(w), QStringLiteral("成功"));
    }

    // Writes whose reply is lost: a register write may be repeated, but the
    // coil of 手动记录 takes a record each time, so it goes out once.
    void writesRetriedOrNot_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("status");
        const QString coil0 = QStringLiteral("01 05 00 00 FF 00 8C 3A");
        const QString pointer = QStringLiteral("01 10 00 27 00 02 04 00 00 00 00 B0 51");
        QTest::newRow("手动记录, no reply: sent once")
            << "Command1" << QList<QByteArray>{} << coil0 << 1 << "无应答";
        QTest::newRow("手动记录, bad CRC: sent once")
            << "Command1" << QList<QByteArray>{Hex("01 05 00 00 FF 00 8C 3B")} << coil0 << 1 << "CRC 错误";
        QTest::newRow("手动记录, answered") << "Command1" << QList<QByteArray>{Hex("01 05 00 00 FF 00 8C 3A")} << coil0
                                          << 1 << "成功";
        QTest::newRow("清指针, no reply: asked again")
            << "cmdWriteREC" << QList<QByteArray>{} << pointer << 3 << "无应答（共 3 次）";
        QTest::newRow("清指针, lost once") << "cmdWriteREC" << QList<QByteArray>{QByteArray(), Hex("01 10 00 27 00 02 F1 C3")}
                                          << pointer << 2 << "成功（重试 1 次）";
    }
    void writesRetriedOrNot() {
        QFETCH(QString, button);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QString, frame);
        QFETCH(int, requests);
        QFETCH(QString, status);
        Window w;
        QVERIFY(w.load());
        FastOn(w);
        testsupport::KnowAdapter(w.w->link().adapter());  // as after any read
        w.fake->replies = replies;
        w.click(button);
        QCOMPARE(w.fake->written.size(), requests);
        for (const QByteArray& q : w.fake->written) QCOMPARE(Spaced(q), frame);
        QCOMPARE(Status(w), status);
    }

    // 写时钟 in fast mode: the four register writes may be asked again, but
    // coil 8 sets the clock from them each time, so a lost reply to it is
    // not followed by a second coil.
    void clockCoilSentOnce() {
        Window w;
        QVERIFY(w.load());
        FastOn(w);
        testsupport::KnowAdapter(w.w->link().adapter());  // as after any read
        w.fake->onWrite = [&](const QByteArray& req) {
            if (req.size() > 1 && req[1] == char(0x06)) w.fake->arrive(req);  // registers echoed, the coil unanswered
        };
        w.click(QStringLiteral("cmdCurrent"));
        w.click(QStringLiteral("cmdTimeWrite"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.w->link().busy(), 10000);
        int coils = 0, registers = 0;
        for (const QByteArray& q : w.fake->written) {
            if (Spaced(q) == QStringLiteral("01 05 00 08 FF 00 0D F8")) ++coils;
            if (q.size() > 1 && q[1] == char(0x06)) ++registers;
        }
        QCOMPARE(registers, 4);
        QCOMPARE(coils, 1);
    }

    // The real-time loop in fast mode: every tick a verified read, a lost
    // reply asked for again within the tick; the interval stays the one typed.
    void realtimeLoop() {
        Window w;
        QVERIFY(w.load());
        FastOn(w);
        const QByteArray request = Hex("01 03 00 00 00 02 C4 0B");
        const QByteArray good = Hex("01 03 04 09 29 FF 9C 69 FE");
        w.fake->replies = {QByteArray(), good, good, good, good, good};
        w.ctl<QLineEdit>(QStringLiteral("txtTimerSet(0)"))->setText(QStringLiteral("300"));
        w.click(QStringLiteral("cmdOneM"));
        auto* timer2 = w.ctl<QTimer>(QStringLiteral("Timer2"));
        QVERIFY(timer2->isActive());
        QCOMPARE(timer2->interval(), 300);
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, QStringLiteral("lblCounter")), QStringLiteral("1"), 5000);
        QCOMPARE(Text(w, QStringLiteral("txtValue1(0)")), QStringLiteral("23.45"));
        QCOMPARE(Status(w), QStringLiteral("成功（重试 1 次）"));
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, QStringLiteral("lblCounter")), QStringLiteral("2"), 5000);
        QCOMPARE(Status(w), QStringLiteral("成功"));
        w.click(QStringLiteral("cmdStopOnce"));
        QVERIFY(!timer2->isActive());
        QCOMPARE(timer2->interval(), 300);
        QVERIFY(w.fake->written.size() >= 3);
        for (const QByteArray& q : w.fake->written) QCOMPARE(q, request);
        QCOMPARE(Text(w, QStringLiteral("txtState")), QStringLiteral(" 01 03 04 09 29 FF 9C 69 FE"));
    }

    // Against the simulated recorder: a lost reply is asked for again, and
    // the interval box gets the value.
    void simulatedRecorder() {
        sim::Recorder rec{sim::Options{}};
        std::string why;
        QVERIFY2(rec.start(&why), why.c_str());
        rec.addFault(*sim::ParseFaultRule("silence:count=1"));
        auto first = std::make_unique<Window>(QStringLiteral("4,9600"), QStringLiteral("3,2,1"), /*realPort=*/true);
        Window& w = *first;
        w.mapPort(4, QString::fromStdString(rec.devicePath()));
        testsupport::WriteFile(w.dir.path(), QStringLiteral("link.set"), QStringLiteral("1,200,2"));
        QVERIFY(w.load());
        w.ctl<QLineEdit>(QStringLiteral("txtRecInt"))->setText(QStringLiteral("1"));
        w.click(QStringLiteral("cmdReadInterv"));
        QCOMPARE(Text(w, QStringLiteral("txtRecInt")), QStringLiteral("60"));
        QCOMPARE(int(rec.requests().size()), 2);
        QCOMPARE(Status(w), QStringLiteral("成功（重试 1 次）"));
    }

    // The reply timeouts learned with 快速通讯 are kept per station in
    // learned.set beside link.set, which stays as it was; a window started
    // with that file waits the learned time from its first request. With
    // the fixed waits nothing is learned and no file appears.
    void learnedSetBesideLinkSet_data() {
        QTest::addColumn<bool>("fast");
        QTest::newRow("快速通讯 on") << true;
        QTest::newRow("快速通讯 off") << false;
    }
    void learnedSetBesideLinkSet() {
        QFETCH(bool, fast);
        sim::Options o;
        o.pace = true;  // a reply takes its wire time, as on a real line
        sim::Recorder rec{o};
        std::string why;
        QVERIFY2(rec.start(&why), why.c_str());
        const QString linkSet = fast ? QStringLiteral("1,200,2") : QStringLiteral("0,200,2");
        auto readInterval = [&](Window& w) {
            w.ctl<QLineEdit>(QStringLiteral("txtRecInt"))->setText(QStringLiteral("1"));
            w.click(QStringLiteral("cmdReadInterv"));
            QCOMPARE(Text(w, QStringLiteral("txtRecInt")), QStringLiteral("60"));
        };
        auto sentMeanings = [](Window& w) {
            QStringList out;
            const modbus::TrafficLog& log = w.w->trafficLog();
            for (int r = 0; r < log.rowCount(); ++r)
                if (log.frame(r).direction == modbus::FrameEvent::Direction::Sent) out << log.rowTexts(r).value(modbus::TrafficLog::Meaning);
            return out;
        };
        auto first = std::make_unique<Window>(QStringLiteral("4,9600"), QStringLiteral("3,2,1"), /*realPort=*/true);
        Window& w = *first;
        w.mapPort(4, QString::fromStdString(rec.devicePath()));
        testsupport::WriteFile(w.dir.path(), QStringLiteral("link.set"), linkSet);
        QVERIFY(w.load());
        readInterval(w);
        readInterval(w);
        const QString learnedPath = QDir(w.dir.path()).filePath(QStringLiteral("learned.set"));
        QFile link(QDir(w.dir.path()).filePath(QStringLiteral("link.set")));
        QVERIFY(link.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLatin1(link.readAll()), linkSet + QStringLiteral("\r\n"));
        if (!fast) {
            QVERIFY(!QFileInfo::exists(learnedPath));
            for (const QString& m : sentMeanings(w)) QVERIFY2(!m.contains(u"超时"), qPrintable(m));
            return;
        }
        // Nothing known: the first read waited the ceiling, the second what it taught.
        const QStringList sent = sentMeanings(w);
        QCOMPARE(sent.size(), 2);
        QVERIFY2(sent[0].endsWith(u"；超时 200 ms"), qPrintable(sent[0]));
        QVERIFY2(sent[1].endsWith(u" ms（已学习）"), qPrintable(sent[1]));
        auto learnedText = [&] {
            QFile learned(learnedPath);
            return learned.open(QIODevice::ReadOnly) ? learned.readAll() : QByteArray();
        };
        // Written after the first read (one sample: count 1, 1 sample); the
        // second read's is written later (at most every 30 s), at the latest
        // when the window closes.
        QByteArray kept = learnedText();
        QVERIFY2(kept.startsWith("1:v1 k3.0=") && kept.contains(",1,1 f3=") && kept.endsWith("\r\n"), kept.constData());
        w.w.reset();  // the window closes; its folder stays
        kept = learnedText();
        QVERIFY2(kept.startsWith("1:v1 k3.0=") && kept.contains(",1,2 f3="), kept.constData());
        first.reset();  // the port is free for the next window

        Window again(QStringLiteral("4,9600"), QStringLiteral("3,2,1"), /*realPort=*/true);
        again.mapPort(4, QString::fromStdString(rec.devicePath()));
        testsupport::WriteFile(again.dir.path(), QStringLiteral("link.set"), linkSet);
        testsupport::WriteFile(again.dir.path(), QStringLiteral("learned.set"), QString::fromLatin1(kept).trimmed());
        QVERIFY(again.load());
        readInterval(again);
        QVERIFY2(sentMeanings(again).value(0).endsWith(u" ms（已学习）"), qPrintable(sentMeanings(again).value(0)));
    }
};

QTEST_MAIN(TstFastLink)
#include "tst_fastlink.moc"
