// Judging replies against their requests. Every frame below is written out
// with its CRC as computed by an independent implementation.
#include "replycheck.h"
#include "testsupport_core.h"

#include <QTest>

using namespace modbus;
using testsupport::Hex;

Q_DECLARE_METATYPE(modbus::ReplyStatus)

namespace {
// Clock read of station 1 and its reply.
const char* kClockRead = "01 03 00 1C 00 04 85 CF";
const char* kClockReply = "01 03 08 05 07 02 09 03 03 20 25 D6 94";
}  // namespace

class TstReplyCheck : public QObject {
    Q_OBJECT
private slots:
    void expectedLength_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("length");
        QTest::newRow("read 4 holding") << Hex(kClockRead) << 13;
        QTest::newRow("read 100 record registers") << Hex("01 04 00 C8 00 64") << 205;
        QTest::newRow("write register") << Hex("01 06 00 2D 00 3C 19 D2") << 8;
        QTest::newRow("write coil") << Hex("01 05 00 08 FF 00") << 8;
        QTest::newRow("write registers") << Hex("01 10 00 27 00 02 04 00 00 00 00") << 8;
        QTest::newRow("read 9 coils") << Hex("01 01 00 00 00 09") << 7;
        QTest::newRow("unknown function") << Hex("01 41 00 00 00 01") << -1;
        QTest::newRow("too short") << Hex("01 03 00") << -1;
    }
    void expectedLength() {
        QFETCH(QByteArray, request);
        QFETCH(int, length);
        QCOMPARE(ExpectedFrameLength(request).value_or(-1), length);
    }

    void judge_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ReplyStatus>("status");
        QTest::addColumn<int>("frameStart");
        QTest::addColumn<QString>("words");
        const QByteArray clock = Hex(kClockRead), reply = Hex(kClockReply);
        QTest::newRow("good") << clock << reply << ReplyStatus::Answered << 0 << u"成功"_qs;
        QTest::newRow("trailing garbage") << clock << reply + Hex("00 FF") << ReplyStatus::Answered << 0 << u"成功"_qs;
        QTest::newRow("adapter echo first") << clock << clock + reply << ReplyStatus::Answered << 8 << u"成功"_qs;
        QTest::newRow("noise first") << clock << Hex("FF 00 13") + reply << ReplyStatus::Answered << 3 << u"成功"_qs;
        QTest::newRow("late reply of the same request, then its own")
            << clock << reply + Hex("01 03 08 05 08 02 09 03 03 20 25 29 94") << ReplyStatus::Answered << 13 << u"成功"_qs;
        QTest::newRow("echo, late reply, its own") << clock << clock + reply + Hex("01 03 08 05 08 02 09 03 03 20 25 29 94")
                                                   << ReplyStatus::Answered << 21 << u"成功"_qs;
        QTest::newRow("nothing") << clock << QByteArray() << ReplyStatus::NoReply << 0 << u"无应答"_qs;
        QTest::newRow("echo only") << clock << clock << ReplyStatus::Echo << 8 << u"只收到请求的回声，设备无应答"_qs;
        QTest::newRow("exception") << clock << Hex("01 83 02 C0 F1") << ReplyStatus::Exception << 0
                                   << u"设备返回异常 02（非法数据地址）"_qs;
        // The shape of an exception reply, damaged on the line: its code
        // cannot be trusted, so it is a CRC error, not "设备返回异常 02".
        QTest::newRow("exception with a bad CRC") << clock << Hex("01 83 02 C0 F0") << ReplyStatus::BadCrc << 0
                                                  << u"CRC 错误"_qs;
        QTest::newRow("exception cut") << clock << Hex("01 83 02") << ReplyStatus::Short << 0
                                       << u"应答不完整（收到 3 字节，应为 5 字节）"_qs;
        QTest::newRow("cut") << clock << reply.left(3) << ReplyStatus::Short << 0
                             << u"应答不完整（收到 3 字节，应为 13 字节）"_qs;
        QByteArray flipped = reply;
        flipped[5] = char(flipped[5] ^ 0x01);
        QTest::newRow("bad crc") << clock << flipped << ReplyStatus::BadCrc << 0 << u"CRC 错误"_qs;
        QTest::newRow("another station") << clock << Hex("02 03 08 05 07 02 09 03 03 20 25 D9 D0")
                                         << ReplyStatus::WrongStation << 0 << u"应答来自另一站号（2）"_qs;
        QTest::newRow("late reply of a one-register read")
            << clock << Hex("01 03 02 00 2A 39 9B") << ReplyStatus::WrongLength << 0
            << u"应答长度不符（收到 7 字节，应为 13 字节）"_qs;
        QTest::newRow("other function") << clock << Hex("01 04 04 5B 5D 25 03 23 E3") << ReplyStatus::WrongFunction
                                        << 0 << u"应答功能码 04 与请求不符"_qs;
        QTest::newRow("noise") << clock << Hex("7F 00 FF 13") << ReplyStatus::Garbled << 0 << u"应答无法识别"_qs;
        // Requests too short to say what answers them: nothing does.
        QTest::newRow("one-byte request") << Hex("01") << Hex("01 03 02 00 2A 39 9B") << ReplyStatus::Garbled << 0
                                          << u"应答无法识别"_qs;
        QTest::newRow("read request without its quantity")
            << Hex("01 03 00 1C") << Hex("01 03 02 00 2A 39 9B") << ReplyStatus::WrongLength << 0
            << u"应答长度不符（收到 7 字节，应为 0 字节）"_qs;
        const QByteArray setReg = Hex("01 06 00 2D 00 3C 19 D2");
        QTest::newRow("write echoed") << setReg << setReg << ReplyStatus::Answered << 0 << u"成功"_qs;
        QTest::newRow("write: adapter echo, then the reply") << setReg << setReg + setReg << ReplyStatus::Answered << 8
                                                             << u"成功"_qs;
        QTest::newRow("write, other value echoed")
            << setReg << Hex("01 06 00 2D 00 3D D8 12") << ReplyStatus::WrongEcho << 0 << u"写入应答与请求不符"_qs;
        const QByteArray setRegs = Hex("01 10 00 27 00 02 04 00 00 00 00 B0 51");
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
        if (v.intact()) QCOMPARE(v.frameStart, frameStart);
        // FindReply agrees: it finds exactly the intact replies.
        QCOMPARE(FindReply(request, bytes).has_value(), v.intact());
    }

    // Piece by piece, the reply is found only once its last byte is in.
    void findsOnlyComplete() {
        const QByteArray req = Hex(kClockRead), reply = Hex(kClockReply);
        for (int n = 0; n < reply.size(); ++n) QVERIFY2(!FindReply(req, reply.left(n)), qPrintable(QString::number(n)));
        const auto v = FindReply(req, reply);
        QVERIFY(v);
        QCOMPARE(v->frame(reply), reply);
    }
};

QTEST_APPLESS_MAIN(TstReplyCheck)
#include "tst_replycheck.moc"
