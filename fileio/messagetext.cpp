/*
 * Makes text from a file fit to quote in a message: control characters become visible codes, and
 * long text is cut.
 */
#include "messagetext.h"

namespace fileio {

QString Printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(uint(u), 2, 16, QLatin1Char('0')).toUpper();
        else if (u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString Quoted(const QString& text, qsizetype length) {
    if (text.size() <= length) return Printable(text);
    // Never half a character outside the basic plane.
    if (length > 0 && text.at(length - 1).isHighSurrogate()) --length;
    // Cut before escaping, so that a code such as \x0A stays whole; the result can therefore be
    // longer than `length`.
    return Printable(text.left(length)) + QStringLiteral("…");
}

}  // namespace fileio
