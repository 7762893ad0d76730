#include "session.h"

#include "exchange.h"

#include <algorithm>

namespace cli {

Session::Session(const LinkSettings& s, QObject* parent) : QObject(parent), s_(s), link_(port_, messages_) {
    port_.setPortName(s_.device);
    port_.setBaudRate(s_.baud);
    connect(&port_, &modbus::SerialIO::lost, this, [this] { lost_ = true; });
}

Session::~Session() {
    op_ = {};
    port_.close();
}

bool Session::open(QString* why) {
    if (!port_.open(why)) return false;
    port_.setReceiveThreshold(1);
    // Held for the whole command: a lost port then ends every wait at once.
    op_ = link_.begin(true);
    return true;
}

void Session::interrupt() {
    interrupted_ = true;
    link_.shutdown();
}

bool Session::pause(std::chrono::milliseconds ms) { return link_.WaitMs(ms); }

bool Session::waitUntil(const QDateTime& when) {
    for (;;) {
        const qint64 left = QDateTime::currentDateTime().msecsTo(when);
        if (left <= 0) return !interrupted_ && !lost_;
        if (!link_.WaitMs(int(std::min<qint64>(left, 50)))) return false;
    }
}

Exchanged Session::exchange(const QByteArray& request, std::chrono::milliseconds fixedWait, bool once) {
    if (interrupted_ || lost_) return {};
    ops::ExchangeOptions options;
    options.policy = s_.fixedWaits ? ops::Policy::FixedWaits : ops::Policy::Verified;
    options.timeout = std::chrono::milliseconds(s_.timeoutMs);
    options.retries = s_.retries;
    ops::Request r;
    r.bytes = request;
    r.wait = fixedWait;
    r.threshold = modbus::ExpectedFrameLength(request);
    r.once = once;
    const ops::Exchange x = ops::Ask(link_, r, options);
    retries_ += x.retries();
    Exchanged e;
    e.verdict = x.judged();
    e.bytes = x.received;
    e.sentAt = x.sentAt;
    // A wait cut off is no reply.
    e.sent = x.sent && !x.interrupted;
    return e;
}

}  // namespace cli
