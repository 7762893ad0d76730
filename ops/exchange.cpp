#include "exchange.h"

#include "frames.h"
#include "link.h"
#include "registermap.h"

namespace ops {

namespace reg = modbus::reg;
namespace wait = modbus::wait;

ExchangeOptions WindowOptions(const modbus::FastMode& fast) {
    ExchangeOptions o;
    o.policy = fast.on ? Policy::Verified : Policy::FixedWaits;
    o.timeout = fast.timeout;
    o.retries = fast.retries;
    return o;
}

Exchange Ask(modbus::ModbusLink& link, const Request& request, const ExchangeOptions& options) {
    Exchange x;
    x.request = request.bytes;
    x.sentAt = QDateTime::currentDateTime();
    if (options.policy == Policy::FixedWaits) {
        if (!link.send(request.bytes, request.threshold, request.appendCommand, request.clearState)) return x;
        x.sent = true;
        x.attempts = 1;
        x.interrupted = !link.WaitMs(request.wait);
        x.received = link.takeReply();
        x.reply = x.received;
        x.verdict = modbus::JudgeReply(request.bytes, x.received, link.adapter().state());
        x.roundTripMs = link.lastRoundTripMs();
        return x;
    }
    // A single write's reply is a copy of its request, as an adapter's echo
    // is: until the port's adapter is known, a harmless read goes first and
    // shows whether it echoes.
    // It is asked again, up to the retries, only while nothing was learned:
    // a copy of it alone (a silent recorder) already shows an echoing adapter.
    const bool learn = modbus::IsSingleWrite(request.bytes) && uint8_t(request.bytes[0]) != 0;
    for (int attempt = 0; learn && !link.adapter().known() && attempt <= options.retries; ++attempt) {
        const QByteArray probe = ReadRegistersRequest(uint8_t(request.bytes[0]), reg::kRecordCount, 1);
        const modbus::VerifiedReply taught = link.VerifiedExchange(
            probe, options.timeout, 0, modbus::ExpectedReplyLength(probe), request.clearState, request.appendCommand);
        if (!taught.sent()) break;  // the write is not sent either
        if (taught.aborted()) {
            x.sent = true;
            x.interrupted = true;
            x.verdict = modbus::JudgeReply(request.bytes, {});
            return x;
        }
    }
    const modbus::VerifiedReply v =
        link.VerifiedExchange(request.bytes, options.timeout, request.once ? 0 : options.retries, request.threshold,
                              request.clearState, request.appendCommand);
    if (!v.sent()) return x;
    x.sent = true;
    x.attempts = v.attempts;
    x.interrupted = v.aborted();
    x.received = v.received;
    x.reply = v.frame;
    x.verdict = v.verdict;
    x.roundTripMs = v.roundTripMs;
    return x;
}

void Rejudge(const modbus::ModbusLink& link, Exchange& e) {
    if (e.sent && e.verdict) e.verdict = modbus::JudgeReply(e.request, e.received, link.adapter().state());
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

Exchange ReadRegisters(modbus::ModbusLink& link, uint8_t station, uint16_t start, uint16_t count,
                       const ExchangeOptions& options) {
    Request r;
    r.bytes = ReadRegistersRequest(station, start, count);
    r.wait = wait::kRead;
    r.threshold = modbus::ExpectedReplyLength(r.bytes);
    return Ask(link, r, options);
}

Exchange WriteRegister(modbus::ModbusLink& link, uint8_t station, uint16_t address, uint16_t value,
                       const ExchangeOptions& options) {
    Request r;
    r.bytes = WriteRegisterRequest(station, address, value);
    r.wait = wait::kSetRegister;
    // The window sets the threshold from the low byte of the value, as it
    // always has (the reply to a write is 8 bytes whatever it says).
    r.threshold = 5 + 2 * (value & 0xFF);
    return Ask(link, r, options);
}

std::optional<uint16_t> RegisterOf(const Exchange& read, int k) {
    if (!read.ok()) return std::nullopt;
    return modbus::ReplyRegister(read.frame(), k);
}

}  // namespace ops
