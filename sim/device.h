#pragma once
// The recorder itself, without any line: its registers, coils, clock and
// record memory, and the answer it gives to one request. Time only moves when
// Advance() is called, so everything here is deterministic and can be tested
// without a pseudo-terminal.
//
// What the recorder holds (protocol addresses, from 0):
//   holding  0 + n      live value of channel n (raw: value x 100; above 40000
//                       stands for raw - 65536; 65535 for a channel not fitted)
//            8 + n      live raw voltage of channel n (0 for a channel not fitted)
//           28..31      clock, BCD: min<<8|sec, day<<8|hour, weekday<<8|month
//                       (weekday 1 = Sunday .. 7), 0x20<<8|year
//           34..37      clock write block, same layout; taken on coil 8
//           38          record count       39 record pointer (bytes used)
//           40          kept with 39, no meaning of its own
//           45          recording interval, seconds (0: no automatic records)
//           49 + 7n ..  parameter block of channel n: coefficient, offset,
//           55 + 7n     voltage min, voltage max, low value, high value, type
//   Every other holding register up to the end of the last parameter block
//   (at least up to 63) reads 0; writes are taken only where the master writes
//   (34..40, 45, the parameter blocks).
//   coils    0  take a record now
//            3  clear the records: count 0, pointer 0, memory erased to FF
//               (the master switches it on right after writing 0 to the count)
//            8  set the clock from 34..37
//   Coils 0..15 can be read (function 0x01); only 0, 3 and 8 can be written.
//   record memory, 64 KiB, function 0x04 in the recorder's own form: the
//   address field is a byte offset, the quantity counts 16-bit registers
//   (1..255); the reply is station, 0x04, (2 x quantity) & 0xFF, then
//   2 x quantity bytes from that offset. Bytes never written, and bytes past
//   the end of memory, read 0xFF.
//   A record is 5B 5D, YY MM DD hh mm ss in BCD, then one value per channel,
//   high byte first (2 x channels + 8 bytes). Records go to the pointer; when
//   the next one would not fit the memory is full and no record is taken.
//   Clearing the pointer alone makes the next record go to byte 0 again and
//   leaves the count and the old bytes as they were.
//   Unknown functions: exception 01; addresses outside the map: 02; a
//   quantity or value the function does not allow: 03.
#include <array>
#include <cstdint>
#include <ctime>
#include <vector>

#include "protocol.h"

namespace sim {

inline constexpr int kMemoryBytes = 65536;
inline constexpr int kMaxChannels = 8;

inline constexpr uint16_t kRegLive0 = 0;
inline constexpr uint16_t kRegVoltage0 = 8;
inline constexpr uint16_t kRegClockRead = 28;
inline constexpr uint16_t kRegClockWrite = 34;
inline constexpr uint16_t kRegCount = 38;
inline constexpr uint16_t kRegPointer = 39;
inline constexpr uint16_t kRegPointerHigh = 40;
inline constexpr uint16_t kRegInterval = 45;
inline constexpr uint16_t kRegParams0 = 49;
inline constexpr int kParamsPerChannel = 7;
inline constexpr int kMinHoldingEnd = 64;

inline constexpr uint16_t kCoilRecordNow = 0;
inline constexpr uint16_t kCoilClearRecords = 3;
inline constexpr uint16_t kCoilSetClock = 8;
inline constexpr int kCoilCount = 16;

struct DeviceConfig {
    int station = 1;
    int channels = 1;
    int intervalS = 60;
    int records = 0;       // records stored before the start, dated back from `start`
    time_t start = 0;      // the clock at the start, as local wall time counted like UTC
};

// The present local wall time as a time_t that gmtime turns back into it, the
// form the recorder's clock is kept in (it has no time zone).
time_t LocalWallClockNow();

class Device {
 public:
    explicit Device(const DeviceConfig& config);

    // Moves the recorder's clock on by `seconds` (already multiplied by any
    // speed-up) and takes the records that fall due on the way.
    void Advance(double seconds);

    // The reply to a request whose CRC is right and whose station is this one
    // or 0, CRC included. Writes take effect here.
    Bytes Execute(const Bytes& request);

    int station() const { return station_; }
    void setStation(int s) { station_ = s; }
    int channels() const { return channels_; }
    int recordSize() const { return 2 * channels_ + 8; }

    uint16_t holding(int address) const;
    // As a master's write, but anywhere in the map and on the live and clock
    // registers too: a live register keeps the value given (it stops moving),
    // a clock register sets that field of the clock.
    void setHolding(int address, uint16_t value);
    bool coil(int address) const;
    void setCoil(int address, bool on);  // as a master's write (acts on 0, 3, 8)

    Bytes memory(int offset, int length) const;
    void setMemory(int offset, const Bytes& bytes);

    time_t clock() const { return time_t(now_); }
    void setClock(time_t wallTime);
    void takeRecord();  // a record dated now, as coil 0

    // The live value of a channel at a wall time, raw, as the model makes it.
    uint16_t modelValue(int channel, double wallTime) const;

 private:
    bool readable(int address, int count) const;
    bool writable(int address) const;
    void write(int address, uint16_t value);
    void writeClockRegister(int index, uint16_t value);
    bool setClockFromBcd(const std::array<uint16_t, 4>& regs);
    std::array<uint16_t, 4> clockRegisters() const;
    uint16_t liveValue(int channel) const;
    uint16_t liveVoltage(int channel) const;
    void storeRecord(double wallTime);
    int holdingEnd() const;

    int station_;
    int channels_;
    double now_;              // the clock, wall seconds
    double nextRecord_;       // when the next automatic record falls due
    int weekdayShift_ = 0;    // the weekday last set, against the calendar's
    uint16_t interval_;
    uint16_t count_ = 0;
    uint16_t pointer_ = 0;
    uint16_t pointerHigh_ = 0;
    std::array<uint16_t, 4> clockWrite_{};
    std::vector<uint16_t> params_;
    std::array<int, 2 * kMaxChannels> liveOverride_;  // -1: the model's value
    std::array<bool, kCoilCount> coils_{};
    std::vector<uint8_t> memory_;
};

uint8_t ToBcd(int v);
int FromBcd(uint8_t b);  // -1 when a digit is above 9

}  // namespace sim
