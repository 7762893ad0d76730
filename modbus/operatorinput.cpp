/*
 * Turns text typed by the operator into numbers, giving nothing when it does not fit. The decimal
 * readers share ParseNumber, which settles the notation; the floor, rounding and station readers
 * then check the range on the double it returns. Hexadecimal bytes take their own path. Only the
 * station reader reports a refusal itself.
 */
#include "operatorinput.h"

#include <QLocale>
#include <cfenv>
#include <cctype>
#include <cmath>

namespace modbus {

std::optional<double> ParseNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Plain decimal notation only: digits, one point, a leading sign.
    bool digit = false, point = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // isDigit() also accepts digits of other scripts, hence the ASCII limit.
        if (c.isDigit() && c.unicode() < 128) digit = true;
        else if (c == u'.' && !point) point = true;
        else if ((c == u'-' || c == u'+') && i == 0) continue;
        else return std::nullopt;
    }
    // Refuses a lone sign or point.
    if (!digit) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

double RoundHalfEven(double v) {
    // nearbyint() follows the current rounding mode, so that is set here and put back afterwards.
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(old);
    return r;
}

std::optional<int> ParseFloorInRange(const QString& text, int lo, int hi) {
    const auto v = ParseNumber(text);
    if (!v) return std::nullopt;
    const double f = std::floor(*v);
    // Checked before the cast, since converting a double beyond int's range is undefined. With lo
    // = 0, "-0.5" floors to -1 and is refused.
    if (f < lo || f > hi) return std::nullopt;
    return int(f);
}

std::optional<int> ParseRoundedInRange(const QString& text, int lo, int hi) {
    const auto v = ParseNumber(text);
    if (!v) return std::nullopt;
    const double r = RoundHalfEven(*v);
    // With hi = 255, 255.4 rounds to 255 and passes; 255.5 becomes 256 and is refused.
    if (r < lo || r > hi) return std::nullopt;
    return int(r);
}

std::optional<uint8_t> ParseHexByte(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 2) return std::nullopt;
    for (QChar c : t)
        if (!isxdigit(c.toLatin1()) || c.unicode() > 127) return std::nullopt;
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    if (!ok || v > 0xFF) return std::nullopt;
    return uint8_t(v);
}

std::optional<uint8_t> StationFromText(const QString& text, Messenger& messenger) {
    // "17.0" passes as 17, "17.5" does not.
    if (const auto v = ParseNumber(text); v && *v == std::floor(*v) && *v >= 0 && *v <= 255) return uint8_t(*v);
    messenger.show(Messenger::Icon::Warning, QStringLiteral("系统提示"),
                   QStringLiteral("设备地址必须是 0 到 255 的整数，请检查“设备地址”。"));
    return std::nullopt;
}

}  // namespace modbus
