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

void LateGuard::timedOut(const QByteArray& request, std::chrono::milliseconds quiet) {
    ++owed_;
    request_ = request;
    quiet_ = std::max(quiet_, quiet);
}

void LateGuard::frameTaken() {
    // The frame may be a reply given up on, come later still: then the
    // attempt's own reply is still to come.
    if (expired_ > 0) {
        --expired_;
        ++standIn_;
    }
}

void LateGuard::dropped(int n) {
    for (; n > 0 && standIn_ > 0; --n) --standIn_;
    for (; n > 0 && owed_ > 0; --n) --owed_;
    expired_ = std::max(0, expired_ - n);
}

void LateGuard::quietPassed() {
    // A wait for replies that timed out gives them up, but a frame taken
    // later may still be one of them; a wait for a stand-in ends it all.
    expired_ = standIn_ > 0 || owed_ == 0 ? 0 : expired_ + owed_;
    owed_ = standIn_ = 0;
    if (expired_ == 0) quiet_ = std::chrono::milliseconds{0};
}

}  // namespace modbus
