/*
 * Turns a byte count and a baud rate into whole milliseconds, rounded up; a baud of 0 or less
 * gives 0.
 */
#include "wiretime.h"

#include <cmath>

namespace modbus {

namespace {
constexpr int kWaitBitsPerByte = 11;
constexpr int kLineBitsPerByte = 10;
constexpr double kEndOfFrameChars = 3.5;
}  // namespace

std::chrono::milliseconds WireTime(int bytes, qint32 baud) {
    if (bytes <= 0 || baud <= 0) return std::chrono::milliseconds(0);
    const qint64 bits = qint64(bytes) * kWaitBitsPerByte * 1000;
    // 8 bytes at 9600 baud: 88000 / 9600 = 9.17, so 10 ms.
    return std::chrono::milliseconds((bits + baud - 1) / baud);
}

int LineMs(int bytes, int baud) {
    if (baud <= 0) return 0;
    return int(std::ceil((bytes + kEndOfFrameChars) * kLineBitsPerByte * 1000.0 / baud));
}

}  // namespace modbus
