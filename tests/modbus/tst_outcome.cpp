// The words of the outcome line and of the traffic log, and the log's model:
// what each frame means, how several exchanges sum up, the rows of the log,
// its filter, its capacity and its saved forms. Frames are written out with
// CRCs computed by an independent implementation.
#include "framemeaning.h"
#include "outcome.h"
#include "trafficlog.h"
#include "testsupport_core.h"

#include <QTest>

using namespace modbus;
using testsupport::Hex;

namespace {

// Builds a verdict by hand, without any bytes or JudgeReply, because the summary tests look at
// verdicts alone. Fields not passed stay zero, and the start of the frame keeps its default.
ReplyVerdict Verdict(ReplyStatus s, int received = 0, int expected = 0, uint8_t code = 0) {
    ReplyVerdict v;
    v.status = s;
    v.received = received;
    v.expected = expected;
    v.exceptionCode = code;
    return v;
}
const ReplyVerdict kOk = Verdict(ReplyStatus::Answered);
const ReplyVerdict kNone = Verdict(ReplyStatus::NoReply);
// An exception reply is five bytes long: station, function with the top bit set, code and two CRC
// bytes. The eight is the length of a normal write reply. The expected words show the code 02 and
// neither count.
const ReplyVerdict kEx02 = Verdict(ReplyStatus::Exception, 5, 8, 2);
const ReplyVerdict kCrc = Verdict(ReplyStatus::BadCrc);

// Leaves the direction at its default, which logRows expects to read as "发送". It sets no verdict
// either: the result of a sent row comes from the reply appended after it.
FrameEvent Sent(const char* hex, const QTime& t) {
    FrameEvent e;
    e.time = QDateTime(QDate(2025, 3, 2), t);
    e.bytes = Hex(hex);
    return e;
}
// The request and the bytes must be filled in before JudgeReply reads them. With no bytes there is
// no round trip, so rtt is dropped and -1 stored, which the log shows as an empty cell.
FrameEvent Got(const char* request, const char* hex, const QTime& t, int rtt) {
    FrameEvent e;
    e.direction = FrameEvent::Direction::Received;
    e.time = QDateTime(QDate(2025, 3, 2), t);
    e.request = Hex(request);
    e.bytes = Hex(hex);
    e.verdict = JudgeReply(e.request, e.bytes);
    e.roundTripMs = e.bytes.isEmpty() ? -1 : rtt;
    return e;
}

// Station 1, function 03, start 0x001C = 28, four registers: hence "28–31" in the expected texts.
const char* kClockRead = "01 03 00 1C 00 04 85 CF";
// After the byte count 08 come minute and second 05 07, day and hour 02 09, a pair ending in the
// month 03, then the year 20 25. The digits are read as they stand in hex, so this is 2025-03-02
// 09:05:07. With three bytes ahead of the data and two of CRC it makes 13 bytes.
const char* kClockReply = "01 03 08 05 07 02 09 03 03 20 25 D6 94";

}  // namespace

