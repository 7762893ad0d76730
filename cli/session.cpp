#include "session.h"

#include "hextext.h"

#include <QElapsedTimer>
#include <cmath>

namespace cli {
namespace {

// Worth asking again: the request or its reply was lost or damaged on the
// line. An exception, a wrong function or a wrong echo is the recorder's
// own answer and stays as it is.
bool Retryable(modbus::ReplyStatus s) {
    using S = modbus::ReplyStatus;
    return s == S::NoReply || s == S::Echo || s == S::Short || s == S::BadCrc || s == S::WrongStation ||
           s == S::Garbled;
}

void LogReply(const modbus::SerialIO& port, const QByteArray& bytes) {
    qCDebug(lcFrames).noquote() << "RX" << port.portName()
                                << (bytes.isEmpty() ? QStringLiteral("(nothing)") : modbus::ShowHex(bytes).trimmed());
}

}  // namespace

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

double Session::wireMs(int bytes) const { return 11.0 * 1000.0 * bytes / std::max(1, s_.baud); }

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

Exchanged Session::exchange(const QByteArray& request, std::chrono::milliseconds fixedWait) {
    if (interrupted_ || lost_) return {};
    return s_.specTiming ? fixedExchange(request, fixedWait) : verifiedExchange(request);
}

Exchanged Session::fixedExchange(const QByteArray& request, std::chrono::milliseconds wait) {
    Exchanged e;
    e.sentAt = QDateTime::currentDateTime();
    const auto threshold = modbus::ExpectedFrameLength(request);
    if (!link_.send(request, threshold)) return e;
    e.sent = true;
    const bool waited = link_.WaitMs(wait);
    e.bytes = link_.takeReply();
    if (!waited) e.sent = false;  // cut off: not a reply
    e.verdict = modbus::JudgeReply(request, e.bytes);
    return e;
}

Exchanged Session::verifiedExchange(const QByteArray& request) {
    const int expected = modbus::ExpectedFrameLength(request).value_or(5);
    const qint64 limitMs = s_.timeoutMs + qint64(std::ceil(wireMs(int(request.size()) + expected)));
    Exchanged e;
    for (int attempt = 0;; ++attempt) {
        e = {};
        e.sentAt = QDateTime::currentDateTime();
        if (!link_.send(request, expected)) return e;
        e.sent = true;
        QElapsedTimer clock;
        clock.start();
        std::optional<modbus::ReplyVerdict> found;
        for (;;) {
            e.bytes += port_.readAll();
            if ((found = modbus::FindReply(request, e.bytes))) break;
            if (clock.elapsed() >= limitMs) break;
            if (!link_.WaitMs(2)) {
                e.sent = false;  // lost or interrupted during the wait
                break;
            }
        }
        LogReply(port_, e.bytes);
        e.verdict = found ? *found : modbus::JudgeReply(request, e.bytes);
        if (!e.sent || e.verdict.intact() || attempt >= s_.retries || !Retryable(e.verdict.status)) return e;
        ++retries_;
    }
}

}  // namespace cli
