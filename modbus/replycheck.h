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
//
// The reply to a single write (functions 5 and 6) is a copy of its request,
// so an adapter's echo looks exactly like it. What the port's adapter does
// is learned from reads (LearnAdapterEcho) and given to the judging: behind
// an echoing adapter a single write is answered only by a second copy after
// the echo; while it is not known, a lone copy answers nothing either.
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
    AdapterEchoOnly,   // a single write behind an echoing adapter: only the echo came
    UnconfirmedCopy,   // a single write, the adapter not known: one copy came, echo or reply
    Misplaced,         // an intact record-memory reply whose records are not where the
                       // address asked for puts them: another request's reply (set by the download)
};

// What the port's adapter does with the master's own bytes.
enum class AdapterEcho {
    Unknown,  // nothing learned yet
    Echoes,   // every request comes back in front of the reply
    NoEcho,   // the reply comes alone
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

// The same, knowing what the port's adapter does. Only a single write
// (functions 5 and 6) is judged differently: with the adapter NoEcho as
// above; otherwise the first copy of the request is taken as the adapter's
// echo and only what follows it can answer (AdapterEchoOnly, or
// UnconfirmedCopy while the adapter is Unknown, when nothing follows).
std::optional<ReplyVerdict> FindReply(const QByteArray& request, const QByteArray& bytes, AdapterEcho adapter);
ReplyVerdict JudgeReply(const QByteArray& request, const QByteArray& bytes, AdapterEcho adapter);

// What a read's bytes tell of the adapter: a copy of the request in front
// means it echoes (whether a reply follows or not); an intact reply with
// nothing in front of it means it does not. Nothing for anything else, and
// for a request that is not a read (functions 1 to 4).
std::optional<AdapterEcho> LearnAdapterEcho(const QByteArray& request, const QByteArray& bytes);

// True for a request of function 5 or 6, whose reply is a copy of it.
bool IsSingleWrite(const QByteArray& request);

// The Modbus name of an exception code ("非法数据地址").
QString ExceptionName(uint8_t code);
// The verdict in the operator's words: "成功", "无应答", "CRC 错误",
// "设备返回异常 02（非法数据地址）", "应答不完整（收到 3 字节，应为 9 字节）" ...
QString DescribeVerdict(const ReplyVerdict& v);

}  // namespace modbus