// Most tests here are pairs: Qt Test runs a function once per row of its "_data" partner, and
// QTEST compares a result with the column it names. The texts are compared character for
// character, so changing the wording, a dash or a full-width mark in the code under test means
// changing the rows here too.
class TstOutcome : public QObject {
    Q_OBJECT
private slots:
    // The words in brackets depend on which registers are addressed, and the numbers are the
    // request's own hex fields turned into decimal.
    void requestMeaning_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("clock") << Hex(kClockRead) << u"读保持寄存器 28–31（时钟）"_qs;
        // 0x002D = 45. A single register is written as one number, without a range.
        QTest::newRow("interval") << Hex("01 03 00 2D 00 01 14 03") << u"读保持寄存器 45（记录间隔）"_qs;
        QTest::newRow("pointer") << Hex("01 03 00 27 00 02 74 00") << u"读保持寄存器 39–40（记录指针）"_qs;
        // 0x0031 = 49 and seven registers, so the last one is 49 + 7 - 1 = 55.
        QTest::newRow("parameters") << Hex("01 03 00 31 00 07 55 C7") << u"读保持寄存器 49–55（通道 1 参数）"_qs;
        QTest::newRow("voltage") << Hex("01 03 00 08 00 01 05 C8") << u"读保持寄存器 8（通道 1 电压）"_qs;
        QTest::newRow("live values") << Hex("01 03 00 00 00 02 C4 0B") << u"读保持寄存器 0–1（实时值）"_qs;
        // Function 04 is worded differently: the start stays in hex and the quantity 0x0064 is
        // given as ×100, not as a range.
        QTest::newRow("record memory") << Hex("01 04 00 C8 00 64 70 1F") << u"读记录存储 0x00C8 ×100"_qs;
        // The address is decimal (0x25 = 37) but the value stays hex, so that the year can be read
        // straight from its digits.
        QTest::newRow("clock year") << Hex("01 06 00 25 20 25 40 1A") << u"写寄存器 37 = 0x2025（时钟：世纪、年）"_qs;
        // FF 00 is the Modbus value for switching a coil on.
        QTest::newRow("coil 8") << Hex("01 05 00 08 FF 00 0D F8") << u"写线圈 8 = 开（设置时钟）"_qs;
        QTest::newRow("parameter block")
            << Hex("01 10 00 31 00 07 0E 27 10 00 00 00 00 13 88 00 00 13 88 00 06 0F 96") << u"写寄存器 49–55 ×7（通道 1 参数）"_qs;
        // The function code is printed in hex: 41 here is 0x41, not decimal 41.
        QTest::newRow("unknown function") << Hex("01 41 00 00 00 01 FC 05") << u"功能码 41"_qs;
        // Three bytes end in the middle of the address, so a fixed phrase takes the place of a
        // partial reading.
        QTest::newRow("cut") << Hex("01 03 00") << u"不完整的请求"_qs;
    }
    void requestMeaning() {
        QFETCH(QByteArray, request);
        QTEST(RequestMeaning(request), "meaning");
    }

    // A good read replaces the bracketed topic with the values it brought. A failed one keeps the
    // topic and puts the verdict's words after the arrow, as the last rows show.
    void replyMeaning_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("clock") << Hex(kClockRead) << Hex(kClockReply) << u"读保持寄存器 28–31 → 时钟 2025-03-02 09:05:07"_qs;
        // The request's copy fills bytes 0–7, so the values have to be taken from byte 8 on. The
        // words must come out the same as without the copy.
        QTest::newRow("clock past an echo") << Hex(kClockRead) << Hex(kClockRead) + Hex(kClockReply)
                                            << u"读保持寄存器 28–31 → 时钟 2025-03-02 09:05:07"_qs;
        QTest::newRow("interval") << Hex("01 03 00 2D 00 01 14 03") << Hex("01 03 02 00 3C B8 55") << u"读保持寄存器 45 → 60 秒"_qs;
        QTest::newRow("count") << Hex("01 03 00 26 00 01 65 C1") << Hex("01 03 02 00 64 B9 AF") << u"读保持寄存器 38 → 条数 100"_qs;
        // Two registers come back, 0x03E8 = 1000 and 0x0007. The text gives the first one and
        // leaves out the second.
        QTest::newRow("pointer") << Hex("01 03 00 27 00 02 74 00") << Hex("01 03 04 03 E8 00 07 3B 81")
                                 << u"读保持寄存器 39–40 → 指针 1000"_qs;
        // Seven big-endian words, listed in decimal in register order: 0x2D64 = 11620, 0x0160 =
        // 352, 0x0930 = 2352. The commas between them matter later, in savedForms.
        QTest::newRow("parameters") << Hex("01 03 00 31 00 07 55 C7")
                                    << Hex("01 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D 44 A5")
                                    << u"读保持寄存器 49–55 → 11620, 0, 352, 2352, 100, 119, 13"_qs;
        // The reply to a single write repeats the request and brings no new value, so the
        // request's words stay whole and "已确认" follows.
        QTest::newRow("write confirmed") << Hex("01 06 00 25 20 25 40 1A") << Hex("01 06 00 25 20 25 40 1A")
                                         << u"写寄存器 37 = 0x2025（时钟：世纪、年） → 已确认"_qs;
        QTest::newRow("block write exception") << Hex("01 10 00 31 00 07 0E 27 10 00 00 00 00 13 88 00 00 13 88 00 06 0F 96")
                                               << Hex("01 90 02 CD C1")
                                               << u"写寄存器 49–55 ×7（通道 1 参数） → 设备返回异常 02（非法数据地址）"_qs;
        QTest::newRow("nothing") << Hex(kClockRead) << QByteArray() << u"读保持寄存器 28–31（时钟） → 无应答"_qs;
        // The expected length comes from the request: 3 + 2 × 4 + 2 = 13 bytes for four registers.
        QTest::newRow("cut") << Hex(kClockRead) << Hex("01 03 08") << u"读保持寄存器 28–31（时钟） → 应答不完整（收到 3 字节，应为 13 字节）"_qs;
        // 0xC8 = 200 data bytes for 100 registers. The block is built here instead of written out,
        // so its CRC comes from WithCrc. Its contents are not listed, just their size.
        QTest::newRow("record block") << Hex("01 04 00 C8 00 64 70 1F") << testsupport::WithCrc(Hex("01 04 C8") + QByteArray(200, '\xFF'))
                                      << u"读记录存储 0x00C8 ×100 → 200 字节"_qs;
    }
    void replyMeaning() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QTEST(ReplyMeaning(request, reply, JudgeReply(request, reply)), "meaning");
    }

    void writes_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("ok");
        // The steps of setting the clock, in order. Their names appear in the words only where a
        // step fails in its own way.
        const QList<Step> five{{u"年"_qs, kOk}, {u"星期、月"_qs, kOk}, {u"日、时"_qs, kOk}, {u"分、秒"_qs, kOk}, {u"线圈"_qs, kOk}};
        QTest::newRow("all confirmed") << five << u"5 次写入均已确认"_qs << true;
        QList<Step> allEx;
        // When all steps fail alike, the reason is given once and no step is named.
        for (const Step& s : five) allEx << Step{s.name, kEx02};
        QTest::newRow("exception in every step") << allEx << u"5 次写入均未确认：设备返回异常 02（非法数据地址）"_qs << false;
        QList<Step> one = five;
        // Spoils one step of a copy: 5 - 1 = 4 confirmed, and the failed step is named with its
        // reason.
        one[0].verdict = kNone;
        QTest::newRow("year not answered") << one << u"5 次写入中 4 次已确认；年：无应答"_qs << false;
        QTest::newRow("single, exception") << QList<Step>{{u"参数"_qs, kEx02}} << u"写入未确认：设备返回异常 02（非法数据地址）"_qs
                                           << false;
        QTest::newRow("single, confirmed") << QList<Step>{{u"参数"_qs, kOk}} << u"写入已确认"_qs << true;
        // A step without a verdict was not sent. It counts as unconfirmed, so AllAnswered must be
        // false for it as well.
        QTest::newRow("single, not sent") << QList<Step>{{u"参数"_qs, std::nullopt}} << u"写入未确认：未发送"_qs << false;
    }
    void writes() {
        QFETCH(QList<Step>, steps);
        QTEST(WritesSummary(steps), "words");
        QTEST(AllAnswered(steps), "ok");
    }

    // Reads are summed up without counts: one word if all went well, one reason if all failed
    // alike, otherwise each faulty read by name, separated by "；".
    void reads_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("words");
        QTest::newRow("both answered") << QList<Step>{{u"条数"_qs, kOk}, {u"指针"_qs, kOk}} << u"成功"_qs;
        QTest::newRow("both silent") << QList<Step>{{u"条数"_qs, kNone}, {u"指针"_qs, kNone}} << u"无应答"_qs;
        QTest::newRow("pointer bad") << QList<Step>{{u"条数"_qs, kOk}, {u"指针"_qs, kCrc}} << u"指针：CRC 错误"_qs;
        QTest::newRow("both bad, differently") << QList<Step>{{u"条数"_qs, kNone}, {u"指针"_qs, kCrc}}
                                               << u"条数：无应答；指针：CRC 错误"_qs;
    }
    void reads() {
        QFETCH(QList<Step>, steps);
        QTEST(ReadsSummary(steps), "words");
    }

    // The list holds just the faulty blocks, so the number read has to be passed separately. The
    // third number limits how many of them are spelled out.
    void blocks_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<Step>>("faulty");
        QTest::addColumn<int>("named");
        QTest::addColumn<QString>("words");
        QTest::newRow("all good") << 21 << QList<Step>{} << 10 << u"21 块均完好"_qs;
        // Blocks are counted from 1 and lie 200 apart, so block 4 is at 3 × 200 = 600 and block 12
        // at 11 × 200 = 2200. A full block reply is 205 bytes, 200 of data and five around them.
        const QList<Step> three{{u"第 4 块（地址 600）"_qs, kCrc},
                                {u"第 9 块（地址 1600）"_qs, kNone},
                                {u"第 12 块（地址 2200）"_qs, Verdict(ReplyStatus::Short, 100, 205)}};
        QTest::newRow("three named") << 21 << three << 10
                                     << u"读取 21 块，3 块有问题：第 4 块（地址 600）CRC 错误；第 9 块（地址 1600）无应答；"
                                        "第 12 块（地址 2200）应答不完整（收到 100 字节，应为 205 字节）"_qs;
        // With a limit of one, the first faulty block is named and the other 3 - 1 = 2 are merely
        // counted.
        QTest::newRow("more than named") << 21 << three << 1
                                         << u"读取 21 块，3 块有问题：第 4 块（地址 600）CRC 错误；另有 2 块"_qs;
    }
    void blocks() {
        QFETCH(int, total);
        QFETCH(QList<Step>, faulty);
        QFETCH(int, named);
        QTEST(BlocksSummary(total, faulty, u"块"_qs, named), "words");
    }

    // The date is passed in but does not appear: the line starts with the time alone, zero-padded,
    // and two spaces.
    void outcomeLine() {
        QCOMPARE(OutcomeLineText(QDateTime(QDate(2025, 3, 2), QTime(9, 5, 7)), u"读时钟"_qs, u"成功"_qs),
                 u"09:05:07  读时钟：成功"_qs);
    }

    // --- the log ----------------------------------------------------------------
    void logRows() {
        TrafficLog log;
        log.append(Sent(kClockRead, QTime(9, 5, 7, 3)));
        // No reply has been logged yet. Appending one must go back and fill in the result of this
        // earlier row, which the comparison of row 0 below checks.
        QCOMPARE(log.rowTexts(0).last(), u"等待应答"_qs);
        log.append(Got(kClockRead, kClockReply, QTime(9, 5, 7, 204), 19));
        QCOMPARE(log.rowCount(), 2);
        // The seven columns are time, direction, bytes, meaning, CRC, round trip and result. A
        // sent row has no round trip of its own, so that cell is empty.
        QCOMPARE(log.rowTexts(0), (QStringList{u"2025-03-02 09:05:07.003"_qs, u"发送"_qs, u"01 03 00 1C 00 04 85 CF"_qs,
                                               u"读保持寄存器 28–31（时钟）"_qs, u"正确"_qs, QString(), u"成功"_qs}));
        QCOMPARE(log.rowTexts(1), (QStringList{u"2025-03-02 09:05:07.204"_qs, u"接收"_qs, u"01 03 08 05 07 02 09 03 03 20 25 D6 94"_qs,
                                               u"读保持寄存器 28–31 → 时钟 2025-03-02 09:05:07"_qs, u"正确"_qs, u"19"_qs, u"成功"_qs}));
        // A bad CRC and a reply that never came.
        log.append(Sent(kClockRead, QTime(9, 6, 0)));
        // The good reply with its last byte changed from 94 to 95, so the length is right and the
        // CRC is wrong.
        log.append(Got(kClockRead, "01 03 08 05 07 02 09 03 03 20 25 D6 95", QTime(9, 6, 0, 200), 20));
        // From column 4 on: CRC, round trip, result. A damaged reply still has a measured round
        // trip.
        QCOMPARE(log.rowTexts(3).mid(4), (QStringList{u"错误"_qs, u"20"_qs, u"CRC 错误"_qs}));
        QCOMPARE(log.rowTexts(2).last(), u"CRC 错误"_qs);
        log.append(Sent(kClockRead, QTime(9, 7, 0)));
        log.append(Got(kClockRead, "", QTime(9, 7, 0, 200), 0));
        // Without bytes there is no CRC to judge, so that cell is empty, not "错误". The 0 passed as
        // round trip does not show either.
        QCOMPARE(log.rowTexts(5).mid(2), (QStringList{QString(), u"读保持寄存器 28–31（时钟） → 无应答"_qs, QString(), QString(), u"无应答"_qs}));
    }

    // A request of the verified exchange says how long it waited for its
    // reply; one of the fixed waits says nothing of it.
    void logTimeouts_data() {
        QTest::addColumn<int>("ms");  // -1: no timeout (the fixed waits)
        QTest::addColumn<bool>("learned");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("learned") << 38 << true << u"读保持寄存器 28–31（时钟）；超时 38 ms（已学习）"_qs;
        QTest::newRow("the ceiling") << 1000 << false << u"读保持寄存器 28–31（时钟）；超时 1000 ms"_qs;
        QTest::newRow("fixed waits") << -1 << false << u"读保持寄存器 28–31（时钟）"_qs;
    }
    void logTimeouts() {
        QFETCH(int, ms);
        QFETCH(bool, learned);
        QFETCH(QString, meaning);
        TrafficLog log;
        FrameEvent e = Sent(kClockRead, QTime(9, 5, 7, 3));
        // For -1 the timeout stays unset, which is different from a timeout of zero: nothing about
        // waiting is then added to the meaning.
        if (ms >= 0) e.timeout = TimeoutChoice{std::chrono::milliseconds(ms), learned};
        log.append(e);
        log.append(Got(kClockRead, kClockReply, QTime(9, 5, 7, 204), 19));
        QCOMPARE(log.rowTexts(0).value(TrafficLog::Meaning), meaning);
        // The timeout belongs to the request's row; the reply's meaning must stay as it is without
        // one.
        QCOMPARE(log.rowTexts(1).value(TrafficLog::Meaning), u"读保持寄存器 28–31 → 时钟 2025-03-02 09:05:07"_qs);
    }

    // Five rows, at seconds 0 to 4, go into a log for three, so 0 and 1 drop out and row 0 becomes
    // second 2.
    void logKeepsTheNewest() {
        TrafficLog log(3);
        for (int i = 0; i < 5; ++i) log.append(Sent(kClockRead, QTime(9, 0, i)));
        QCOMPARE(log.rowCount(), 3);
        QCOMPARE(log.rowTexts(0).first(), u"2025-03-02 09:00:02.000"_qs);
        QCOMPARE(log.rowTexts(2).first(), u"2025-03-02 09:00:04.000"_qs);
        // The reply still finds its request after the oldest rows went.
        log.append(Got(kClockRead, kClockReply, QTime(9, 0, 5), 18));
        // The reply pushes out second 2 as well, so its request, second 4, now stands in row 1. A
        // row number remembered at sending would point to the wrong row by now.
        QCOMPARE(log.rowTexts(1).last(), u"成功"_qs);
        QCOMPARE(TrafficLog::kDefaultCapacity, 100000);
    }

    // Seconds come in pairs because a request and its reply pass or fail the filter together, by
    // the result they share. "Failed" covers both the CRC error and the missing reply.
    void filter_data() {
        QTest::addColumn<int>("show");
        QTest::addColumn<QStringList>("times");  // seconds of the rows shown
        QTest::newRow("all") << int(TrafficLogFilter::Show::All) << QStringList{"00", "00", "01", "01", "02", "02"};
        QTest::newRow("ok") << int(TrafficLogFilter::Show::Ok) << QStringList{"00", "00"};
        QTest::newRow("failed") << int(TrafficLogFilter::Show::Failed) << QStringList{"01", "01", "02", "02"};
        QTest::newRow("no reply") << int(TrafficLogFilter::Show::NoReply) << QStringList{"02", "02"};
        QTest::newRow("crc") << int(TrafficLogFilter::Show::Crc) << QStringList{"01", "01"};
        QTest::newRow("exception") << int(TrafficLogFilter::Show::Exception) << QStringList{};
    }
    void filter() {
        QFETCH(int, show);
        // Three exchanges a second apart: one good, one with a bad CRC, one without a reply. The
        // replies come 200 ms after their requests, so both rows of an exchange show the same
        // second.
        TrafficLog log;
        log.append(Sent(kClockRead, QTime(9, 0, 0)));
        log.append(Got(kClockRead, kClockReply, QTime(9, 0, 0, 200), 18));
        log.append(Sent(kClockRead, QTime(9, 0, 1)));
        log.append(Got(kClockRead, "01 03 08 05 07 02 09 03 03 20 25 D6 95", QTime(9, 0, 1, 200), 18));
        log.append(Sent(kClockRead, QTime(9, 0, 2)));
        log.append(Got(kClockRead, "", QTime(9, 0, 2, 200), 0));
        TrafficLogFilter f;
        f.setSourceModel(&log);
        f.setShow(TrafficLogFilter::Show(show));
        QStringList times;
        // In "2025-03-02 09:00:01.000" the seconds are characters 17 and 18.
        for (int r = 0; r < f.rowCount(); ++r) times << f.index(r, TrafficLog::Time).data().toString().mid(17, 2);
        QTEST(times, "times");
    }

    void csvFields_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("line");  // as RFC 4180 writes them
        QTest::newRow("plain") << QStringList{"a", "b c", ""} << "a,b c,";
        QTest::newRow("comma") << QStringList{"11620, 0, 352", "x"} << "\"11620, 0, 352\",x";
        // Quotes inside a field are doubled and the field is wrapped in quotes, so a lone quote
        // becomes four.
        QTest::newRow("quotes") << QStringList{"say \"hi\"", "\""} << "\"say \"\"hi\"\"\",\"\"\"\"";
        // A lone CR or LF is enough to need quoting, not just the pair.
        QTest::newRow("line breaks") << QStringList{"two\r\nlines", "cr\r", "lf\n"} << "\"two\r\nlines\",\"cr\r\",\"lf\n\"";
        QTest::newRow("arrow and dash") << QStringList{u"读保持寄存器 28–31 → 时钟"_qs} << u"读保持寄存器 28–31 → 时钟"_qs;
    }
    void csvFields() {
        QFETCH(QStringList, fields);
        QFETCH(QString, line);
        QStringList quoted;
        for (const QString& f : fields) quoted << CsvField(f);
        QCOMPARE(quoted.join(QLatin1Char(',')), line);
        // Reading the line back must give the same fields, including the empty one at the end and
        // the line breaks inside quotes.
        QCOMPARE(ParseCsvLine(line), fields);
    }

    void savedForms() {
        TrafficLog log;
        const char* params = "01 03 00 31 00 07 55 C7";
        log.append(Sent(params, QTime(9, 5, 7, 3)));
        log.append(Got(params, "01 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D 44 A5", QTime(9, 5, 7, 204), 30));
        // Fields are parted by tabs and rows end in CRLF, the last one too. Nothing is quoted
        // here, even with commas in the meaning.
        QCOMPARE(LogAsText(log),
                 u"时间\t方向\t数据\t含义\tCRC\t往返(ms)\t结果\r\n"
                 "2025-03-02 09:05:07.003\t发送\t01 03 00 31 00 07 55 C7\t读保持寄存器 49–55（通道 1 参数）\t正确\t\t成功\r\n"
                 "2025-03-02 09:05:07.204\t接收\t01 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D 44 A5\t"
                 "读保持寄存器 49–55 → 11620, 0, 352, 2352, 100, 119, 13\t正确\t30\t成功\r\n"_qs);
        // The values of a parameter read hold commas: that field is quoted.
        QCOMPARE(LogAsCsv(log),
                 u"时间,方向,数据,含义,CRC,往返(ms),结果\r\n"
                 "2025-03-02 09:05:07.003,发送,01 03 00 31 00 07 55 C7,读保持寄存器 49–55（通道 1 参数）,正确,,成功\r\n"
                 "2025-03-02 09:05:07.204,接收,01 03 0E 2D 64 00 00 01 60 09 30 00 64 00 77 00 0D 44 A5,"
                 "\"读保持寄存器 49–55 → 11620, 0, 352, 2352, 100, 119, 13\",正确,30,成功\r\n"_qs);
    }
};

// The moc include must stay below: the class with Q_OBJECT is defined in this source, not in a
// header.
QTEST_MAIN(TstOutcome)
#include "tst_outcome.moc"
