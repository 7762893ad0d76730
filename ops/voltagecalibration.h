#pragma once
// The two-point calibration of channel n: the live voltage read at the low
// and at the high point, and from them and the values the channel should
// show there, the coefficient and the offset of its parameter block.
#include "calibration.h"  // device_core: the maths
#include "exchange.h"

#include <cstdint>
#include <optional>

namespace modbus {
class ModbusLink;
}

namespace ops {

struct VoltageReading {
    Exchange exchange;
    std::optional<uint16_t> value;  // register 8 + n, from an intact reply
    bool ok() const { return exchange.ok(); }
};

class Calibration {
public:
    Calibration(modbus::ModbusLink& link, const ExchangeOptions& options) : link_(link), options_(options) {}
    VoltageReading readVoltage(uint8_t station, int channel);
    // The coefficient and offset; nothing when the voltages do not rise.
    static std::optional<device::CalibrationResult> compute(const device::CalibrationInput& in) {
        return device::Calibrate(in);
    }

private:
    modbus::ModbusLink& link_;
    ExchangeOptions options_;
};

}  // namespace ops
