#pragma once
// The parameter block of channel n: seven registers from 49 + 7n
// (paramcodec.h says what each holds and how it is coded).
#include "paramcodec.h"
#include "exchange.h"

#include <array>
#include <cstdint>

namespace modbus {
class ModbusLink;
}

namespace ops {

using ParameterRaw = std::array<uint16_t, device::kParamCount>;

struct ParameterBlock {
    Exchange exchange;
    ParameterRaw raw{};                            // the registers, from an intact reply
    std::array<int, device::kParamCount> values{};  // as the boxes show them
    bool ok() const { return exchange.ok(); }
};

class Parameters {
public:
    Parameters(modbus::ModbusLink& link, const ExchangeOptions& options) : link_(link), options_(options) {}
    ParameterBlock read(uint8_t station, int channel);
    // The block written in one request (function 16), the registers coded
    // by the caller (device::EncodeParam).
    Exchange write(uint8_t station, int channel, const ParameterRaw& raw);

private:
    modbus::ModbusLink& link_;
    ExchangeOptions options_;
};

}  // namespace ops
