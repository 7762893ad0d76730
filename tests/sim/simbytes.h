/*
 * Turns hex text into byte vectors and back, adds CRCs and joins pieces, so that a test can write
 * a request as text and compare the reply in ToHex's form.
 */
#pragma once
// Byte helpers shared by the recorder's tests.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "protocol.h"

namespace simtest {

// "01 03 00 1C" -> bytes.
inline sim::Bytes Hex(const QString& text) {
    sim::Bytes out;
    // A part that is not a hex number becomes 0, since no ok flag is passed to toUInt.
    for (const QString& part : text.split(u' ', Qt::SkipEmptyParts)) out.push_back(uint8_t(part.toUInt(nullptr, 16)));
    return out;
}

// The bytes with their CRC appended.
inline sim::Bytes Crc(sim::Bytes b) {
    sim::AppendCrc(b);
    return b;
}
inline sim::Bytes HexCrc(const QString& text) { return Crc(Hex(text)); }

inline QString ToHex(const sim::Bytes& b) {
    QStringList parts;
    for (uint8_t v : b) parts << QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u' ');
}

inline sim::Bytes Concat(std::initializer_list<sim::Bytes> parts) {
    sim::Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace simtest
