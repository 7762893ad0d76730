/*
 * Reads and writes one register through the shared exchange helpers, under the options given at
 * construction.
 */
#include "interval.h"

#include "paramcodec.h"
#include "registermap.h"

namespace ops {

IntervalReading Interval::read(uint8_t station) {
    IntervalReading r;
    r.exchange = ReadRegisters(link_, station, modbus::reg::kRecordInterval, 1, options_);
    r.raw = RegisterOf(r.exchange, 0);
    // A raw 0xFFFF is -1, so seconds stays empty while ok() is still true.
    if (r.raw) r.seconds = device::DecodeInterval(*r.raw);
    return r;
}

Exchange Interval::write(uint8_t station, uint16_t seconds) {
    return WriteRegister(link_, station, modbus::reg::kRecordInterval, seconds, options_);
}

}  // namespace ops
