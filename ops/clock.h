#pragma once
// The recorder's clock: read it, write it, set it to the PC's time
// (同步时钟) and say how far it is from the PC's.
//
// The clock is four registers of packed-BCD bytes (clockcodec.h). A write is
// four register writes, year first, each followed by the pause the window
// makes, and then coil 8, on which the recorder takes the registers as its
// clock. Nothing here touches a widget: the caller fills its boxes, shows
// the replies from the signals and says how it went.
#include "clockcodec.h"
#include "clockdrift.h"
#include "exchange.h"
#include "registermap.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace modbus {
class ModbusLink;
}

namespace ops {

using ClockBytes = std::array<uint8_t, device::kClockBoxes>;

// The PC's clock, asked as each operation needs it.
using Now = std::function<QDateTime()>;

struct ClockReading {
    Exchange exchange;
    // The seven fields as the boxes show them (the byte in hexadecimal, box
    // order of clockcodec.h), from an intact reply.
    std::array<QString, device::kClockBoxes> boxes;
    // The recorder's wall time, counted like UTC; invalid when the reply
    // holds no valid date and time (or no intact reply came).
    QDateTime recorder;
    QDateTime pcAtSend;      // the PC's clock as the request left
    QDateTime pcWallAtRead;  // the PC's wall time when the recorder read its clock
    // Seconds the recorder is ahead (negative: behind), rounded; with a valid clock.
    std::optional<qint64> drift;
    bool ok() const { return exchange.ok(); }
    bool valid() const { return ok() && recorder.isValid(); }
};

// The bytes a clock write sends for a time: the boxes' texts ("当前时间")
// taken as BCD. Nothing for a year past 2099.
std::optional<ClockBytes> ClockBytesOf(const QDateTime& t);

struct ClockWrite {
    QList<Exchange> registers;     // the register writes as far as they came, year first
    std::optional<Exchange> coil;  // coil 8, when the sequence came to it
    // The sequence ran to its end: no pause was cut off (window closing,
    // port lost, interrupt) and nothing stopped it before the coil.
    bool finished = false;
    bool pauseCut = false;  // it ended at a pause that was cut off
    // Every write sent and answered (the link's verdict on what came).
    bool allAnswered() const;
    // Every write sent, and each answered or holding the one copy that
    // cannot confirm it while the port's adapter is not known (at least one).
    bool answeredButForLoneCopies() const;
};

struct ClockOptions {
    ExchangeOptions exchange;
    // The pause after each register write (the window always makes it).
    std::chrono::milliseconds pause = modbus::wait::kClockStep;
    // End at the first write that failed (the command line), or send every
    // one whatever came back (the window, which reports them together).
    bool stopAtFailure = false;
};

struct SyncResult {
    device::SyncPlan plan;
    std::optional<ClockBytes> bytes;    // what the plan writes; nothing past 2099 (nothing is written)
    ClockWrite write;
    std::optional<ClockReading> readBack;  // when every write was answered
};

class Clock : public QObject {
    Q_OBJECT
public:
    Clock(modbus::ModbusLink& link, const ClockOptions& options, QObject* parent = nullptr);

    // One read of registers 28..31. `now` is asked as the request leaves;
    // the recorder reads its clock as the request lands, a line time later.
    ClockReading read(uint8_t station, const Now& now = {});

    // The four register writes. `station`: nothing when the port was closed
    // as the write began (nothing is sent; the pauses still run). A write
    // goes out only while the port is open.
    ClockWrite writeRegisters(std::optional<uint8_t> station, const ClockBytes& bytes);
    // Coil 8: the recorder takes the registers as its clock. It goes out
    // once, never repeated: a repeat after a lost reply would set the clock
    // again, late.
    Exchange takeRegisters(std::optional<uint8_t> station);
    // The registers and then coil 8. `beforeCoil` runs before the coil and
    // may end the sequence (false).
    ClockWrite write(std::optional<uint8_t> station, const ClockBytes& bytes, const std::function<bool()>& beforeCoil = {});

    // 同步时钟: the second to write is planned from the PC's wall time now
    // (late enough that the four writes with their fixed waits come before
    // it), coil 8 leaves one line time (LineMs) before that second begins,
    // so the second begins as it lands; then the clock is read back, when
    // every write was answered. With the fixed waits and the adapter not yet
    // known a write's lone copy confirms nothing by itself: the clock is
    // read back then too, and the writes are judged again by what the read
    // showed of the adapter (no read back is given when they still fail).
    SyncResult sync(uint8_t station, const Now& now = {});

    // Seconds `recorder` is ahead of the PC, read at `pcWallAtRead`.
    static qint64 drift(const QDateTime& recorder, const QDateTime& pcWallAtRead);

signals:
    // Before write `index` (0..3 the registers, 4 the coil), and after it
    // (`exchange.sent` false when nothing went out).
    void writing(int index);
    void written(int index, const ops::Exchange& exchange);
    // 同步时钟: the second planned, before the first write.
    void syncPlanned(const QDateTime& second);
    // 同步时钟: the writes went through; the read back comes next.
    void readingBack();

private:
    modbus::ModbusLink& link_;
    ClockOptions options_;
};

}  // namespace ops
