/*
 * Recognises Modbus RTU requests in raw bytes and puts the CRC on replies. SplitBurst tries each
 * position with the length from RequestLength and accepts a request only when CrcOk agrees.
 * Nothing is kept between calls.
 */
#include "protocol.h"

namespace sim {

uint16_t Crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void AppendCrc(Bytes& frame) {
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
}

bool CrcOk(const uint8_t* data, size_t length) {
    if (length < 3) return false;
    // The last two bytes are the CRC itself and stay out of the sum.
    const uint16_t crc = Crc16(data, length - 2);
    return data[length - 2] == (crc & 0xFF) && data[length - 1] == (crc >> 8);
}

int RequestLength(const uint8_t* data, size_t available) {
    if (available < 2) return -1;
    switch (data[1]) {
        case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x08:
            return 8;
        case 0x07: case 0x0B: case 0x0C: case 0x11:
            return 4;
        case 0x0F: case 0x10:  // ... quantity (2), byte count, data, CRC
            // The 9 counts everything but the data: two registers have a byte count of 4, giving
            // 13.
            return available < 7 ? -1 : 9 + data[6];
        case 0x16:
            return 10;
        case 0x17:
            return available < 11 ? -1 : 13 + data[10];
        default:
            return 0;
    }
}

std::vector<Piece> SplitBurst(const Bytes& burst) {
    std::vector<Piece> pieces;
    const size_t n = burst.size();
    size_t junkStart = 0;
    size_t pos = 0;
    auto flushJunk = [&](size_t end) {
        if (end > junkStart) pieces.push_back({Bytes(burst.begin() + long(junkStart), burst.begin() + long(end)), false});
    };
    while (pos < n) {
        const int known = RequestLength(burst.data() + pos, n - pos);
        // A function without a known length can only be the rest of the burst.
        const size_t len = known > 0 ? size_t(known) : known == 0 ? n - pos : 0;
        // The size test comes before CrcOk, which would otherwise read past the burst.
        if (len >= 4 && pos + len <= n && CrcOk(burst.data() + pos, len)) {
            flushJunk(pos);
            pieces.push_back({Bytes(burst.begin() + long(pos), burst.begin() + long(pos + len)), true});
            pos += len;
            junkStart = pos;
        } else {
            // Moves on by one byte only, so a request right behind noise is still found; the
            // skipped bytes stay in the junk run until flushJunk.
            ++pos;
        }
    }
    flushJunk(n);
    return pieces;
}

Bytes ExceptionReply(uint8_t station, uint8_t function, uint8_t code) {
    Bytes r{station, uint8_t(function | 0x80), code};
    AppendCrc(r);
    return r;
}

}  // namespace sim
