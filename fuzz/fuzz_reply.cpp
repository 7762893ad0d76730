// Reply judging and the decoders that read values out of a reply.
//
// Input: one byte giving the request's length (0..15), the request, then
// the bytes that "arrived". The request gets a valid CRC when the length
// byte's top bit is set, so both judged paths are reached.
#include "clockcodec.h"
#include "crc16.h"
#include "fuzzsupport.h"
#include "paramcodec.h"
#include "realtimedata.h"
#include "replycheck.h"

#include <array>

namespace {
QByteArray WithCrc(QByteArray frame) {
    if (frame.isEmpty()) return frame;
    const modbus::Crc c = modbus::Crc16(frame, int(frame.size()) - 1);
    frame.append(char(c.low)).append(char(c.high));
    return frame;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t reqLen = std::min<size_t>(data[0] & 0x0F, size - 1);
    QByteArray request = fuzz::Bytes(data + 1, reqLen);
    if (data[0] & 0x80) request = WithCrc(request);
    const QByteArray bytes = fuzz::Bytes(data + 1 + reqLen, size - 1 - reqLen);

    const auto expected = modbus::ExpectedFrameLength(request);
    if (expected) FUZZ_CHECK(*expected >= 5 && *expected <= 5 + 2 * 65535);

    const modbus::ReplyVerdict v = modbus::JudgeReply(request, bytes);
    FUZZ_CHECK(v.frameStart >= 0 && v.frameLength >= 0 && v.frameStart + v.frameLength <= bytes.size());
    FUZZ_CHECK(v.received >= 0 && v.received <= bytes.size());
    if (v.intact()) {
        const QByteArray frame = v.frame(bytes);
        FUZZ_CHECK(frame.size() >= 5);
        FUZZ_CHECK(modbus::ReplyCrcOk(frame));
    }
    FUZZ_CHECK(!modbus::DescribeVerdict(v).isEmpty());
    if (const auto found = modbus::FindReply(request, bytes)) {
        FUZZ_CHECK(found->intact());
        FUZZ_CHECK(found->frameStart + found->frameLength <= bytes.size());
    }
    // Knowing what the adapter does: the same bounds, and what ends the
    // verified wait is exactly what the judging takes as intact.
    for (const auto adapter : {modbus::AdapterEcho::Unknown, modbus::AdapterEcho::Echoes, modbus::AdapterEcho::NoEcho}) {
        const modbus::ReplyVerdict k = modbus::JudgeReply(request, bytes, adapter);
        FUZZ_CHECK(k.frameStart >= 0 && k.frameLength >= 0 && k.frameStart + k.frameLength <= bytes.size());
        FUZZ_CHECK(!modbus::DescribeVerdict(k).isEmpty());
        if (k.intact()) FUZZ_CHECK(modbus::ReplyCrcOk(k.frame(bytes)));
        if (k.intact()) FUZZ_CHECK(modbus::FindReply(request, bytes, adapter).has_value());
    }
    (void)modbus::LearnAdapterEcho(request, bytes);

    // The decoders take the bytes at fixed places, whatever arrived.
    for (int box = 0; box < device::kClockBoxes; ++box) (void)device::ClockBoxFromReply(bytes, box);
    for (qsizetype i = 0; i + 1 < bytes.size() && i < 32; i += 2) {
        const uint16_t raw = uint16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]));
        (void)device::DecodeInterval(raw);
        for (int k = 0; k < device::kParamCount; ++k) (void)device::DecodeParam(k, raw);
        (void)realtime::FormatValue(realtime::SignedRaw(raw), 1 + (raw % 1000));
    }
    const std::array<int16_t, 3> divisors{10, 100, 0};
    const int maxLength = bytes.isEmpty() ? 0 : uint8_t(bytes[0]);
    for (const auto& t : realtime::DoData(bytes, maxLength, divisors, 2)) FUZZ_CHECK(t.index >= 0 && t.index < 2);
    return 0;
}
