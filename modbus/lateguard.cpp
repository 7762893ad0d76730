#include "lateguard.h"

#include "link.h"
#include "replycheck.h"
#include "wiretime.h"

#include <algorithm>

namespace modbus {

std::chrono::milliseconds LateQuiet(const QByteArray& request, std::chrono::milliseconds ceiling, qint32 baud) {
    const int reply = ExpectedFrameLength(request).value_or(0);
    return WireTime(int(request.size()) + reply, baud) + ceiling + QuietGap(baud);
}

int RepliesIn(const QByteArray& request, const QByteArray& bytes) {
    int n = 0;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const auto v = FindReply(request, bytes.mid(from));
        if (!v) break;
        ++n;
        from += v->frameStart + v->frameLength;
    }
    return n;
}

bool RepliesAlike(const QByteArray& a, const QByteArray& b) {
    if (a.size() < 2 || b.size() < 2) return true;
    if (a[0] != b[0] || a[1] != b[1]) return false;
    switch (uint8_t(a[1])) {
    case 3:
    case 4:
        return ExpectedFrameLength(a) == ExpectedFrameLength(b);
    case 5:
    case 6:
    case 15:
    case 16:
        // The reply repeats the register and the value (or the count).
        return a.size() < 6 || b.size() < 6 || a.mid(2, 4) == b.mid(2, 4);
    default:
        return true;
    }
}

void LateGuard::note(const QByteArray& request) {
    if (!request.isEmpty() && !requests_.contains(request)) requests_ << request;
}

void LateGuard::clearIfDone() {
    if (owed_ + standIn_ + expired_ > 0) return;
    quiet_ = std::chrono::milliseconds{0};
    requests_.clear();
}

void LateGuard::timedOut(const QByteArray& request, std::chrono::milliseconds quiet, Clock::time_point now) {
    ++owed_;
    request_ = request;
    note(request);
    quiet_ = std::max(quiet_, quiet);
    since_ = now;
}

void LateGuard::frameTaken(const QByteArray& request, bool answered, Clock::time_point now) {
    // A recorder answers its requests one after the other. An answer that
    // can only be this request's (no reply owed is alike it) came after
    // every reply owed by the same station that was coming at all.
    if (answered && !request.isEmpty() && !requests_.isEmpty() &&
        std::all_of(requests_.begin(), requests_.end(), [&](const QByteArray& r) {
            return r.size() >= 2 && r[0] == request[0] && !RepliesAlike(r, request);
        })) {
        forget();
        return;
    }
    // The recorder answered: a reply still owed, queued behind this one,
    // begins within the ceiling from now.
    if (waitDue()) since_ = now;
    // The frame may be a reply given up on, come later still: then the
    // attempt's own reply is still to come. A frame no reply given up is
    // alike is the attempt's own, and one given up may still come: either
    // way a reply stands in, once.
    if (expired_ == 0) return;
    --expired_;
    ++standIn_;
    if (std::any_of(requests_.begin(), requests_.end(), [&](const QByteArray& r) { return RepliesAlike(r, request); })) {
        request_ = request;
        note(request);
    }
    since_ = now;
}

bool LateGuard::waitDueFor(const QByteArray& next) const {
    if (!waitDue()) return false;
    return std::any_of(requests_.begin(), requests_.end(),
                       [&](const QByteArray& r) { return r != next && RepliesAlike(r, next); });
}

void LateGuard::expire(Clock::time_point now) {
    if (owed_ + standIn_ + expired_ == 0 || now - since_ < silence()) return;
    if (waitDue()) {
        quietPassed();
        since_ = now;
    } else {
        // A second length passed: what was given up is forgotten.
        expired_ = 0;
    }
    clearIfDone();
}

void LateGuard::dropped(int n) {
    for (; n > 0 && standIn_ > 0; --n) --standIn_;
    for (; n > 0 && owed_ > 0; --n) --owed_;
    expired_ = std::max(0, expired_ - n);
    clearIfDone();
}

void LateGuard::quietPassed() {
    // A wait for replies that timed out gives them up, but a frame taken
    // later may still be one of them; a wait for a stand-in ends it all.
    expired_ = standIn_ > 0 || owed_ == 0 ? 0 : expired_ + owed_;
    owed_ = standIn_ = 0;
    clearIfDone();
}

}  // namespace modbus
