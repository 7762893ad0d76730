#pragma once
// One exchange of an operation, with either of the two policies, and what
// came of it: the request, what arrived, the verdict and the attempts. The
// record information, the coil actions and the live read are made of these.
//
//   FixedWaits  the request waits a fixed time, and whatever arrived then is
//               the reply (judged, never asked for again).
//   Verified    the wait ends at the first complete reply to the request; a
//               missing or damaged one is asked for again (retries).
//
// How the exchange shows itself on the link (the command box, the reply
// box, the receive threshold) is given with it; showing the reply, and
// anything decoded from it, is the caller's.
#include "replycheck.h"

#include <QByteArray>
#include <QDateTime>
#include <chrono>
#include <optional>

namespace modbus {
class ModbusLink;
struct FastMode;
}  // namespace modbus

namespace ops {

enum class Policy { FixedWaits, Verified };

struct ExchangeOptions {
    Policy policy = Policy::FixedWaits;
    // Verified: the response timeout of one attempt and the further attempts.
    std::chrono::milliseconds timeout{1000};
    int retries = 2;
};

// The window's policy: the verified exchange with 快速通讯 on (its timeout
// and retries), the fixed waits with it off.
ExchangeOptions WindowOptions(const modbus::FastMode& fast);

// One request as it goes out.
struct Ask {
    QByteArray request;
    std::chrono::milliseconds wait{0};  // FixedWaits: the time the reply is waited for
    std::optional<int> threshold;       // the receive threshold set for the reply
    bool appendCommand = false;         // shown after the request shown before it
    bool clearState = true;             // the request empties the reply box
    bool once = false;                  // never sent twice (a coil that acts each time)
};

struct Exchanged {
    QByteArray request;
    QDateTime sentAt;          // when the exchange began: its first request left
    bool sent = false;         // false: the port was closed or the window closing; nothing went out
    bool interrupted = false;  // the window closed or the port was lost during the wait
    QByteArray received;       // everything the (last) attempt received
    QByteArray reply;          // what the window shows: FixedWaits all that arrived, Verified the
                               // reply frame (empty when none came through)
    std::optional<modbus::ReplyVerdict> verdict;  // on what was received, once a reply was taken
    int attempts = 0;          // requests sent
    // Sent, waited for to the end, and answered.
    bool ok() const { return sent && !interrupted && verdict && verdict->ok(); }
    // The reply frame, past an echo or noise in front of it; empty unless ok().
    QByteArray frame() const { return ok() ? verdict->frame(received) : QByteArray(); }
    int retries() const { return attempts > 1 ? attempts - 1 : 0; }
};

Exchanged Exchange(modbus::ModbusLink& link, const Ask& ask, const ExchangeOptions& options);

}  // namespace ops
