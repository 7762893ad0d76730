#pragma once
// The three hexadecimal renderings of frames. Upper-case, two digits a byte.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace modbus {

// Two upper-case hexadecimal digits: 0x0A gives "0A".
QString FormatHex(uint8_t bb);

// Request text: each byte followed by a space (a trailing space included).
QString RequestText(const QByteArray& request);

// Reply text: a space before each byte, none after the last. Empty for an
// empty array.
QString ShowHex(const QByteArray& inx);

// Data text: as ShowHex over bytes 3 .. size-3 of a read reply (station,
// function, byte count and CRC left out). Empty for fewer than six bytes.
QString ShowModbusDateHex(const QByteArray& inx);

}  // namespace modbus
