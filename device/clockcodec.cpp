#include "clockcodec.h"

#include "registermap.h"

namespace device {
namespace {

// Reply byte of each box (reply byte 3 is the first data byte; byte 9, the
// century, is not shown).
constexpr std::array<int, kClockBoxes> kReplyByte{4, 3, 6, 7, 5, 8, 10};

}  // namespace

QString ClockByteText(uint8_t b) { return QString::number(b, 16).toUpper(); }

std::optional<QString> ClockBoxFromReply(const QByteArray& reply, int box) {
    if (box < 0 || box >= kClockBoxes) return std::nullopt;
    const int at = kReplyByte[size_t(box)];
    if (reply.size() <= at) return std::nullopt;
    return ClockByteText(uint8_t(reply[at]));
}

std::array<QString, kClockBoxes> ClockTextsFrom(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    // Qt counts Monday = 1 .. Sunday = 7; the recorder Sunday = 1 .. Saturday = 7.
    const int weekday = d.dayOfWeek() % 7 + 1;
    return {QString::number(tm.second()), QString::number(tm.minute()), QString::number(tm.hour()),
            QString::number(weekday),     QString::number(d.day()),     QString::number(d.month()),
            QString::number(d.year() - 2000)};
}

std::array<RegisterWrite, 4> ClockWriteOrder(const std::array<uint8_t, kClockBoxes>& b) {
    constexpr uint16_t w = modbus::reg::kClockWrite;  // 34: minute/second
    return {{{uint16_t(w + 3), kCentury, b[6]},
             {uint16_t(w + 2), b[3], b[5]},
             {uint16_t(w + 1), b[4], b[2]},
             {w, b[1], b[0]}}};
}

}  // namespace device
