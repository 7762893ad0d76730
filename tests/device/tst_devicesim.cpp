// The frames "记录时间间隔", "设备时钟" and "温度校准" against the simulated
// recorder over a pseudo-terminal: what goes on the wire, what the recorder
// keeps, and what reads back.
#include "crc16.h"
#include "hextext.h"
#include "operatorinput.h"
#include "recorder.h"
#include "trafficlog.h"
#include "testsupport.h"

#include <QLabel>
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

    // Each fault of the recorder, for one read and one write: what the
    // outcome line says, and whether the boxes took the reply.
    void faultOutcome_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("words");  // the start of the outcome after the operation's name
        QTest::addColumn<bool>("used");      // the clock boxes were filled
        const struct {
            const char* fault;
            const char* read;
            const char* write;
            bool used;
        } rows[] = {
            {"silence", "无应答", "写入未确认：无应答", false},
            {"short:keep=3", "应答不完整（收到 3 字节，应为 13 字节）", "写入未确认：应答不完整（收到 3 字节，应为 8 字节）", false},
            {"badcrc", "CRC 错误", "写入未确认：CRC 错误", false},
            {"exception:code=2", "设备返回异常 02（非法数据地址）", "写入未确认：设备返回异常 02（非法数据地址）", false},
            // Later than the wait: nothing in time, and the next exchange's input reset drops it.
            {"late:late=400", "无应答", "写入未确认：无应答", false},
            {"noise:noise=5", "成功", "写入已确认", true},
            {"echo", "成功", "写入已确认", true},
        };
        for (const auto& r : rows) {
            QTest::addRow("读时钟, %s", r.fault) << QString::fromLatin1(r.fault) << QStringLiteral("cmdTimeRead")
                                               << QStringLiteral("读时钟：") + QString::fromUtf8(r.read) << r.used;
            QTest::addRow("写参数, %s", r.fault) << QString::fromLatin1(r.fault) << QStringLiteral("CmdWrite(0)")
                                               << QStringLiteral("写参数：") + QString::fromUtf8(r.write) << r.used;
        }
    }
    void faultOutcome() {
        QFETCH(QString, fault);
        QFETCH(QString, button);
        QFETCH(bool, used);
        QVERIFY(open());
        const auto rule = sim::ParseFaultRule(fault.toStdString());
        QVERIFY(rule);
        rec_->addFault(*rule);
        for (int i = 0; i < 7; ++i) w_->ctl<QLineEdit>(QStringLiteral("txtTime(%1)").arg(i))->setText(QStringLiteral("x"));
        w_->click(QStringLiteral("cmdReset(0)"));
        w_->click(button);
        const QString outcome = w_->ctl<QLabel>(QStringLiteral("lblOutcome"))->text().mid(10);
        QFETCH(QString, words);
        QVERIFY2(outcome.startsWith(words), qPrintable(outcome));
        if (button == QLatin1String("cmdTimeRead")) {
            QCOMPARE(shownClock().isValid(), used);
            if (!used) QCOMPARE(text(QStringLiteral("txtTime(0)")), QStringLiteral("x"));
        }
        QCOMPARE(w_->messenger.texts(), QStringList());
    }

    // The recorder started 12 s behind, or 40 s ahead, of the PC.
    void driftAgainstKnownOffset_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("words");  // the second's rounding may go either way
        QTest::newRow("12 s behind") << -12
                                     << QStringList{"设备时钟比电脑慢 11 秒", "设备时钟比电脑慢 12 秒", "设备时钟比电脑慢 13 秒"};
        QTest::newRow("40 s ahead") << 40 << QStringList{"设备时钟比电脑快 39 秒", "设备时钟比电脑快 40 秒", "设备时钟比电脑快 41 秒"};
    }
    void driftAgainstKnownOffset() {
        QFETCH(int, offset);
        QFETCH(QStringList, words);
        sim::Options o;
        o.clockOffsetS = offset;
        QVERIFY(open(o));
        w_->click(QStringLiteral("cmdTimeRead"));
        const QString outcome = w_->ctl<QLabel>(QStringLiteral("lblOutcome"))->text().mid(10);
        QVERIFY2(outcome.startsWith(QStringLiteral("读时钟：成功，")), qPrintable(outcome));
        QVERIFY2(words.contains(outcome.mid(7)), qPrintable(outcome));
    }

    // "同步时钟" on a recorder an hour ahead leaves it within a second of the
    // PC, as the recorder's own registers show.
    void syncWithinOneSecond() {
        sim::Options o;
        o.clockOffsetS = 3600;
        QVERIFY(open(o));
        w_->click(QStringLiteral("cmdTimeSync"));
        const QString outcome = w_->ctl<QLabel>(QStringLiteral("lblOutcome"))->text().mid(10);
        QVERIFY2(outcome.startsWith(QStringLiteral("同步时钟：已同步")), qPrintable(outcome));
        // Independently of the program's reading: the recorder's clock registers
        // against the PC's local wall time, right now.
        const QDateTime pc = QDateTime::currentDateTime();
        auto bcd = [](int b) { return (b >> 4) * 10 + (b & 0x0F); };
        const uint16_t r28 = rec_->holding(28), r29 = rec_->holding(29), r30 = rec_->holding(30), r31 = rec_->holding(31);
        const QDateTime recorder(QDate(2000 + bcd(r31 & 0xFF), bcd(r30 & 0xFF), bcd(r29 >> 8)),
                                 QTime(bcd(r29 & 0xFF), bcd(r28 >> 8), bcd(r28 & 0xFF)));
        const qint64 ms = pc.msecsTo(recorder);  // both local wall time
        qInfo("%s; recorder shows %lld ms from the PC", qPrintable(outcome), ms);
        // The recorder shows whole seconds: within a second means -2 s < shown - pc < 1 s.
        QVERIFY2(ms > -2000 && ms < 1000, qPrintable(QStringLiteral("%1 ms; %2").arg(ms).arg(outcome)));
    }

    // "写时钟" and "同步时钟" take seconds: the outcome line names each step
    // as it goes ("写时钟 3/5": the register writes, coil 8 and, for 同步时钟,
    // the read back), then says how it went, as before. The line is read as
    // each frame goes out or comes in.
    void stepsOnTheOutcomeLine_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("outcome");  // the final line starts so
        QStringList write, sync;
        for (int k = 1; k <= 5; ++k) write << QStringLiteral("写时钟 %1/5").arg(k);
        for (int k = 1; k <= 6; ++k) sync << QStringLiteral("同步时钟 %1/6").arg(k);
        QTest::newRow("写时钟") << QStringLiteral("cmdTimeWrite") << write << QStringLiteral("写时钟：5 次写入均已确认");
        QTest::newRow("同步时钟") << QStringLiteral("cmdTimeSync") << sync << QStringLiteral("同步时钟：已同步");
    }
    void stepsOnTheOutcomeLine() {
        QFETCH(QString, button);
        QFETCH(QStringList, steps);
        QFETCH(QString, outcome);
        QVERIFY(open());
        testsupport::KnowAdapter(w_->w->link().adapter());  // as after any read
        w_->click(QStringLiteral("cmdCurrent"));
        auto* line = w_->ctl<QLabel>(QStringLiteral("lblOutcome"));
        QStringList seen;
        const modbus::TrafficLog& log = w_->w->trafficLog();
        connect(&log, &QAbstractItemModel::rowsInserted, this, [&] {
            const QString shown = line->text().mid(10);
            if (seen.isEmpty() || seen.last() != shown) seen << shown;
        });
        w_->click(button);
        QCOMPARE(seen, steps);
        QVERIFY2(line->text().mid(10).startsWith(outcome), qPrintable(line->text()));
    }

    // A reply later than the wait is not taken; it is dropped before the
    // next request, and the traffic log shows it there.
    void lateReplyDroppedAndLogged() {
        QVERIFY(open());
        rec_->addFault(*sim::ParseFaultRule("late:fn=3:late=350:count=1"));
        for (int i = 0; i < 7; ++i) w_->ctl<QLineEdit>(QStringLiteral("txtTime(%1)").arg(i))->setText(QStringLiteral("x"));
        w_->click(QStringLiteral("cmdTimeRead"));
        QCOMPARE(w_->ctl<QLabel>(QStringLiteral("lblOutcome"))->text().mid(10), QStringLiteral("读时钟：无应答"));
        QCOMPARE(text(QStringLiteral("txtTime(0)")), QStringLiteral("x"));
        QTest::qWait(400);  // the late reply is in by now
        w_->click(QStringLiteral("cmdTimeRead"));
        QVERIFY(shownClock().isValid());
        const modbus::TrafficLog& log = w_->w->trafficLog();
        QStringList results;
        for (int r = 0; r < log.rowCount(); ++r) results << log.rowTexts(r).last();
        QCOMPARE(results, (QStringList{"无应答", "无应答", "迟到，已丢弃", "成功", "成功"}));
        QVERIFY2(log.rowTexts(2)[3].startsWith(QStringLiteral("迟到的应答：读保持寄存器 28–31 → 时钟 20")), qPrintable(log.rowTexts(2)[3]));
    }

    // An adapter's echo of a single write is the same bytes as the
    // recorder's reply. Behind an echoing adapter with a silent recorder no
    // write is ever confirmed, with the fixed waits or with 快速通讯; with a
    // recorder that answers, or without an echo, the writes are confirmed as
    // they always were. With the fixed waits nothing is sent to learn the
    // adapter: until a read has shown it, a lone copy confirms nothing (同步时钟
    // learns it from its read back).
    void echoIsNotAConfirmation_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("readFirst");  // 读时钟 before the write
        QTest::addColumn<QString>("words");   // the outcome after the operation's name starts with these
        QTest::addColumn<QString>("reason");  // and holds this
        QTest::addColumn<bool>("ok");
        const QStringList silentBehindEcho{"adapter-echo", "silence"}, echoing{"adapter-echo"}, none{};
        const QString echoOnly = QStringLiteral("设备未应答（仅收到适配器回显）");
        const QString unsure = QStringLiteral("无法确认：只收到一份与请求相同的帧，尚不知串口适配器是否回显");
        const struct {
            const char* name;
            const char* button;
            const char* op;
            const char* confirmed;
            const char* unconfirmed;
        } writes[] = {
            {"写时钟", "cmdTimeWrite", "写时钟：", "5 次写入均已确认", "5 次写入均未确认："},
            {"同步时钟", "cmdTimeSync", "同步时钟：", "已同步，剩余误差", "5 次写入均未确认："},
            {"写时间间隔", "cmdSetRecInt", "写时间间隔：", "写入已确认", "写入未确认："},
        };
        for (const auto& w : writes) {
            const QString op = QString::fromUtf8(w.op), yes = op + QString::fromUtf8(w.confirmed),
                          no = op + QString::fromUtf8(w.unconfirmed);
            const bool sync = QLatin1String(w.button) == QLatin1String("cmdTimeSync");
            auto row = [&](const char* what, bool fast, const QStringList& faults, bool readFirst, const QString& words,
                           const QString& reason, bool ok) {
                QTest::addRow("%s, %s", w.name, what) << QString::fromLatin1(w.button) << fast << faults << readFirst << words
                                                      << reason << ok;
            };
            row("快速通讯, echo, silent recorder", true, silentBehindEcho, false, no, echoOnly, false);
            row("fixed waits, echo, silent recorder, after a read", false, silentBehindEcho, true, no, echoOnly, false);
            row("fixed waits, echo, silent recorder, nothing read", false, silentBehindEcho, false, no,
                sync ? echoOnly : unsure, false);
            row("快速通讯, echo, recorder answers", true, echoing, false, yes, QString(), true);
            row("fixed waits, echo, recorder answers", false, echoing, false, yes, QString(), true);
            row("快速通讯, no echo", true, none, false, yes, QString(), true);
            row("fixed waits, no echo, after a read", false, none, true, yes, QString(), true);
        }
    }
    void echoIsNotAConfirmation() {
        QFETCH(QString, button);
        QFETCH(bool, fast);
        QFETCH(QStringList, faults);
        QFETCH(bool, readFirst);
        QFETCH(QString, words);
        QFETCH(QString, reason);
        QFETCH(bool, ok);
        sim::Options o;
        o.clockOffsetS = 3600;  // for 同步时钟 to move
        QVERIFY(open(o));
        for (const QString& f : faults) rec_->addFault(*sim::ParseFaultRule(f.toStdString()));
        if (fast) w_->w->link().setFastMode({true, std::chrono::milliseconds(100), 1});
        if (readFirst) w_->click(QStringLiteral("cmdTimeRead"));
        w_->click(QStringLiteral("cmdCurrent"));
        w_->ctl<QLineEdit>(QStringLiteral("txtRecInt"))->setText(QStringLiteral("300"));
        w_->click(button);
        auto* line = w_->ctl<QLabel>(QStringLiteral("lblOutcome"));
        const QString outcome = line->text().mid(10);
        QVERIFY2(outcome.startsWith(words), qPrintable(outcome));
        QVERIFY2(outcome.contains(reason), qPrintable(outcome));
        QCOMPARE(line->palette().color(QPalette::WindowText), ok ? QColor(0, 110, 0) : QColor(200, 0, 0));
        // The traffic log: no write taken as confirmed when none was, and the
        // copy that came named for what it was known to be then.
        const modbus::TrafficLog& log = w_->w->trafficLog();
        int confirmed = 0, echoesNamed = 0;
        for (int r = 0; r < log.rowCount(); ++r) {
            const QStringList row = log.rowTexts(r);
            if (row[modbus::TrafficLog::Direction] != QStringLiteral("接收")) continue;
            confirmed += row[modbus::TrafficLog::Meaning].endsWith(QStringLiteral("→ 已确认"));
            echoesNamed += row[modbus::TrafficLog::Result] == QStringLiteral("设备未应答（仅收到适配器回显）") ||
                           row[modbus::TrafficLog::Result].startsWith(QStringLiteral("无法确认"));
        }
        if (!ok) QCOMPARE(confirmed, 0);
        else QVERIFY(confirmed >= 1);
        QCOMPARE(echoesNamed > 0, !ok);
        // What the recorder holds says the same.
        QCOMPARE(rec_->holding(45), uint16_t(ok && button == QLatin1String("cmdSetRecInt") ? 300 : 60));
        QCOMPARE(rec_->coil(8), ok && button != QLatin1String("cmdSetRecInt"));
    }

private:
    bool open(const sim::Options& options = {}) {
        rec_ = std::make_unique<sim::Recorder>(options);  // station 1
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
