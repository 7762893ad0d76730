#include "session.h"

#include "registerio.h"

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
    ops::Way way;
    way.kind = s_.fixedWaits ? ops::Way::Kind::FixedWaits : ops::Way::Kind::Verified;
    way.timeout = std::chrono::milliseconds(s_.timeoutMs);
    way.retries = s_.retries;
    const ops::Exchange x = ops::Ask(link_, request, fixedWait, std::nullopt, way, once);
    retries_ += x.retries();
    Exchanged e;
    e.verdict = x.verdict;
    e.bytes = x.reply;
    e.sentAt = x.sentAt;
    e.sent = x.sent;
    return e;
}

}  // namespace cli
