#pragma once
#include <QByteArray>
#include <cstdint>

namespace modbus {

// CRC-16/MODBUS: polynomial 0x8005 reflected (0xA001), initial value 0xFFFF,
// input and output reflected, no final XOR. Check value over "123456789" is
// 0x4B37. On the wire the low byte goes first.
struct Crc {
    uint8_t low = 0;
    uint8_t high = 0;
    uint16_t value() const { return uint16_t(high << 8 | low); }
};

// CRC over the bytes at positions 0..j inclusive (j + 1 bytes).
Crc Crc16(const QByteArray& cmdstring, int j);
Crc Crc16(const uint8_t* data, int length);

// A reply is intact when its last two bytes are the CRC (low, then high) of
// everything before them. Replies shorter than three bytes never are.
bool ReplyCrcOk(const QByteArray& reply);

}  // namespace modbus
