/*
 * Computes the checksum bit by bit, without a table, and compares it with a frame's tail.
 */
#include "crc16.h"

namespace modbus {

Crc Crc16(const uint8_t* data, int length) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return {uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
}

Crc Crc16(const QByteArray& cmdstring, int j) {
    // `j` is an index, not a length: 5 covers six bytes, and -1 covers none and leaves 0xFFFF.
    const int n = qBound(0, j + 1, int(cmdstring.size()));
    return Crc16(reinterpret_cast<const uint8_t*>(cmdstring.constData()), n);
}

bool ReplyCrcOk(const QByteArray& reply) {
    if (reply.size() < 3) return false;
    const int last = int(reply.size()) - 1;
    const Crc c = Crc16(reply, last - 2);
    return c.low == uint8_t(reply[last - 1]) && c.high == uint8_t(reply[last]);
}

}  // namespace modbus
