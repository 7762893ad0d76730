#pragma once
// The recording interval: register 45, in seconds.
#include "exchange.h"

#include <cstdint>
#include <optional>

namespace modbus {
class ModbusLink;
}

namespace ops {

struct IntervalReading {
    Exchange exchange;
    std::optional<uint16_t> raw;  // the register, from an intact reply
    // The register as a signed 16-bit number of seconds; nothing when it is
    // negative (the window then keeps its box).
    std::optional<int> seconds;
    bool ok() const { return exchange.ok(); }
};

class Interval {
public:
    Interval(modbus::ModbusLink& link, const ExchangeOptions& options) : link_(link), options_(options) {}
    IntervalReading read(uint8_t station);
    // One register write of `seconds` (0..65535, checked by the caller).
    Exchange write(uint8_t station, uint16_t seconds);

private:
    modbus::ModbusLink& link_;
    ExchangeOptions options_;
};

}  // namespace ops
