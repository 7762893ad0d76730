/*
 * Builds the coil and register writes behind the recorder's record actions and passes each to Ask,
 * whose exchange goes back to the caller. Two helpers set the wait, threshold and repeat rule; the
 * public functions supply the addresses, and clearing the count chains both helpers, register
 * first.
 */
#include "coils.h"

#include "frames.h"
#include "link.h"
#include "registermap.h"

namespace ops {
namespace {
namespace reg = modbus::reg;
namespace wait = modbus::wait;

constexpr int kCoilReplyThreshold = 5;  // the receive threshold of a coil write

Exchange SetCoil(modbus::ModbusLink& link, uint8_t station, uint16_t coil, bool once, const ExchangeOptions& options) {
    Request a;
    a.bytes = modbus::BuildWriteCoil(station, uint8_t(coil >> 8), uint8_t(coil & 0xFF), 1);
    a.wait = wait::kSetCoil;
    a.threshold = kCoilReplyThreshold;
    a.once = once;
    return Ask(link, a, options);
}

// Registers from `start` written to 0: no receive threshold is set.
Exchange ZeroRegisters(modbus::ModbusLink& link, uint8_t station, uint16_t start, int count,
                        const ExchangeOptions& options) {
    Request a;
    // Two zero bytes a register: a count of 2 gives 4. If the frame cannot be built, the request
    // is left empty.
    a.bytes = modbus::BuildWriteRegisters(station, start, QByteArray(2 * count, '\0')).value_or(QByteArray());
    a.wait = wait::kSetRegisters;
    return Ask(link, a, options);
}

}  // namespace

Exchange ManualRecord(modbus::ModbusLink& link, uint8_t station, const ExchangeOptions& options) {
    return SetCoil(link, station, reg::kCoilManualRecord, /*once=*/true, options);
}

Exchange ClearPointer(modbus::ModbusLink& link, uint8_t station, const ExchangeOptions& options) {
    return ZeroRegisters(link, station, reg::kRecordPointer, reg::kRecordPointerCount, options);
}

ClearCountResult ClearCount(modbus::ModbusLink& link, uint8_t station, const ExchangeOptions& options,
                            const std::function<void(const Exchange&)>& countWritten) {
    ClearCountResult r;
    r.count = ZeroRegisters(link, station, reg::kRecordCount, 1, options);
    if (countWritten) countWritten(r.count);
    // Only an unsent or interrupted write ends it here, with `coil` left at its defaults. The
    // verdict is not consulted, so the caller has to look at both exchanges.
    if (!r.count.sent || r.count.interrupted) return r;
    // The recorder clears its memory on coil 3 once the count is 0.
    r.coil = SetCoil(link, station, reg::kCoilCountCleared, /*once=*/false, options);
    return r;
}

}  // namespace ops
