#include "clockset.h"

#include "clockdrift.h"
#include "link.h"

namespace fleetrun {
namespace {

constexpr int kWriteAndAnswerBytes = 16;
constexpr int kCoilBytes = 8;
constexpr qint64 kSpareMs = 5;

qint64 WireMs(int bytes, qint32 baud) { return qint64(modbus::WireTime(bytes, baud).count()); }

}  // namespace

qint64 SetNowLeadMs(bool fixedWaits, qint32 baud) {
    return fixedWaits ? 4 * (500 + 500) + 500 : 4 * (WireMs(kWriteAndAnswerBytes, baud) + 50) + 300;
}

qint64 NextSetNowLeadMs(qint64 leadMs) { return leadMs * 2 + 1000; }

QDateTime SecondToWrite(const QDateTime& now, qint64 leadMs) {
    return QDateTime::fromSecsSinceEpoch(now.addMSecs(leadMs).toSecsSinceEpoch() + 1);
}

// Coil 8 lands as 同步时钟's does: one line time (10 bits a byte and the
// silence of 3.5 characters) after it leaves.
QDateTime CoilSendTime(const QDateTime& written, qint32 baud) { return written.addMSecs(-device::LineMs(kCoilBytes, baud)); }

bool InTimeForCoil(const QDateTime& now, const QDateTime& written, qint32 baud) {
    return now.msecsTo(written) - device::LineMs(kCoilBytes, baud) >= kSpareMs;
}

}  // namespace fleetrun
