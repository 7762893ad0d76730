/*
 * Works out the timing for setting a recorder's clock to the PC's: how far ahead the written
 * second lies, when the coil frame must leave, and whether it still can.
 */
#include "clockset.h"

#include "link.h"

namespace cli {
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
    // With 4500 ms of lead, 12:00:00.200 becomes 12:00:04.700 and gives 12:00:05.
    return QDateTime::fromSecsSinceEpoch(now.addMSecs(leadMs).toSecsSinceEpoch() + 1);
}

QDateTime CoilSendTime(const QDateTime& written, qint32 baud) { return written.addMSecs(-WireMs(kCoilBytes, baud)); }

bool InTimeForCoil(const QDateTime& now, const QDateTime& written, qint32 baud) {
    return now.msecsTo(written) - WireMs(kCoilBytes, baud) >= kSpareMs;
}

}  // namespace cli
