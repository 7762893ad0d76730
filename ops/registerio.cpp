#include "registerio.h"

#include "frames.h"
#include "link.h"
#include "registermap.h"

namespace ops {

namespace reg = modbus::reg;
namespace wait = modbus::wait;

Exchange Ask(modbus::ModbusLink& link, const QByteArray& request, std::chrono::milliseconds fixedWait,
             std::optional<int> windowThreshold, const Way& way, bool once) {
    Exchange e;
    e.request = request;
    if (way.kind == Way::Kind::Window) {
        e.sentAt = QDateTime::currentDateTime();
        modbus::ExchangeResult r = link.Exchange(request, fixedWait, windowThreshold, /*appendCommand=*/false,
                                                 /*clearState=*/true, once ? std::optional<int>(0) : std::nullopt);
        e.sent = r.sent;
        e.interrupted = r.interrupted;
        e.attempts = r.sent ? 1 : 0;
        e.reply = std::move(r.reply);
        // The frame is looked for in the reply; when it holds none, the
        // reason is what the link found in everything received.
        e.verdict = link.judge(request, e.reply);
        if (r.sent) e.received = link.lastVerdict();
        return e;
    }
    // An interrupt or a lost port sends nothing more.
    if (link.closing() || link.lostDuringOperation()) return e;
    e.sentAt = QDateTime::currentDateTime();
    if (way.kind == Way::Kind::FixedWaits) {
        if (!link.send(request, modbus::ExpectedFrameLength(request))) return e;
        e.attempts = 1;
        const bool waited = link.WaitMs(fixedWait);
        e.reply = link.takeReply();
        // A wait cut off is no reply.
        e.sent = waited;
        e.interrupted = !waited;
        e.verdict = modbus::JudgeReply(request, e.reply);
        return e;
    }
    const modbus::VerifiedReply v = link.VerifiedExchange(request, way.timeout, once ? 0 : way.retries);
    e.attempts = v.attempts;
    e.sent = v.sent() && !v.aborted();
    e.interrupted = v.aborted();
    e.reply = v.received;
    e.verdict = v.verdict;
    return e;
}

QByteArray ReadRegistersRequest(uint8_t station, uint16_t start, uint16_t count) {
    return modbus::BuildReadRequest(station, reg::kReadRegisters, start, count);
}

QByteArray WriteRegisterRequest(uint8_t station, uint16_t address, uint16_t value) {
    return modbus::BuildWriteRegister(station, uint8_t(address >> 8), uint8_t(address & 0xFF), uint8_t(value >> 8),
                                      uint8_t(value & 0xFF));
}

QByteArray WriteCoilRequest(uint8_t station, uint16_t address, bool on) {
    return modbus::BuildWriteCoil(station, uint8_t(address >> 8), uint8_t(address & 0xFF), on ? 1 : 0);
}

Exchange ReadRegisters(modbus::ModbusLink& link, uint8_t station, uint16_t start, uint16_t count, const Way& way) {
    const QByteArray request = ReadRegistersRequest(station, start, count);
    return Ask(link, request, wait::kRead, modbus::ExpectedReplyLength(request), way);
}

Exchange WriteRegister(modbus::ModbusLink& link, uint8_t station, uint16_t address, uint16_t value, const Way& way) {
    // The window sets the threshold from the low byte of the value, as it
    // always has (the reply to a write is 8 bytes whatever it says).
    return Ask(link, WriteRegisterRequest(station, address, value), wait::kSetRegister, 5 + 2 * (value & 0xFF), way);
}

std::optional<uint16_t> RegisterOf(const Exchange& read, int k) {
    if (!read.ok()) return std::nullopt;
    return modbus::ReplyRegister(read.frame(), k);
}

}  // namespace ops
