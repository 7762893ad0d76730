#pragma once
// The recorder's clock as the seven boxes txtTime(0)..txtTime(6) show it.
//
// Each field is one packed-BCD byte on the recorder, and a box holds that
// byte in hexadecimal, which for a BCD byte shows its decimal digits (0x25
// is shown as 25). Box index: 0 second, 1 minute, 2 hour, 3 weekday
// (1 = Sunday .. 7), 4 day, 5 month, 6 year within the century.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace device {

inline constexpr int kClockBoxes = 7;
inline constexpr uint8_t kCentury = 0x20;  // high byte of the year register, never shown

// A byte as a box shows it: upper-case hexadecimal without a leading zero
// (0x05 gives "5", 0x25 gives "25").
QString ClockByteText(uint8_t b);

// Box `box` from a reply to the read of registers 28..31, or nothing when its
// byte did not arrive. The function code is the caller's to check.
std::optional<QString> ClockBoxFromReply(const QByteArray& reply, int box);

// The boxes from the PC's clock: plain decimal numbers, weekday Sunday = 1,
// year minus 2000.
std::array<QString, kClockBoxes> ClockTextsFrom(const QDateTime& t);

struct RegisterWrite {
    uint16_t address;
    uint8_t high, low;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

// The four register writes of a clock write, in the order they are sent:
// year register (37) first, minute/second register (34) last. `bytes` holds
// the boxes' bytes by box index.
std::array<RegisterWrite, 4> ClockWriteOrder(const std::array<uint8_t, kClockBoxes>& bytes);

}  // namespace device
