#pragma once
// The timing of `km4706 clock --set-now`, on a clock the caller reads: the
// four clock registers are written with a second a little ahead, and coil 8
// goes out so that it lands as the PC's clock reaches that second.
#include <QDateTime>

namespace fleetrun {

// How far ahead of now the first try writes. With the window's fixed waits:
// the four writes' 500 ms waits and 500 ms pauses, and 500 ms more. Else four
// times a write and its answer on the line (16 bytes) and 50 ms, and 300 ms
// more.
qint64 SetNowLeadMs(bool fixedWaits, qint32 baud);
// The lead of the next try, after the registers were written too late.
qint64 NextSetNowLeadMs(qint64 leadMs);
// The second written: the first whole second after now + leadMs.
QDateTime SecondToWrite(const QDateTime& now, qint64 leadMs);
// When coil 8 leaves: its line time (8 bytes at 10 bits, and 3.5 characters
// of silence; device::LineMs, as 同步时钟 times it) before `written` begins.
QDateTime CoilSendTime(const QDateTime& written, qint32 baud);
// Whether coil 8 can still leave in time, 5 ms to spare, when the registers
// are written at `now`.
bool InTimeForCoil(const QDateTime& now, const QDateTime& written, qint32 baud);

}  // namespace fleetrun
