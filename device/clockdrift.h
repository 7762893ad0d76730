#pragma once
// How far the recorder's clock is from the PC's, and the timing of
// "同步时钟". The recorder keeps local wall time without a time zone, so
// both clocks are compared as wall times counted like UTC (a change to or
// from summer time on the PC does not show as drift).
#include "wiretime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace device {

// The recorder's clock from an intact reply to the read of registers 28..31:
// century and year, month, day, hour, minute, second in BCD. Nothing when
// the bytes are no valid date and time.
std::optional<QDateTime> RecorderClock(const QByteArray& frame);

// The PC's time as a wall time counted like UTC.
QDateTime WallTime(const QDateTime& pc);

// Seconds the recorder is ahead (positive) or behind (negative), from its
// clock as read and the PC's wall time at the moment it was read. The
// recorder shows whole seconds, so on average it is half a second past what
// it shows; the figure is rounded to whole seconds.
qint64 DriftSeconds(const QDateTime& recorder, const QDateTime& pcWallAtRead);

// "设备时钟比电脑慢 12 秒", "设备时钟比电脑快 1 小时 2 分 5 秒",
// "设备时钟与电脑时钟一致".
QString DriftWords(qint64 seconds);

// "同步时钟": the clock write is four register writes, each with its wait
// and pause, and the recorder takes the new clock when coil 8 lands. The
// second written is the first whole second at least `leadMs` after `pcWall`;
// `coilAtMs` is how long after `pcWall` the coil must land (the written
// second then begins as it does).
struct SyncTarget {
    QDateTime second;  // the wall time written
    qint64 coilAtMs;   // from pcWall
};
SyncTarget SyncTargetAfter(const QDateTime& pcWall, qint64 leadMs);

// The time a request of `bytes` takes on the line at `baud`, with the
// recorder's silence of 3.5 characters that ends it (modbus/wiretime.h).
using modbus::LineMs;

// The PC's wall time when the recorder reads its clock: the read request
// (8 bytes) lands one line time after it left at `pcWallAtSend`.
QDateTime ClockReadMoment(const QDateTime& pcWallAtSend, int baud);

// "同步时钟" from the moment it starts (`pcWallAtStart`, the PC's wall
// time): the four register writes of "写时钟" run first with their fixed
// waits (each write's own wait and the pause after it), so the second
// written is the first whole second at least that long and a margin of
// 300 ms after the start (so the wait before the coil is never negative);
// coil 8 (8 bytes) leaves its line time before that second begins, so the
// second begins as it lands.
struct SyncPlan {
    QDateTime second;   // the wall time written
    qint64 coilSendMs;  // when coil 8 leaves, from the start
};
SyncPlan PlanSync(const QDateTime& pcWallAtStart, int baud);
// How long to wait before sending coil 8, `elapsedMs` after the start;
// 0 once it is due or past due.
qint64 WaitBeforeCoilMs(const SyncPlan& plan, qint64 elapsedMs);

}  // namespace device
