#pragma once
// Register values of the recording interval and of the channel parameter
// block, as the boxes show them and as they are written back.
//
// The block (seven registers from 49 + 7n): +0 correction coefficient,
// +1 offset, +2 voltage minimum, +3 voltage maximum, +4 low-point value,
// +5 high-point value, +6 point type code. A negative value v is stored as
// v + 65535 (not 65536), so the signed registers read raw values from 35000
// up as raw - 65535: -30535 .. 34999 survive a write and a read.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace device {

inline constexpr int kParamCount = 7;
inline constexpr int kSignedFrom = 35000;      // signed registers: raw from here stands for raw - 65535
inline constexpr int kNegativeBias = 65535;

// The interval register read as a signed 16-bit number: nothing when the
// high byte is 0x80 or more (the box then keeps its text).
std::optional<int> DecodeInterval(uint16_t raw);

// Register +k of the block as its box shows it. Registers +0 and +2 are
// shown as the raw unsigned value (a coefficient above 32767 reads back as
// the raw number); +1 (the offset, negative whenever the calibration gives a
// negative one) and +3..+6 are signed.
int DecodeParam(int k, uint16_t raw);

// A typed value as it is written: v + 65535 when negative, then rounded to
// the nearest whole number (a half to the even neighbour). Nothing when the
// result does not fit 16 bits.
std::optional<uint16_t> EncodeParam(double v);

// Warnings before a write, in the order they are shown (the write goes on
// after them). `v` holds the seven box values by register.
QStringList ParamWarnings(const std::array<double, kParamCount>& v);

// The values "参数复位" puts into the boxes.
inline constexpr std::array<int, kParamCount> kResetValues{10000, 0, 0, 5000, 0, 5000, 6};

}  // namespace device
