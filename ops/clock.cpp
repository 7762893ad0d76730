/*
 * Reads the recorder's clock, and writes it as four register writes followed by a coil, over a
 * link held by reference that must outlive the object. A sync plans a second, turns it into bytes,
 * runs the write with a timed wait ahead of the coil, and reads the clock back if the writes allow
 * it. Every step reached is framed by the writing and written signals, even when the port is
 * closed and the request is only built. The calls return when their exchanges and waits are over.
 */
#include "clock.h"

#include "link.h"
#include "operatorinput.h"
#include "outcome.h"

#include <QElapsedTimer>

namespace ops {
namespace {

namespace reg = modbus::reg;
namespace wait = modbus::wait;

constexpr int kCoilIndex = 4;

QDateTime Asked(const Now& now) { return now ? now() : QDateTime::currentDateTime(); }

}  // namespace

std::optional<ClockBytes> ClockBytesOf(const QDateTime& t) {
    const auto texts = device::ClockTextsFrom(t);
    ClockBytes bytes{};
    for (int i = 0; i < device::kClockBoxes; ++i) {
        const auto b = modbus::ParseHexByte(texts[size_t(i)]);
        if (!b) return std::nullopt;
        bytes[size_t(i)] = *b;
    }
    return bytes;
}

// False when every write was confirmed outright, since at least one lone copy is needed; sync()
// therefore tests allAnswered() beside it.
bool ClockWrite::answeredButForLoneCopies() const {
    bool any = false;
    auto fine = [&](const Exchange& e) {
        if (!e.sent || !e.verdict) return false;
        if (e.verdict->status == modbus::ReplyStatus::UnconfirmedCopy) any = true;
        return e.verdict->ok() || e.verdict->status == modbus::ReplyStatus::UnconfirmedCopy;
    };
    for (const Exchange& e : registers)
        if (!fine(e)) return false;
    if (!coil || !fine(*coil)) return false;
    return any;
}

// A missing coil adds no step here. sync() checks `finished` first, which write() leaves true only
// once the coil step has run.
bool ClockWrite::allAnswered() const {
    QList<modbus::Step> steps;
    for (const Exchange& e : registers) steps << modbus::Step{{}, e.verdict};
    if (coil) steps << modbus::Step{{}, coil->verdict};
    return modbus::AllAnswered(steps);
}

Clock::Clock(modbus::ModbusLink& link, const ClockOptions& options, QObject* parent)
    : QObject(parent), link_(link), options_(options) {}

qint64 Clock::drift(const QDateTime& recorder, const QDateTime& pcWallAtRead) {
    return device::DriftSeconds(recorder, pcWallAtRead);
}

ClockReading Clock::read(uint8_t station, const Now& now) {
    ClockReading c;
    // Sampled before the exchange, which returns only after the reply: a later sample would count
    // the round trip as drift.
    c.pcAtSend = Asked(now);
    // The recorder reads its clock as the request lands.
    c.pcWallAtRead = device::ClockReadMoment(device::WallTime(c.pcAtSend), link_.port().baudRate());
    c.exchange = ReadRegisters(link_, station, reg::kClockRead, reg::kClockReadCount, options_.exchange);
    if (!c.exchange.ok()) return c;
    const QByteArray frame = c.exchange.frame();
    // A field that cannot be decoded leaves its own box empty; the others are still filled.
    for (int i = 0; i < device::kClockBoxes; ++i) c.boxes[size_t(i)] = device::ClockBoxFromReply(frame, i).value_or(QString());
    c.recorder = device::RecorderClock(frame).value_or(QDateTime());
    if (c.recorder.isValid()) c.drift = drift(c.recorder, c.pcWallAtRead);
    return c;
}

ClockWrite Clock::writeRegisters(std::optional<uint8_t> station, const ClockBytes& bytes) {
    ClockWrite w;
    int k = 0;
    for (const device::RegisterWrite& r : device::ClockWriteOrder(bytes)) {
        emit writing(k);
        Exchange e;
        // The port is checked before each write, so one that closes midway leaves the later
        // requests built but unsent. The high byte goes first: 0x12 and 0x30 make 0x1230.
        if (station && link_.isOpen()) e = WriteRegister(link_, *station, r.address, uint16_t(r.high << 8 | r.low), options_.exchange);
        else e.request = WriteRegisterRequest(station.value_or(0), r.address, uint16_t(r.high << 8 | r.low));
        w.registers << e;
        emit written(k++, e);
        if (options_.stopAtFailure && !e.ok()) return w;
        // The pause also follows the last register, keeping it apart from the coil. A pause of 0
        // skips the wait, and with it this check for a cut.
        if (options_.pause.count() > 0 && !link_.WaitMs(options_.pause)) {
            w.pauseCut = true;
            return w;
        }
    }
    w.finished = true;
    return w;
}

Exchange Clock::takeRegisters(std::optional<uint8_t> station) {
    emit writing(kCoilIndex);
    Exchange e;
    if (station && link_.isOpen())
        e = Ask(link_, {WriteCoilRequest(*station, reg::kCoilSetClock, true), wait::kSetCoil, 5, false, true, /*once=*/true},
                options_.exchange);
    else e.request = WriteCoilRequest(station.value_or(0), reg::kCoilSetClock, true);
    emit written(kCoilIndex, e);
    return e;
}

ClockWrite Clock::write(std::optional<uint8_t> station, const ClockBytes& bytes, const std::function<bool()>& beforeCoil) {
    ClockWrite w = writeRegisters(station, bytes);
    if (!w.finished) return w;
    // So far only the registers are through; cleared so that a `beforeCoil` returning false leaves
    // the sequence unfinished.
    w.finished = false;
    if (beforeCoil && !beforeCoil()) return w;
    w.coil = takeRegisters(station);
    // Without stopAtFailure a coil that failed still counts as finished; its verdict tells the
    // failure.
    w.finished = !link_.closing() && !link_.lostDuringOperation() && !w.coil->interrupted &&
                 (!options_.stopAtFailure || w.coil->ok());
    return w;
}

SyncResult Clock::sync(uint8_t station, const Now& now) {
    SyncResult r;
    QElapsedTimer since;
    // Started ahead of the plan, so the time the register writes take is counted against the wait
    // before the coil.
    since.start();
    r.plan = device::PlanSync(device::WallTime(Asked(now)), link_.port().baudRate());
    emit syncPlanned(r.plan.second);
    r.bytes = ClockBytesOf(r.plan.second);
    if (!r.bytes) return r;
    // The coil waits for its moment: one line time before the second begins.
    r.write = write(station, *r.bytes, [&] {
        // Worked out after the writes, not before: whatever they used up is already off the wait.
        // At 0 or less the coil leaves at once.
        const qint64 left = device::WaitBeforeCoilMs(r.plan, since.elapsed());
        return left <= 0 || link_.WaitMs(int(left));
    });
    if (!r.write.finished || !(r.write.allAnswered() || r.write.answeredButForLoneCopies())) return r;
    emit readingBack();
    r.readBack = read(station, now);
    // The read back has shown what the adapter does: the writes' copies are
    // judged again by it (the fixed waits send no read before them).
    if (!r.write.allAnswered()) {
        for (Exchange& e : r.write.registers) Rejudge(link_, e);
        if (r.write.coil) Rejudge(link_, *r.write.coil);
        // A read back that is present thus means the writes were confirmed, not that the read
        // itself succeeded.
        if (!r.write.allAnswered()) r.readBack.reset();
    }
    return r;
}

}  // namespace ops
