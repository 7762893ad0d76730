/*
 * Runs one request over the link under the chosen policy and fills the same result for both, so a
 * caller can use ok() and frame() without knowing which policy ran.
 */
#include "exchanged.h"

#include "link.h"

namespace ops {

ExchangeOptions WindowOptions(const modbus::FastMode& fast) {
    ExchangeOptions o;
    o.policy = fast.on ? Policy::Verified : Policy::FixedWaits;
    o.timeout = fast.timeout;
    o.retries = fast.retries;
    return o;
}

Exchanged Exchange(modbus::ModbusLink& link, const Ask& ask, const ExchangeOptions& options) {
    Exchanged x;
    x.request = ask.request;
    x.sentAt = QDateTime::currentDateTime();
    if (options.policy == Policy::FixedWaits) {
        // Leaves sent false and the verdict empty, so ok() is false.
        if (!link.send(ask.request, ask.threshold, ask.appendCommand, ask.clearState)) return x;
        x.sent = true;
        x.attempts = 1;
        // After a wait cut off, the bytes are still taken and judged, but interrupted keeps ok()
        // false even with a good verdict.
        x.interrupted = !link.WaitMs(ask.wait);
        x.received = link.takeReply();
        x.reply = x.received;
        x.verdict = modbus::JudgeReply(ask.request, x.received);
        return x;
    }
    // With once set, 0 retries are passed, whatever the options say.
    const modbus::VerifiedReply v = link.VerifiedExchange(ask.request, options.timeout, ask.once ? 0 : options.retries,
                                                          ask.threshold, ask.clearState, ask.appendCommand);
    if (!v.sent()) return x;
    x.sent = true;
    x.attempts = v.attempts;
    x.interrupted = v.aborted();
    x.received = v.received;
    x.reply = v.frame;
    x.verdict = v.verdict;
    return x;
}

}  // namespace ops
