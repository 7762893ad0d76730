#pragma once
// One exchange of an operation, with either of the two policies, and what
// came of it: the request, what arrived, the verdict and the attempts. Every
// operation of ops/ is made of these.
//
//   FixedWaits  the request waits a fixed time, and whatever arrived then is
//               the reply (judged, never asked for again).
//   Verified    the wait ends at the first complete reply to the request; a
//               missing or damaged one is asked for again (retries). A
//               single write (function 5 or 6) while the port's adapter is
//               not known is preceded by a read of the record count, whose
//               reply shows whether the adapter echoes.
//
// Either way a single write is judged by what the link knows of the
// adapter: behind an echoing one only a second copy after the echo
// confirms it, and while it is not known a lone copy confirms nothing
// (the fixed waits send no read to learn it: their frames stay as they are).
//
// How the exchange shows itself on the link (the command box, the reply
// box, the receive threshold) is given with it; showing the reply, and
// anything decoded from it, is the caller's.
#include "replycheck.h"

#include <QByteArray>
#include <QDateTime>
#include <chrono>
#include <cstdint>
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
struct Request {
    QByteArray bytes;
    std::chrono::milliseconds wait{0};  // FixedWaits: the time the reply is waited for
    std::optional<int> threshold;       // the receive threshold set for the reply
    bool appendCommand = false;         // shown after the request shown before it
    bool clearState = true;             // the request empties the reply box
    bool once = false;                  // never sent twice (a request that acts each time it lands)
};

struct Exchange {
    QByteArray request;
    QDateTime sentAt;          // when the exchange began: its first request left
    bool sent = false;         // false: the port was closed or the window closing; nothing went out
    bool interrupted = false;  // the window closed or the port was lost during the wait
    QByteArray received;       // everything the (last) attempt received
    QByteArray reply;          // what the window shows: FixedWaits all that arrived, Verified the
                               // reply frame (empty when none came through)
    // What was received is to the request; nothing when nothing was sent.
    std::optional<modbus::ReplyVerdict> verdict;
    int attempts = 0;          // requests sent
    int roundTripMs = -1;      // the last attempt, from its send to the last byte received; -1 when nothing came
    // Sent and answered. A reply that came before a wait was cut off counts:
    // a caller that must not use it then looks at `interrupted` first.
    bool ok() const { return sent && verdict && verdict->ok(); }
    // The reply frame, past an echo or noise in front of it; empty unless ok().
    QByteArray frame() const { return ok() ? verdict->frame(received) : QByteArray(); }
    // The verdict, or "no reply" when nothing was sent.
    modbus::ReplyVerdict judged() const { return verdict.value_or(modbus::ReplyVerdict{}); }
    int retries() const { return attempts > 1 ? attempts - 1 : 0; }
};

Exchange Ask(modbus::ModbusLink& link, const Request& request, const ExchangeOptions& options);

// Judges what an exchange received once more, by what the link knows of
// the adapter now: a single write whose lone copy could not confirm it
// while the adapter was not known, after a later read has shown it.
void Rejudge(const modbus::ModbusLink& link, Exchange& e);

// The register reads and writes of the device operations, built for `station`.
QByteArray ReadRegistersRequest(uint8_t station, uint16_t start, uint16_t count);
QByteArray WriteRegisterRequest(uint8_t station, uint16_t address, uint16_t value);
QByteArray WriteCoilRequest(uint8_t station, uint16_t address, bool on);

// A register read: `count` registers from `start`, with the window's wait and
// receive threshold for a read.
Exchange ReadRegisters(modbus::ModbusLink& link, uint8_t station, uint16_t start, uint16_t count,
                       const ExchangeOptions& options);
// A single register write, with the window's wait and threshold for it.
Exchange WriteRegister(modbus::ModbusLink& link, uint8_t station, uint16_t address, uint16_t value,
                       const ExchangeOptions& options);

// Register `k` of an answered read.
std::optional<uint16_t> RegisterOf(const Exchange& read, int k);

}  // namespace ops
