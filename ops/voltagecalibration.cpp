/*
 * Reads one channel's live voltage register; the value stays empty unless the reply was intact.
 */
#include "voltagecalibration.h"

#include "registermap.h"

namespace ops {

VoltageReading Calibration::readVoltage(uint8_t station, int channel) {
    VoltageReading r;
    r.exchange = ReadRegisters(link_, station, modbus::reg::LiveVoltage(channel), 1, options_);
    r.value = RegisterOf(r.exchange, 0);
    return r;
}

}  // namespace ops
