#pragma once
// Reading numbers the operator typed. Every text is read as a decimal number
// with surrounding spaces allowed; nothing else (no hexadecimal, no "inf").
#include "messenger.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace modbus {

std::optional<double> ParseNumber(const QString& text);

// Round to nearest, a half to the even neighbour (119.4 -> 119, 122.5 -> 122,
// 123.5 -> 124).
double RoundHalfEven(double v);

// The greatest integer not above the number, when it lies in lo..hi.
std::optional<int> ParseFloorInRange(const QString& text, int lo, int hi);

// A whole number after rounding half to even, when it lies in lo..hi.
std::optional<int> ParseRoundedInRange(const QString& text, int lo, int hi);

// The station address typed into "设备地址" (txtStationID), as a byte. A
// text that is not a whole number 0..255 shows a message naming the box and
// gives nothing: the caller sends nothing.
std::optional<uint8_t> StationFromText(const QString& text, Messenger& messenger);

// A byte typed as hexadecimal digits (one or two, "5" and "05" alike).
std::optional<uint8_t> ParseHexByte(const QString& text);

}  // namespace modbus
