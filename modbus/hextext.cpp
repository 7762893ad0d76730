/*
 * Renders bytes as upper-case hexadecimal through one two-digit helper; reply and data texts share
 * a loop over an inclusive range, while request text puts its spaces after the bytes.
 */
#include "hextext.h"

namespace modbus {
namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

void AppendByte(QString& s, uint8_t b) {
    s.append(QChar::fromLatin1(kDigits[b >> 4]));
    s.append(QChar::fromLatin1(kDigits[b & 0xF]));
}

QString Spaced(const QByteArray& bytes, qsizetype from, qsizetype to) {
    QString s;
    // An empty array arrives as 0 to -1 and ends here.
    if (to < from) return s;
    s.reserve((to - from + 1) * 3);
    for (qsizetype i = from; i <= to; ++i) {
        s.append(u' ');
        AppendByte(s, uint8_t(bytes[i]));
    }
    return s;
}
}  // namespace

QString FormatHex(uint8_t bb) {
    QString s;
    AppendByte(s, bb);
    return s;
}

QString RequestText(const QByteArray& request) {
    QString s;
    s.reserve(request.size() * 3);
    for (char c : request) {
        AppendByte(s, uint8_t(c));
        s.append(u' ');
    }
    return s;
}

QString ShowHex(const QByteArray& inx) { return Spaced(inx, 0, inx.size() - 1); }

QString ShowModbusDateHex(const QByteArray& inx) {
    if (inx.size() < 6) return {};
    // A seven-byte reply gives 3 to 4, its one register.
    return Spaced(inx, 3, inx.size() - 3);
}

}  // namespace modbus
