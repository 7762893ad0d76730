/*
 * Judges the bytes received after a Modbus RTU request: is there an intact reply, and if not, what
 * went wrong. FindReply looks for an intact frame at any offset; JudgeReply takes the last such
 * frame, or else classifies the bytes from their front. The overloads with an AdapterEcho first
 * cut off the copy of a single write that an adapter may send back, and LearnAdapterEcho derives
 * that setting from the bytes of a read. DescribeVerdict words the result. All of it works on its
 * arguments alone, with no state between calls.
 */
#include "replycheck.h"

#include "crc16.h"

namespace modbus {
namespace {

// The cast matters where char is signed: 0x83 would otherwise compare as a negative number. The
// index is not checked, so callers test the size first.
uint8_t At(const QByteArray& b, qsizetype i) { return uint8_t(b[i]); }

bool IsRead(uint8_t fn) { return fn >= 1 && fn <= 4; }
bool IsWrite(uint8_t fn) { return fn == 5 || fn == 6 || fn == 15 || fn == 16; }

// The byte count a read reply must carry in byte 2. A request too short to
// hold a quantity asks for none that a reply can match.
int ReadByteCount(const QByteArray& request) {
    if (request.size() < 6) return -1;
    const int n = At(request, 4) << 8 | At(request, 5);
    const uint8_t fn = At(request, 1);
    // Functions 1 and 2 pack eight bits to a byte, so 10 coils need (10 + 7) / 8 = 2 bytes;
    // registers take two bytes each, so 4 need 8. Above 127 registers the result exceeds what byte
    // 2 can hold and no reply matches.
    return fn <= 2 ? (n + 7) / 8 : 2 * n;
}

// `len` is the whole frame with its two CRC bytes, low byte first. A frame that runs past the end
// of the buffer fails here, so an incomplete reply is never taken as intact.
bool CrcOkAt(const QByteArray& b, qsizetype start, int len) {
    if (len < 3 || start + len > b.size()) return false;
    const Crc c = Crc16(reinterpret_cast<const uint8_t*>(b.constData() + start), len - 2);
    return At(b, start + len - 2) == c.low && At(b, start + len - 1) == c.high;
}

// Checks of a normal reply beyond its CRC: the byte count of a read, the
// echoed fields of a write.
ReplyStatus ContentStatus(const QByteArray& request, const QByteArray& b, qsizetype p) {
    const uint8_t fn = At(request, 1);
    if (IsRead(fn)) return At(b, p + 2) == ReadByteCount(request) ? ReplyStatus::Answered : ReplyStatus::WrongLength;
    // The reply to a single write repeats station, function, address and value; that to a multiple
    // write (15, 16) repeats only address and quantity after the function.
    if (fn == 5 || fn == 6) return b.mid(p, 6) == request.left(6) ? ReplyStatus::Answered : ReplyStatus::WrongEcho;
    if (fn == 15 || fn == 16) return b.mid(p + 2, 4) == request.mid(2, 4) ? ReplyStatus::Answered : ReplyStatus::WrongEcho;
    return ReplyStatus::Answered;
}

}  // namespace

// Length of a normal reply; an exception has 5 bytes whatever the request. A read has station,
// function, byte count, data and two CRC bytes: 4 registers give 5 + 8 = 13. Nothing for a request
// under 6 bytes or another function.
std::optional<int> ExpectedFrameLength(const QByteArray& request) {
    if (request.size() < 6) return std::nullopt;
    const uint8_t fn = At(request, 1);
    if (IsRead(fn)) return 5 + ReadByteCount(request);
    if (IsWrite(fn)) return 8;
    return std::nullopt;
}

std::optional<ReplyVerdict> FindReply(const QByteArray& request, const QByteArray& bytes) {
    if (request.size() < 2) return std::nullopt;
    const uint8_t station = At(request, 0), fn = At(request, 1);
    const std::optional<int> expected = ExpectedFrameLength(request);
    // Tries every offset, since noise or an echo may stand in front and the station's number may
    // also occur inside other data. Five bytes is the shortest frame, an exception.
    for (qsizetype p = 0; p + 5 <= bytes.size(); ++p) {
        if (At(bytes, p) != station) continue;
        const uint8_t f = At(bytes, p + 1);
        ReplyVerdict v;
        v.frameStart = int(p);
        v.expected = expected.value_or(0);
        if (f == (fn | 0x80)) {
            if (!CrcOkAt(bytes, p, 5)) continue;
            v.status = ReplyStatus::Exception;
            v.exceptionCode = At(bytes, p + 2);
            v.frameLength = 5;
        } else if (f == fn) {
            // A function of unknown shape: the whole rest must be the frame.
            const int len = expected ? *expected : int(bytes.size() - p);
            if (!CrcOkAt(bytes, p, len)) continue;
            if (ContentStatus(request, bytes, p) != ReplyStatus::Answered) continue;
            v.status = ReplyStatus::Answered;
            v.frameLength = len;
        } else {
            continue;
        }
        // Counts everything from the frame's start, including bytes behind it, so it can exceed
        // frameLength.
        v.received = int(bytes.size() - p);
        return v;
    }
    return std::nullopt;
}

ReplyVerdict JudgeReply(const QByteArray& request, const QByteArray& bytes) {
    if (auto found = FindReply(request, bytes)) {
        // Of several intact replies the last one answers this request: one in
        // front of it is a late reply to an earlier request of the same shape
        // (or, for a single write, the adapter's echo of the request).
        ReplyVerdict v = *found;
        // Each pass searches behind the last frame found and turns its offset back into one in
        // `bytes`. With an echo and a reply of 8 bytes each, the first hit is at 0, the second at
        // 0 + 8 = 8. A found frame has at least 5 bytes, so the loop ends.
        for (;;) {
            const qsizetype next = v.frameStart + v.frameLength;
            const auto later = FindReply(request, bytes.mid(next));
            if (!later) break;
            v = *later;
            v.frameStart += int(next);
            v.received = int(bytes.size() - v.frameStart);
        }
        return v;
    }
    ReplyVerdict v;
    v.expected = ExpectedFrameLength(request).value_or(0);
    if (bytes.isEmpty()) return v;  // NoReply
    if (request.size() < 2) {
        // No station and function to judge against: nothing answers it.
        v.received = int(bytes.size());
        v.status = ReplyStatus::Garbled;
        return v;
    }
    // No intact reply from here on. A copy of the request in front is skipped, so that what
    // follows it is judged. A complete single write does not get here by its copy alone: that copy
    // already passes as its reply.
    qsizetype p = 0;
    if (request.size() >= 2 && bytes.startsWith(request)) {
        p = request.size();
        if (p == bytes.size()) {
            v.status = ReplyStatus::Echo;
            return v;
        }
    }
    v.frameStart = int(p);
    v.received = int(bytes.size() - p);
    const uint8_t station = request.size() >= 1 ? At(request, 0) : 0;
    const uint8_t fn = request.size() >= 2 ? At(request, 1) : 0;
    if (At(bytes, p) != station) {
        // Another station is named only when the whole rest passes the CRC as one frame; otherwise
        // the first byte may be mere noise.
        if (CrcOkAt(bytes, p, v.received)) {
            v.status = ReplyStatus::WrongStation;
            v.station = At(bytes, p);
        } else {
            v.status = ReplyStatus::Garbled;
        }
        return v;
    }
    if (v.received < 2) {
        v.status = ReplyStatus::Short;
        return v;
    }
    const uint8_t f = At(bytes, p + 1);
    // An intact exception was found above, so this one is either cut short or damaged.
    if (f == (fn | 0x80)) {
        v.expected = 5;
        v.status = v.received < 5 ? ReplyStatus::Short : ReplyStatus::BadCrc;
        return v;
    }
    if (f != fn) {
        v.status = ReplyStatus::WrongFunction;
        v.function = f;
        return v;
    }
    // Must come before the length check. If 8 data bytes were asked for and an intact reply
    // carries 2, its 7 bytes would otherwise be reported as cut short of 13.
    if (IsRead(fn) && v.received >= 3 && At(bytes, p + 2) != ReadByteCount(request)) {
        v.status = ReplyStatus::WrongLength;
        return v;
    }
    if (v.expected > 0 && v.received < v.expected) {
        v.status = ReplyStatus::Short;
        return v;
    }
    // For a function of unknown shape the whole rest is taken as the frame; otherwise bytes beyond
    // the expected length are left out of the CRC.
    const int len = v.expected > 0 ? v.expected : v.received;
    if (!CrcOkAt(bytes, p, len)) {
        v.status = ReplyStatus::BadCrc;
        return v;
    }
    v.status = ContentStatus(request, bytes, p);  // WrongEcho: FindReply took every intact one
    return v;
}

// For functions 5 and 6 the normal reply is byte for byte the request, so an adapter's echo cannot
// be told from a confirmation by its content.
bool IsSingleWrite(const QByteArray& request) {
    return request.size() >= 2 && (At(request, 1) == 5 || At(request, 1) == 6);
}

namespace {

// Where the adapter's echo of a single write ends in `bytes`: behind the
// first copy of the request; nothing when there is none.
std::optional<qsizetype> BehindEcho(const QByteArray& request, const QByteArray& bytes) {
    // The copy may stand behind noise, not only at the front. An empty request would match at 0,
    // hence the test for it.
    const qsizetype at = bytes.indexOf(request);
    if (request.isEmpty() || at < 0) return std::nullopt;
    return at + request.size();
}

bool JudgedAsToday(const QByteArray& request, AdapterEcho adapter) {
    return adapter == AdapterEcho::NoEcho || !IsSingleWrite(request);
}

}  // namespace

std::optional<ReplyVerdict> FindReply(const QByteArray& request, const QByteArray& bytes, AdapterEcho adapter) {
    if (JudgedAsToday(request, adapter)) return FindReply(request, bytes);
    const auto behind = BehindEcho(request, bytes);
    // No copy at all: only an exception can answer.
    if (!behind) return FindReply(request, bytes);
    // The first copy is taken as the echo, so 8 bytes equal to the request give nothing yet, and a
    // second copy behind them is the reply, with frameStart 0 + 8 = 8.
    auto v = FindReply(request, bytes.mid(*behind));
    if (v) v->frameStart += int(*behind);
    return v;
}

ReplyVerdict JudgeReply(const QByteArray& request, const QByteArray& bytes, AdapterEcho adapter) {
    if (JudgedAsToday(request, adapter)) return JudgeReply(request, bytes);
    const auto behind = BehindEcho(request, bytes);
    if (!behind) return JudgeReply(request, bytes);
    const QByteArray rest = bytes.mid(*behind);
    ReplyVerdict v = JudgeReply(request, rest);
    // Nothing followed the copy. If the adapter is known to echo, the device stayed silent; if
    // that is not known, the copy might be its confirmation, so neither success nor silence is
    // claimed.
    if (v.status == ReplyStatus::NoReply) {
        v.status = adapter == AdapterEcho::Echoes ? ReplyStatus::AdapterEchoOnly : ReplyStatus::UnconfirmedCopy;
        v.received = 0;
    }
    v.frameStart += int(*behind);
    return v;
}

// Learns from reads only, as their reply differs from the request. An intact reply or exception at
// the very front means no echo; the request at the front means an echo, even if the device never
// answered. Anything else, such as noise in front, settles nothing.
std::optional<AdapterEcho> LearnAdapterEcho(const QByteArray& request, const QByteArray& bytes) {
    if (request.size() < 2 || !IsRead(At(request, 1))) return std::nullopt;
    if (const auto v = FindReply(request, bytes); v && v->frameStart == 0) return AdapterEcho::NoEcho;
    if (bytes.startsWith(request)) return AdapterEcho::Echoes;
    return std::nullopt;
}

QString ExceptionName(uint8_t code) {
    switch (code) {
    case 0x01: return QStringLiteral("非法功能");
    case 0x02: return QStringLiteral("非法数据地址");
    case 0x03: return QStringLiteral("非法数据值");
    case 0x04: return QStringLiteral("从站设备故障");
    case 0x05: return QStringLiteral("已确认，处理中");
    case 0x06: return QStringLiteral("从站设备忙");
    case 0x08: return QStringLiteral("存储奇偶校验错误");
    case 0x0A: return QStringLiteral("网关路径不可用");
    case 0x0B: return QStringLiteral("网关目标设备无响应");
    default: return QStringLiteral("未知异常");
    }
}

QString DescribeVerdict(const ReplyVerdict& v) {
    // Two upper-case hex digits, so 2 shows as "02" and 10 as "0A". The code is shown beside its
    // name, which keeps codes that ExceptionName does not know apart.
    const auto hex2 = [](uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); };
    switch (v.status) {
    case ReplyStatus::Answered: return QStringLiteral("成功");
    case ReplyStatus::Exception:
        return QStringLiteral("设备返回异常 %1（%2）").arg(hex2(v.exceptionCode), ExceptionName(v.exceptionCode));
    case ReplyStatus::NoReply: return QStringLiteral("无应答");
    case ReplyStatus::Echo: return QStringLiteral("只收到请求的回声，设备无应答");
    case ReplyStatus::Short:
        return QStringLiteral("应答不完整（收到 %1 字节，应为 %2 字节）").arg(v.received).arg(v.expected);
    case ReplyStatus::BadCrc: return QStringLiteral("CRC 错误");
    case ReplyStatus::WrongStation: return QStringLiteral("应答来自另一站号（%1）").arg(v.station);
    case ReplyStatus::WrongFunction: return QStringLiteral("应答功能码 %1 与请求不符").arg(hex2(v.function));
    case ReplyStatus::WrongLength:
        return QStringLiteral("应答长度不符（收到 %1 字节，应为 %2 字节）").arg(v.received).arg(v.expected);
    case ReplyStatus::WrongEcho: return QStringLiteral("写入应答与请求不符");
    case ReplyStatus::Garbled: return QStringLiteral("应答无法识别");
    case ReplyStatus::AdapterEchoOnly: return QStringLiteral("设备未应答（仅收到适配器回显）");
    case ReplyStatus::Misplaced: return QStringLiteral("应答中的记录与请求的地址不符");
    case ReplyStatus::UnconfirmedCopy:
        return QStringLiteral("无法确认：只收到一份与请求相同的帧，尚不知串口适配器是否回显（读取一次后即可确认）");
    }
    return {};
}

}  // namespace modbus
