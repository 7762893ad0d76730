#pragma once
// One exchange of a device operation (a register read, a register or coil
// write), run one of three ways, and what came of it.
//
//   Window      as the link is set: with 快速通讯 off the window's fixed
//               wait for the request, and whatever arrived then is the reply;
//               with it on the verified exchange with the link's settings.
//               The receive threshold is the one the window sets for the
//               request.
//   FixedWaits  the fixed wait for the request, the threshold the length of
//               the reply, everything that arrived judged once.
//   Verified    the verified exchange with the timeout and retries given.
//
// Nothing here shows anything: the caller shows the reply, says how the
// operation went and names what failed.
#include "replycheck.h"

#include <QByteArray>
#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <optional>

namespace modbus {
class ModbusLink;
}

namespace ops {

struct Way {
    enum class Kind { Window, FixedWaits, Verified };
    Kind kind = Kind::Window;
    std::chrono::milliseconds timeout{1000};  // Verified: the response timeout of one attempt
    int retries = 2;                          // Verified: further attempts after a failed one
};

struct Exchange {
    QByteArray request;
    bool sent = false;         // the request went out (and, FixedWaits and Verified, its wait was not cut off)
    bool interrupted = false;  // the wait was cut off: the window closing, the port lost, an interrupt
    QByteArray reply;          // what was taken as the reply: Window, everything that arrived (fixed
                               // wait) or the reply frame (快速通讯); FixedWaits and Verified,
                               // everything the last attempt received
    modbus::ReplyVerdict verdict;  // what `reply` is to the request
    // Window: the link's own verdict on everything received for the request
    // (nothing when nothing went out).
    std::optional<modbus::ReplyVerdict> received;
    QDateTime sentAt;  // the PC's clock as the (last) request left
    int attempts = 0;  // requests sent
    bool ok() const { return sent && verdict.ok(); }
    // The reply frame itself, past an echo or noise in front of it.
    QByteArray frame() const { return verdict.frame(reply); }
    int retries() const { return attempts > 1 ? attempts - 1 : 0; }
};

// One exchange of `request`. `fixedWait` is the window's wait for it;
// `windowThreshold` the receive threshold the window sets (Window only).
// `once`: a request that acts each time it lands (coil 8) is never sent
// again by a retry.
Exchange Ask(modbus::ModbusLink& link, const QByteArray& request, std::chrono::milliseconds fixedWait,
             std::optional<int> windowThreshold, const Way& way, bool once = false);

// The register reads and writes of the device operations, built for `station`.
QByteArray ReadRegistersRequest(uint8_t station, uint16_t start, uint16_t count);
QByteArray WriteRegisterRequest(uint8_t station, uint16_t address, uint16_t value);
QByteArray WriteCoilRequest(uint8_t station, uint16_t address, bool on);

// A register read: `count` registers from `start`, with the window's wait and
// threshold for a read.
Exchange ReadRegisters(modbus::ModbusLink& link, uint8_t station, uint16_t start, uint16_t count, const Way& way);
// A single register write, with the window's wait and threshold for it.
Exchange WriteRegister(modbus::ModbusLink& link, uint8_t station, uint16_t address, uint16_t value, const Way& way);

// Register `k` of an intact read reply.
std::optional<uint16_t> RegisterOf(const Exchange& read, int k);

}  // namespace ops
