/*
 * Reads and writes a channel's parameter block as one exchange each. A reading keeps the raw
 * registers beside their decoded values, and both stay zero when the exchange fails.
 */
#include "parameters.h"

#include "frames.h"
#include "registermap.h"

namespace ops {

namespace reg = modbus::reg;

ParameterBlock Parameters::read(uint8_t station, int channel) {
    ParameterBlock b;
    b.exchange = ReadRegisters(link_, station, reg::ChannelParams(channel), reg::kChannelParamsCount, options_);
    if (!b.ok()) return b;
    for (int k = 0; k < device::kParamCount; ++k) {
        b.raw[size_t(k)] = RegisterOf(b.exchange, k).value_or(0);
        b.values[size_t(k)] = device::DecodeParam(k, b.raw[size_t(k)]);
    }
    return b;
}

Exchange Parameters::write(uint8_t station, int channel, const ParameterRaw& raw) {
    QByteArray data;
    // Registers go out high byte first: 0x1234 is appended as 12, then 34.
    for (uint16_t v : raw) data.append(char(v >> 8)).append(char(v & 0xFF));
    const auto request = modbus::BuildWriteRegisters(station, reg::ChannelParams(channel), data);
    // When no request could be built, nothing is sent and the caller gets a default Exchange.
    if (!request) return {};
    Request r;
    r.bytes = *request;
    r.wait = modbus::wait::kSetRegisters;
    return Ask(link_, r, options_);
}

}  // namespace ops
