/*
 * Reads the recorder's clock from a reply, measures how far it is from the PC's, and plans the
 * moment to send the coil that ends a synchronisation. Both clocks are held as wall time labelled
 * UTC, so their difference is free of time zone and daylight saving shifts. PlanSync picks the
 * second to write, and WaitBeforeCoilMs gives the wait still left after the time already spent.
 */
#include "clockdrift.h"

#include "registermap.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace device {
namespace {

constexpr int kClockRequestBytes = 8;
constexpr int kCoilFrameBytes = 8;
// "同步时钟": the four register writes before coil 8 take this long (each
// write's wait and the pause after it); the written second is chosen this
// much later still, so the wait before the coil is never negative.
constexpr qint64 kSyncSequenceMs = 4 * (modbus::wait::kSetRegister + modbus::wait::kClockStep).count();
constexpr qint64 kSyncMarginMs = 300;

// A nibble above 9 is not BCD and gives -1, which makes RecorderClock refuse the reply: 0x59 gives
// 59, 0x5A gives -1.
int Bcd(uint8_t b) {
    const int hi = b >> 4, lo = b & 0x0F;
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

}  // namespace

std::optional<QDateTime> RecorderClock(const QByteArray& f) {
    if (f.size() < 11) return std::nullopt;
    auto at = [&](int i) { return Bcd(uint8_t(f[i])); };
    const int minute = at(3), second = at(4), day = at(5), hour = at(6), month = at(8), century = at(9), year = at(10);
    if (minute < 0 || second < 0 || day < 0 || hour < 0 || month < 0 || century < 0 || year < 0) return std::nullopt;
    const QDate d(century * 100 + year, month, day);
    const QTime t(hour, minute, second);
    if (!d.isValid() || !t.isValid()) return std::nullopt;
    return QDateTime(d, t, Qt::UTC);
}

QDateTime WallTime(const QDateTime& pc) {
    const QDateTime local = pc.toLocalTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

qint64 DriftSeconds(const QDateTime& recorder, const QDateTime& pcWallAtRead) {
    // The recorder's reading has whole seconds only, so 500 ms are added to stand for the middle
    // of its second. Showing 12:00:00 when the PC is at 12:00:00.400, it is -400 + 500 = 100 ms
    // off, a drift of 0.
    const qint64 ms = pcWallAtRead.msecsTo(recorder) + 500;
    return qint64(std::llround(double(ms) / 1000.0));
}

QString DriftWords(qint64 s) {
    if (s == 0) return QStringLiteral("设备时钟与电脑时钟一致");
    const qint64 a = s < 0 ? -s : s;
    QStringList parts;
    const qint64 days = a / 86400, hours = a / 3600 % 24, minutes = a / 60 % 60, seconds = a % 60;
    if (days) parts << QStringLiteral("%1 天").arg(days);
    if (hours) parts << QStringLiteral("%1 小时").arg(hours);
    if (minutes) parts << QStringLiteral("%1 分").arg(minutes);
    if (seconds) parts << QStringLiteral("%1 秒").arg(seconds);
    return QStringLiteral("设备时钟比电脑%1 %2").arg(s < 0 ? QStringLiteral("慢") : QStringLiteral("快"), parts.join(QLatin1Char(' ')));
}

SyncTarget SyncTargetAfter(const QDateTime& pcWall, qint64 leadMs) {
    const QDateTime earliest = pcWall.addMSecs(leadMs);
    // Rounds up to a whole second: 12:00:00.300 with a lead of 2000 ms gives 12:00:02.300, cut to
    // :02 and then raised to :03, which is 2700 ms after the start.
    QDateTime second = earliest.addMSecs(-earliest.time().msec());
    if (second < earliest) second = second.addSecs(1);
    return {second, pcWall.msecsTo(second)};
}

QDateTime ClockReadMoment(const QDateTime& pcWallAtSend, int baud) {
    return pcWallAtSend.addMSecs(LineMs(kClockRequestBytes, baud));
}

SyncPlan PlanSync(const QDateTime& pcWallAtStart, int baud) {
    const SyncTarget target = SyncTargetAfter(pcWallAtStart, kSyncSequenceMs + kSyncMarginMs);
    // Sending starts earlier by the frame's time on the line, so that its last byte arrives as the
    // chosen second begins.
    return {target.second, target.coilAtMs - LineMs(kCoilFrameBytes, baud)};
}

qint64 WaitBeforeCoilMs(const SyncPlan& plan, qint64 elapsedMs) { return std::max<qint64>(0, plan.coilSendMs - elapsedMs); }

}  // namespace device
