#include "liveread.h"

#include "frames.h"
#include "link.h"
#include "registermap.h"

namespace ops {

QList<realtime::ValueText> LiveReading::texts(std::span<const int16_t> divisors, int boxes) const {
    return realtime::DoData(exchange.frame(), count, divisors, boxes);
}

LiveRead::LiveRead(modbus::ModbusLink& link, const ExchangeOptions& options, QObject* parent)
    : QObject(parent), link_(link), options_(options) {}

LiveReading LiveRead::read(uint8_t station, const LiveRequest& what) {
    LiveReading r;
    r.count = what.count;
    const QByteArray request = realtime::BuildRequest({station, what.function, what.startLow, what.count});
    const auto half = modbus::wait::kRealtimeHalf;
    Exchange& x = r.exchange;
    if (options_.policy == Policy::Verified) {
        Request a;
        a.bytes = request;
        a.wait = 2 * half;
        a.threshold = modbus::ExpectedReplyLength(request);
        x = Ask(link_, a, options_);
        if (!x.sent || x.interrupted) return r;
        emit exchangeRan();
    } else {
        x.request = request;
        x.sentAt = QDateTime::currentDateTime();
        // Empties the command and reply boxes; with the port closed nothing is sent.
        if (!link_.send(request, modbus::ExpectedReplyLength(request))) return r;
        x.sent = true;
        x.attempts = 1;
        // The exchange is shown running halfway, whether the recorder
        // answers or not.
        x.interrupted = !link_.WaitMs(half);
        if (x.interrupted) return r;
        emit exchangeRan();
        x.interrupted = !link_.WaitMs(half);
        if (x.interrupted) return r;
        x.received = link_.takeReply();
        x.reply = x.received;
        x.verdict = modbus::JudgeReply(request, x.received);
    }
    // Values come only from a reply that answers the request (an echo or
    // noise in front of it is passed over).
    const QByteArray frame = x.frame();
    if (frame.size() >= 6)
        for (int k = 0; k < what.count; ++k) {
            const auto raw = modbus::ReplyRegister(frame, k);
            if (!raw) break;
            r.values << realtime::SignedRaw(*raw);
        }
    return r;
}

}  // namespace ops
