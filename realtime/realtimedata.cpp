/*
 * Turns the operator's typed fields into a request frame and the recorder's reply into display
 * texts, without touching a widget or the port. ParseRequest yields what BuildRequest sends;
 * DoData takes each register of the reply through SignedRaw and FormatValue. Nothing is kept
 * between calls, and the parsers give either a usable value or the message to show.
 */
#include "realtimedata.h"

#include "frames.h"
#include "operatorinput.h"

#include <cstdlib>

namespace realtime {
namespace {

constexpr int kMinimumReply = 6;     // anything shorter is an exception reply or a fragment
constexpr int kNoValue = 0xFFFF;     // the recorder's "nothing measured"
constexpr int kHighestPositive = 40000;

QString FieldMessage(const QString& field, int lo) {
    return QStringLiteral("%1必须是 %2 到 255 的整数").arg(field).arg(lo);
}

}  // namespace

std::variant<Request, QString> ParseRequest(const RequestFields& f) {
    const auto station = modbus::ParseFloorInRange(f.station, 0, 255);
    if (!station) return FieldMessage(QStringLiteral("设备地址"), 0);
    const auto start = modbus::ParseFloorInRange(f.start, 1, 255);
    if (!start) return FieldMessage(QStringLiteral("起始地址"), 1);
    const auto function = modbus::ParseFloorInRange(f.function, 0, 255);
    if (!function) return FieldMessage(QStringLiteral("功能号"), 0);
    const auto count = modbus::ParseFloorInRange(f.count, 0, 255);
    if (!count) return FieldMessage(QStringLiteral("数据长度"), 0);
    // The ranges above make the casts lossless, and a start of 1 becomes wire address 0.
    return Request{uint8_t(*station), uint8_t(*function), uint8_t(*start - 1), uint8_t(*count)};
}

std::variant<int, QString> ParseInterval(const QString& text) {
    if (const auto ms = modbus::ParseRoundedInRange(text, 1, 65535)) return *ms;
    return QStringLiteral("定时(ms)必须是 1 到 65535 的整数（毫秒）");
}

QByteArray BuildRequest(const Request& r) {
    return modbus::BuildFrame6(r.station, r.function, 0x00, r.startLow, 0x00, r.count);
}

int SignedRaw(uint16_t raw) {
    // Must come before the next test, which would turn 65535 into -1.
    if (raw == kNoValue) return 0;
    // 40001 becomes -25535 and 65534 becomes -2.
    if (raw > kHighestPositive) return int(raw) - 65536;
    return raw;
}

QString FormatValue(int raw, int divisor) {
    // In whole hundredths, rounded half away from zero, so the text never
    // depends on how a binary fraction happens to fall.
    const long long num = 100LL * raw * (divisor < 0 ? -1 : 1);
    const long long den = std::llabs(divisor);
    // For 3305 / 1000, num is 330500, q 330 and r 500; twice r reaches den, so q becomes 331. The
    // direction comes from num because q may be 0 and has no sign then.
    long long q = num / den;
    const long long r = num % den;
    if (2 * std::llabs(r) >= den) q += num < 0 ? -1 : 1;
    const bool negative = q < 0;
    const long long a = std::llabs(q);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(a / 100, 2, 10, QLatin1Char('0'))
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

QList<ValueText> DoData(const QByteArray& inx, int maxLength, std::span<const int16_t> valueDivisor, int boxCount) {
    QList<ValueText> out;
    if (inx.size() < kMinimumReply) return out;
    for (int k = 0; k < maxLength && k < boxCount; ++k) {
        const auto raw = modbus::ReplyRegister(inx, k);
        if (!raw) break;  // the rest did not arrive
        // Skips only this value; later ones keep their own index and may still be shown.
        if (size_t(k) >= valueDivisor.size() || valueDivisor[size_t(k)] == 0) continue;
        out << ValueText{k, FormatValue(SignedRaw(*raw), valueDivisor[size_t(k)])};
    }
    return out;
}

}  // namespace realtime
