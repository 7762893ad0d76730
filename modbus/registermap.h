#pragma once
// Every address of the recorder the program uses, and the waits of each
// exchange. Addresses are protocol addresses, counted from 0.
#include <chrono>
#include <cstdint>

namespace modbus::reg {

// Holding registers (function 0x03 to read, 0x06 / 0x10 to write).
inline constexpr uint16_t kLiveVoltage0 = 0x0008;     // raw voltage of channel n at 8 + n
inline constexpr uint16_t kClockRead = 0x001C;        // 28..31: min/sec, day/hour, weekday/month, 0x20/year (BCD)
inline constexpr uint16_t kClockReadCount = 4;
inline constexpr uint16_t kClockWrite = 0x0022;       // 34..37, same layout; takes effect on coil 8
inline constexpr uint16_t kRecordCount = 0x0026;      // 38
inline constexpr uint16_t kRecordPointer = 0x0027;    // 39, read and cleared together with 40
inline constexpr uint16_t kRecordPointerCount = 2;
inline constexpr uint16_t kRecordInterval = 0x002D;   // 45, seconds
inline constexpr uint16_t kChannelParams0 = 0x0031;   // 49 + 7n .. 55 + 7n
inline constexpr uint16_t kChannelParamsCount = 7;
inline constexpr uint16_t ChannelParams(int n) { return uint16_t(kChannelParams0 + 7 * n); }
inline constexpr uint16_t LiveVoltage(int n) { return uint16_t(kLiveVoltage0 + n); }

// Coils (function 0x05, always switched on).
inline constexpr uint16_t kCoilManualRecord = 0;
inline constexpr uint16_t kCoilCountCleared = 3;
inline constexpr uint16_t kCoilSetClock = 8;

// Record memory (function 0x04): the address field is a byte offset, the
// quantity counts 16-bit registers.
inline constexpr uint8_t kReadRegisters = 0x03;
inline constexpr uint8_t kReadRecordMemory = 0x04;
inline constexpr int kRecordMemoryLast = 0xFFFF;
inline constexpr int kBlockRegisters = 100;           // 200-byte blocks of the page downloads
inline constexpr int kBlockBytes = 200;

}  // namespace modbus::reg

namespace modbus::wait {
using std::chrono::milliseconds;
inline constexpr milliseconds kRealtimeHalf{100};     // 100 ms, green lamp, 100 ms
inline constexpr milliseconds kRead{200};             // clock, interval, parameters, voltage, record count
inline constexpr milliseconds kReadPointer{400};      // second read of the record information
inline constexpr milliseconds kRecordMemory{300};     // below 100 registers
inline constexpr int kRecordMemoryPerRegisterMs = 5;  // from 100 registers up
inline constexpr milliseconds kSetRegister{500};
inline constexpr milliseconds kSetCoil{300};
inline constexpr milliseconds kSetRegisters{200};
inline constexpr milliseconds kClockStep{500};        // pause after each clock register
inline constexpr milliseconds kPagePause{600};        // between blocks of a page download
}  // namespace modbus::wait
