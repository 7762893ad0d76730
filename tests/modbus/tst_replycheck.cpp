// Judging replies against their requests. Every frame below is written out
// with its CRC as computed by an independent implementation.
#include "adapterecho.h"
#include "replycheck.h"
#include "testsupport_core.h"

#include <QTest>

using namespace modbus;
using testsupport::Hex;

// Lets a QVariant carry the type, which is how addColumn and QFETCH pass a cell from the table to
// the test. The macro specialises a Qt template, so it must stay outside any namespace.
Q_DECLARE_METATYPE(modbus::ReplyStatus)
Q_DECLARE_METATYPE(modbus::AdapterEcho)

namespace {
// Clock read of station 1 and its reply.
const char* kClockRead = "01 03 00 1C 00 04 85 CF";
// 3 + 8 + 2 = 13 bytes: station, function and byte count, four registers, CRC. The offsets in the
// tables below follow from this 13 and the request's 8.
const char* kClockReply = "01 03 08 05 07 02 09 03 03 20 25 D6 94";
}  // namespace

// The tests build on one another: first how long a reply should be, then what received bytes
// amount to, then the same with the adapter's habits known, and last how those habits are learned
// from reads. FindReply, which decides when waiting can stop, is checked against JudgeReply on the
// same rows, so a change to one that the other does not follow shows up here.
class TstReplyCheck : public QObject {
    Q_OBJECT
private slots:
    // The length follows from the function and the quantity. Some requests here carry no CRC, so
    // the calculation must not depend on one.
    void expectedLength_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("length");
        QTest::newRow("read 4 holding") << Hex(kClockRead) << 13;
        // 0x0064 = 100 registers, so 3 + 200 + 2 = 205 bytes.
        QTest::newRow("read 100 record registers") << Hex("01 04 00 C8 00 64") << 205;
        QTest::newRow("write register") << Hex("01 06 00 2D 00 3C 19 D2") << 8;
        QTest::newRow("write coil") << Hex("01 05 00 08 FF 00") << 8;
        // The answer repeats just the start and the quantity, not the data, so it is 8 bytes
        // however many registers are written.
        QTest::newRow("write registers") << Hex("01 10 00 27 00 02 04 00 00 00 00") << 8;
        // Coils are packed eight to a byte, so nine need two: 3 + 2 + 2 = 7.
        QTest::newRow("read 9 coils") << Hex("01 01 00 00 00 09") << 7;
        // No length can be given for this function or for a request cut short. The test turns the
        // empty optional into -1.
        QTest::newRow("unknown function") << Hex("01 41 00 00 00 01") << -1;
        QTest::newRow("too short") << Hex("01 03 00") << -1;
    }
    void expectedLength() {
        QFETCH(QByteArray, request);
        QFETCH(int, length);
        QCOMPARE(ExpectedFrameLength(request).value_or(-1), length);
    }

    // The bytes column is everything received, which may hold more than the reply. The frame start
    // says where in it the judged frame begins.
    void judge_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ReplyStatus>("status");
        QTest::addColumn<int>("frameStart");
        QTest::addColumn<QString>("words");
        const QByteArray clock = Hex(kClockRead), reply = Hex(kClockReply);
        QTest::newRow("good") << clock << reply << ReplyStatus::Answered << 0 << u"成功"_qs;
        // The frame ends after its 13 bytes; what follows does not spoil it.
        QTest::newRow("trailing garbage") << clock << reply + Hex("00 FF") << ReplyStatus::Answered << 0 << u"成功"_qs;
        QTest::newRow("adapter echo first") << clock << clock + reply << ReplyStatus::Answered << 8 << u"成功"_qs;
        // The search goes on past three stray bytes until a frame with a good CRC begins.
        QTest::newRow("noise first") << clock << Hex("FF 00 13") + reply << ReplyStatus::Answered << 3 << u"成功"_qs;
        // Both frames are valid replies to this request, the second showing a clock one second
        // later. The later one wins, so the start is 13, not 0; taking the first would report an
        // old reading.
        QTest::newRow("late reply of the same request, then its own")
            << clock << reply + Hex("01 03 08 05 08 02 09 03 03 20 25 29 94") << ReplyStatus::Answered << 13 << u"成功"_qs;
        // The copy takes 8 bytes and the late reply 13, so the request's own reply starts at 21.
        QTest::newRow("echo, late reply, its own") << clock << clock + reply + Hex("01 03 08 05 08 02 09 03 03 20 25 29 94")
                                                   << ReplyStatus::Answered << 21 << u"成功"_qs;
        QTest::newRow("nothing") << clock << QByteArray() << ReplyStatus::NoReply << 0 << u"无应答"_qs;
        // A read's reply never looks like the read itself, so this copy says nothing about the
        // device, and the words say so.
        QTest::newRow("echo only") << clock << clock << ReplyStatus::Echo << 8 << u"只收到请求的回声，设备无应答"_qs;
        // 0x83 is function 03 with the top bit set, which marks an exception. The code 02 follows
        // it.
        QTest::newRow("exception") << clock << Hex("01 83 02 C0 F1") << ReplyStatus::Exception << 0
                                   << u"设备返回异常 02（非法数据地址）"_qs;
        // The shape of an exception reply, damaged on the line: its code
        // cannot be trusted, so it is a CRC error, not "设备返回异常 02".
        QTest::newRow("exception with a bad CRC") << clock << Hex("01 83 02 C0 F0") << ReplyStatus::BadCrc << 0
                                                  << u"CRC 错误"_qs;
        // The top bit in the function already shows an exception, so the length expected is 5 and
        // not the 13 of a normal reply.
        QTest::newRow("exception cut") << clock << Hex("01 83 02") << ReplyStatus::Short << 0
                                       << u"应答不完整（收到 3 字节，应为 5 字节）"_qs;
        QTest::newRow("cut") << clock << reply.left(3) << ReplyStatus::Short << 0
                             << u"应答不完整（收到 3 字节，应为 13 字节）"_qs;
        QByteArray flipped = reply;
        // Turns the day from 02 to 03. The frame still looks plausible, and the CRC alone gives
        // the change away.
        flipped[5] = char(flipped[5] ^ 0x01);
        QTest::newRow("bad crc") << clock << flipped << ReplyStatus::BadCrc << 0 << u"CRC 错误"_qs;
        // The CRC is right, so this is an intact frame from station 2 and not a line error.
        QTest::newRow("another station") << clock << Hex("02 03 08 05 07 02 09 03 03 20 25 D9 D0")
                                         << ReplyStatus::WrongStation << 0 << u"应答来自另一站号（2）"_qs;
        // Station, function and CRC all fit, but it carries one register: 3 + 2 + 2 = 7 bytes.
        // Without the length check, an old reply to another read would pass for the clock.
        QTest::newRow("late reply of a one-register read")
            << clock << Hex("01 03 02 00 2A 39 9B") << ReplyStatus::WrongLength << 0
            << u"应答长度不符（收到 7 字节，应为 13 字节）"_qs;
        QTest::newRow("other function") << clock << Hex("01 04 04 5B 5D 25 03 23 E3") << ReplyStatus::WrongFunction
                                        << 0 << u"应答功能码 04 与请求不符"_qs;
        QTest::newRow("noise") << clock << Hex("7F 00 FF 13") << ReplyStatus::Garbled << 0 << u"应答无法识别"_qs;
        // Requests too short to say what answers them: nothing does.
        QTest::newRow("one-byte request") << Hex("01") << Hex("01 03 02 00 2A 39 9B") << ReplyStatus::Garbled << 0
                                          << u"应答无法识别"_qs;
        // The function can be matched but the length cannot be worked out without a quantity, so
        // the expected length is reported as 0.
        QTest::newRow("read request without its quantity")
            << Hex("01 03 00 1C") << Hex("01 03 02 00 2A 39 9B") << ReplyStatus::WrongLength << 0
            << u"应答长度不符（收到 7 字节，应为 0 字节）"_qs;
        const QByteArray setReg = Hex("01 06 00 2D 00 3C 19 D2");
        // A correct reply to a single write is the request itself. With no word about the adapter,
        // JudgeReply takes one copy as confirmation.
        QTest::newRow("write echoed") << setReg << setReg << ReplyStatus::Answered << 0 << u"成功"_qs;
        QTest::newRow("write: adapter echo, then the reply") << setReg << setReg + setReg << ReplyStatus::Answered << 8
                                                             << u"成功"_qs;
        // The CRC is valid, but the value came back as 0x003D instead of 0x003C, so the write is
        // not confirmed.
        QTest::newRow("write, other value echoed")
            << setReg << Hex("01 06 00 2D 00 3D D8 12") << ReplyStatus::WrongEcho << 0 << u"写入应答与请求不符"_qs;
        const QByteArray setRegs = Hex("01 10 00 27 00 02 04 00 00 00 00 B0 51");
        // Here the reply is shorter than the request and cannot be mistaken for an echo.
        QTest::newRow("write registers answered") << setRegs << Hex("01 10 00 27 00 02 F1 C3") << ReplyStatus::Answered
                                                  << 0 << u"成功"_qs;
    }
    void judge() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, bytes);
        QFETCH(ReplyStatus, status);
        QFETCH(int, frameStart);
        QFETCH(QString, words);
        const ReplyVerdict v = JudgeReply(request, bytes);
        QCOMPARE(v.status, status);
        QCOMPARE(DescribeVerdict(v), words);
        // The start is compared for intact replies alone; for other rows the column is not checked
        // here.
        if (v.intact()) QCOMPARE(v.frameStart, frameStart);
        // FindReply agrees: it finds exactly the intact replies.
        QCOMPARE(FindReply(request, bytes).has_value(), v.intact());
    }

    // A single write's reply is a copy of its request, and so is an
    // adapter's echo: what confirms it depends on what the adapter is known
    // to do. Other requests are judged alike whatever is known.
    void judgeKnowingTheAdapter_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<AdapterEcho>("adapter");
        QTest::addColumn<ReplyStatus>("status");
        QTest::addColumn<int>("frameStart");
        QTest::addColumn<QString>("words");
        const QByteArray setReg = Hex("01 06 00 2D 00 3C 19 D2");
        const QByteArray coil8 = Hex("01 05 00 08 FF 00 0D F8");
        const QByteArray ex06 = Hex("01 86 02 C3 A1");
        // The write's reply with its last CRC byte inverted: the right length and contents, a
        // wrong CRC.
        QByteArray damaged = setReg;
        damaged[7] = char(damaged[7] ^ 0xFF);
        const QString echoOnly = u"设备未应答（仅收到适配器回显）"_qs;
        const QString unsure = u"无法确认：只收到一份与请求相同的帧，尚不知串口适配器是否回显（读取一次后即可确认）"_qs;
        const auto E = AdapterEcho::Echoes, N = AdapterEcho::NoEcho, U = AdapterEcho::Unknown;
        // No echo: one copy confirms, as it always has.
        QTest::newRow("no echo: one copy") << setReg << setReg << N << ReplyStatus::Answered << 0 << u"成功"_qs;
        QTest::newRow("no echo: nothing") << setReg << QByteArray() << N << ReplyStatus::NoReply << 0 << u"无应答"_qs;
        // An echoing adapter: the first copy is its echo.
        QTest::newRow("echoes: only the echo") << setReg << setReg << E << ReplyStatus::AdapterEchoOnly << 8 << echoOnly;
        // The echo uses up the first copy, so the device's answer is the second, at byte 8.
        QTest::newRow("echoes: echo and reply") << setReg << setReg + setReg << E << ReplyStatus::Answered << 8 << u"成功"_qs;
        // 0x86 is function 06 with the top bit set. The write was refused, though a perfect copy
        // of it came back first.
        QTest::newRow("echoes: echo and exception") << setReg << setReg + ex06 << E << ReplyStatus::Exception << 8
                                                    << u"设备返回异常 02（非法数据地址）"_qs;
        QTest::newRow("echoes: echo, damaged reply") << setReg << setReg + damaged << E << ReplyStatus::BadCrc << 8
                                                     << u"CRC 错误"_qs;
        // The received count starts after the echo: 4 of 8 bytes, not 12.
        QTest::newRow("echoes: echo, cut reply") << setReg << setReg + setReg.left(4) << E << ReplyStatus::Short << 8
                                                 << u"应答不完整（收到 4 字节，应为 8 字节）"_qs;
        // Two bytes of noise and the echo's eight put the reply at 10.
        QTest::newRow("echoes: noise, echo, reply") << setReg << Hex("FF 00") + setReg + setReg << E
                                                    << ReplyStatus::Answered << 10 << u"成功"_qs;
        QTest::newRow("echoes: nothing") << setReg << QByteArray() << E << ReplyStatus::NoReply << 0 << u"无应答"_qs;
        // An exception cannot be a copy of the request, so it counts even when the expected echo
        // is missing.
        QTest::newRow("echoes: an exception without the echo") << setReg << ex06 << E << ReplyStatus::Exception << 0
                                                               << u"设备返回异常 02（非法数据地址）"_qs;
        QTest::newRow("echoes: coil 8, only the echo") << coil8 << coil8 << E << ReplyStatus::AdapterEchoOnly << 8 << echoOnly;
        QTest::newRow("echoes: coil 8, echo and reply") << coil8 << coil8 + coil8 << E << ReplyStatus::Answered << 8
                                                        << u"成功"_qs;
        // Not known yet: a lone copy may be either, and confirms nothing.
        QTest::newRow("unknown: one copy") << setReg << setReg << U << ReplyStatus::UnconfirmedCopy << 8 << unsure;
        // If the adapter echoes, the second copy is the device's reply, so two copies confirm the
        // write without knowing more.
        QTest::newRow("unknown: two copies") << setReg << setReg + setReg << U << ReplyStatus::Answered << 8 << u"成功"_qs;
        QTest::newRow("unknown: exception") << setReg << ex06 << U << ReplyStatus::Exception << 0
                                            << u"设备返回异常 02（非法数据地址）"_qs;
        QTest::newRow("unknown: nothing") << setReg << QByteArray() << U << ReplyStatus::NoReply << 0 << u"无应答"_qs;
        QTest::newRow("unknown: coil 8, one copy") << coil8 << coil8 << U << ReplyStatus::UnconfirmedCopy << 8 << unsure;
        // Replies that never look like their request.
        const QByteArray setRegs = Hex("01 10 00 27 00 02 04 00 00 00 00 B0 51");
        // The request is 13 bytes long with its data, so the reply after its echo starts at 13.
        QTest::newRow("echoes: write registers, echo and reply") << setRegs << setRegs + Hex("01 10 00 27 00 02 F1 C3") << E
                                                                 << ReplyStatus::Answered << 13 << u"成功"_qs;
        QTest::newRow("unknown: write registers answered") << setRegs << Hex("01 10 00 27 00 02 F1 C3") << U
                                                           << ReplyStatus::Answered << 0 << u"成功"_qs;
        QTest::newRow("echoes: a read, echo and reply") << Hex(kClockRead) << Hex(kClockRead) + Hex(kClockReply) << E
                                                        << ReplyStatus::Answered << 8 << u"成功"_qs;
        QTest::newRow("unknown: a read answered") << Hex(kClockRead) << Hex(kClockReply) << U << ReplyStatus::Answered << 0
                                                  << u"成功"_qs;
    }
    void judgeKnowingTheAdapter() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, bytes);
        QFETCH(AdapterEcho, adapter);
        QFETCH(ReplyStatus, status);
        QFETCH(int, frameStart);
        QFETCH(QString, words);
        const ReplyVerdict v = JudgeReply(request, bytes, adapter);
        QCOMPARE(v.status, status);
        QCOMPARE(DescribeVerdict(v), words);
        // Damaged, cut and copy-only verdicts have their start checked here too: it must lie past
        // the copy, or the wrong bytes would be judged.
        if (v.intact() || status == ReplyStatus::Short || status == ReplyStatus::BadCrc ||
            status == ReplyStatus::AdapterEchoOnly || status == ReplyStatus::UnconfirmedCopy)
            QCOMPARE(v.frameStart, frameStart);
        // Cutting the frame out at its start must give the write's own bytes back, which shows
        // that the start and length fit together.
        if (v.ok() && IsSingleWrite(request)) QCOMPARE(v.frame(bytes), request);
        // The verified exchange's wait ends exactly at what confirms.
        QCOMPARE(FindReply(request, bytes, adapter).has_value(), v.intact());
        // The copy alone never ends the wait while the adapter echoes or is not known.
        if (adapter != AdapterEcho::NoEcho && (status == ReplyStatus::AdapterEchoOnly || status == ReplyStatus::UnconfirmedCopy))
            QVERIFY(!FindReply(request, bytes, adapter));
    }

    // What a read's bytes show of the adapter: -1 nothing.
    void learnAdapter_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("learned");
        const QByteArray read = Hex(kClockRead), reply = Hex(kClockReply);
        QByteArray damaged = reply;
        damaged[5] = char(damaged[5] ^ 0x01);
        // LearnAdapterEcho may return nothing, so the table holds plain numbers, with -1 for no
        // finding.
        const int none = -1, echoes = int(AdapterEcho::Echoes), noEcho = int(AdapterEcho::NoEcho);
        QTest::newRow("the reply alone") << read << reply << noEcho;
        // An exception standing first shows the absence of an echo as well as a normal reply does.
        QTest::newRow("an exception alone") << read << Hex("01 83 02 C0 F1") << noEcho;
        QTest::newRow("copy, then the reply") << read << read + reply << echoes;
        // A read's reply differs from its request, so a copy can only come from the adapter. The
        // device need not answer for that to be learned.
        QTest::newRow("copy alone: a silent recorder") << read << read << echoes;
        QTest::newRow("copy, then an exception") << read << read + Hex("01 83 02 C0 F1") << echoes;
        // The copy is whole, and that settles it; damage to what follows does not matter.
        QTest::newRow("copy, then a damaged reply") << read << read + damaged << echoes;
        QTest::newRow("nothing") << read << QByteArray() << none;
        // The reply is good, but bytes came before it that are neither a copy nor nothing, so no
        // conclusion is drawn.
        QTest::newRow("noise, then the reply") << read << Hex("FF 00 13") + reply << none;
        QTest::newRow("a damaged reply alone") << read << damaged << none;
        // Five of the copy's eight bytes are not enough to count as an echo.
        QTest::newRow("a cut copy") << read << read.left(5) << none;
        const QByteArray setReg = Hex("01 06 00 2D 00 3C 19 D2");
        // Request and reply are identical here, so even two copies are left out of the learning;
        // reads alone teach.
        QTest::newRow("a single write teaches nothing") << setReg << setReg + setReg << none;
        QTest::newRow("nor does a lone copy of it") << setReg << setReg << none;
        QTest::newRow("a record memory read, the reply alone")
            << Hex("01 04 00 00 00 01 31 CA") << Hex("01 04 02 5B 5D 43 F9") << noEcho;
    }
    void learnAdapter() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, bytes);
        QFETCH(int, learned);
        const auto seen = LearnAdapterEcho(request, bytes);
        QCOMPARE(seen ? int(*seen) : -1, learned);
    }

    // What the port's adapter is taken to do after reads, in order: once a
    // copy has come back it echoes, whatever comes after.
    void knowledge_data() {
        // Findings have a rank: a reply alone moves Unknown to NoEcho, a copy moves either to
        // Echoes, and nothing learned later moves Echoes back. An empty read changes nothing.
        QTest::addColumn<QList<QByteArray>>("reads");  // what each read of the clock received
        QTest::addColumn<AdapterEcho>("state");
        const QByteArray read = Hex(kClockRead), reply = Hex(kClockReply);
        QTest::newRow("nothing read") << QList<QByteArray>{} << AdapterEcho::Unknown;
        QTest::newRow("no reply") << QList<QByteArray>{QByteArray()} << AdapterEcho::Unknown;
        QTest::newRow("a reply") << QList<QByteArray>{reply} << AdapterEcho::NoEcho;
        QTest::newRow("an echo") << QList<QByteArray>{read + reply} << AdapterEcho::Echoes;
        QTest::newRow("an echo, then a reply alone") << QList<QByteArray>{read + reply, reply} << AdapterEcho::Echoes;
        // NoEcho is not final: a later copy overrides it, even without a reply behind it.
        QTest::newRow("a reply, then an echo") << QList<QByteArray>{reply, read} << AdapterEcho::Echoes;
        QTest::newRow("a reply, then nothing") << QList<QByteArray>{reply, QByteArray()} << AdapterEcho::NoEcho;
    }
    void knowledge() {
        QFETCH(QList<QByteArray>, reads);
        AdapterKnowledge k;
        for (const QByteArray& got : reads) k.learn(Hex(kClockRead), got);
        QTEST(k.state(), "state");
        QCOMPARE(k.known(), k.state() != AdapterEcho::Unknown);
        // Forgetting is the one way back to Unknown, from Echoes too. Afterwards a lone copy of a
        // write confirms nothing again.
        k.forget();
        QCOMPARE(k.state(), AdapterEcho::Unknown);
    }

    // Piece by piece, the reply is found only once its last byte is in.
    void findsOnlyComplete() {
        const QByteArray req = Hex(kClockRead), reply = Hex(kClockReply);
        // Tries every beginning of the reply from 0 to 12 bytes. At 12 all the data is there and
        // just the last CRC byte is missing, yet the wait must go on.
        for (int n = 0; n < reply.size(); ++n) QVERIFY2(!FindReply(req, reply.left(n)), qPrintable(QString::number(n)));
        const auto v = FindReply(req, reply);
        QVERIFY(v);
        QCOMPARE(v->frame(reply), reply);
    }
};

// Judging works on byte arrays alone, so no application object or event loop is created.
QTEST_APPLESS_MAIN(TstReplyCheck)
#include "tst_replycheck.moc"
