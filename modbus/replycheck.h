#pragma once
// Does a reply answer its request? One pure function of the request sent and
// the bytes received, shared by every operation that reads values out of a
// reply, by the fast link (which ends its wait at the first complete frame)
// and by the command-line program.
//
// A reply answers its request when it comes from the addressed station, has
// the request's function (or the function with bit 7 set: an exception), is
// as long as the request asks for, carries a valid CRC, and (for writes)
// echoes the request's address and value or quantity. A copy of the request
// at the front of the bytes (the echo of some RS-485 adapters) is skipped.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace modbus {

enum class ReplyStatus {
    Answered,       // a complete, intact reply to the request
    Exception,      // an intact exception reply (function | 0x80, 5 bytes)
    NoReply,        // nothing arrived
    Echo,           // only a copy of the request arrived
    Short,          // the right header, but fewer bytes than the request asks for
    BadCrc,         // long enough, but the CRC is wrong
    WrongStation,   // an intact frame from another station
    WrongFunction,  // the addressed station, another function
    WrongLength,    // a read reply whose byte count is not the one asked for
    WrongEcho,      // a write reply that does not repeat the request
    Garbled,        // bytes that are no frame at all
};

struct ReplyVerdict {
    ReplyStatus status = ReplyStatus::NoReply;
    uint8_t exceptionCode = 0;  // for Exception
    uint8_t station = 0;        // for WrongStation: who answered
    uint8_t function = 0;       // for WrongFunction: the function received
    int received = 0;           // bytes of the reply (after a skipped echo)
    int expected = 0;           // bytes the request asks for; 0 when unknown
    int frameStart = 0;         // where the judged frame begins in the bytes
    int frameLength = 0;        // its length (Answered, Exception)
    bool ok() const { return status == ReplyStatus::Answered; }
    // Answered or Exception: the recorder heard the request and said so.
    bool intact() const { return status == ReplyStatus::Answered || status == ReplyStatus::Exception; }
    // The frame itself (Answered or Exception), without an echo or trailing bytes.
    QByteArray frame(const QByteArray& bytes) const { return bytes.mid(frameStart, frameLength); }
};

// Length of the normal reply to `request`: functions 1 and 2, 5 + ceil(n/8);
// 3 and 4, 5 + 2n; 5, 6, 15 and 16, 8. Nothing for a request shorter than
// six bytes or another function.
std::optional<int> ExpectedFrameLength(const QByteArray& request);

// Searches `bytes` for the first intact reply to `request` (from any offset,
// so an echo or noise in front of it is passed over). Nothing when there is
// none yet: the fast link then goes on waiting.
std::optional<ReplyVerdict> FindReply(const QByteArray& request, const QByteArray& bytes);

// The verdict on everything that arrived: the intact reply when there is one
// (the last of several: those in front of it answered an earlier request),
// otherwise what is wrong with the bytes.
ReplyVerdict JudgeReply(const QByteArray& request, const QByteArray& bytes);

// The Modbus name of an exception code ("非法数据地址").
QString ExceptionName(uint8_t code);
// The verdict in the operator's words: "成功", "无应答", "CRC 错误",
// "设备返回异常 02（非法数据地址）", "应答不完整（收到 3 字节，应为 9 字节）" ...
QString DescribeVerdict(const ReplyVerdict& v);

}  // namespace modbus
