#pragma once
// The recorder's actions on its records: 手动记录 (coil 0 takes a record
// now), 清指针 (the record pointer written to 0) and 清条数 (the record count
// written to 0, then coil 3, on which the recorder clears its memory). Each
// write is an exchange of its own and comes back with its verdict; showing
// the replies is the caller's.
#include "exchange.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace modbus {
class ModbusLink;
}

namespace ops {

// 手动记录. Each switching-on of coil 0 takes a record, so the request goes
// out once, never repeated by a retry: a lost reply does not show that the
// recorder missed it, and a second request would make a second record.
Exchange ManualRecord(modbus::ModbusLink& link, uint8_t station, const ExchangeOptions& options);

// 清指针: registers 39 and 40 written to 0. The next record goes to byte 0
// again; the count and the bytes stored stay as they were.
Exchange ClearPointer(modbus::ModbusLink& link, uint8_t station, const ExchangeOptions& options);

struct ClearCountResult {
    Exchange count;  // register 38 written to 0
    Exchange coil;   // coil 3; not sent when the count's write was not, or was cut off
};

// 清条数: the count written to 0, then coil 3. The writes may be repeated
// by a retry: a second time leaves the recorder as the first did.
// `countWritten` is told of the count's write before the coil goes out.
ClearCountResult ClearCount(modbus::ModbusLink& link, uint8_t station, const ExchangeOptions& options,
                            const std::function<void(const Exchange&)>& countWritten = {});

}  // namespace ops
