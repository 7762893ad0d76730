/*
 * Keeps the state of a simulated recorder and works out its reply to each request. Execute checks
 * a frame, then reads through holding and memory or changes state through write and setCoil; the
 * public setters go through the same fields. Values come from a formula of channel and time unless
 * an override is set. Records are appended at pointer_ by storeRecord, whether they come from the
 * constructor, from Advance or from a coil. Time stands still within a request, so all registers
 * of one reply belong to the same instant.
 */
#include "device.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDay = 86400.0;
// Automatic records owed after a long jump of the clock are not all taken:
// a recorder that was "asleep" for days would not invent thousands of them.
constexpr int kMaxCatchUpRecords = 2000;

// Parameter blocks as a recorder leaves the factory: channel 0 calibrated for
// a temperature probe (0 degrees read 352, 60 degrees 2352), the others with
// the reset values of a moisture channel.
constexpr std::array<uint16_t, kParamsPerChannel> kTemperatureParams{11620, 0, 352, 2352, 100, 119, 13};
constexpr std::array<uint16_t, kParamsPerChannel> kMoistureParams{10000, 0, 0, 5000, 0, 5000, 3};

uint16_t High(uint16_t v) { return uint16_t(v >> 8); }
uint16_t Low(uint16_t v) { return uint16_t(v & 0xFF); }
// Reads a big-endian word. There is no bounds check: b[i + 1] must exist, which Execute ensures by
// comparing the frame's length first.
uint16_t Word(const Bytes& b, size_t i) { return uint16_t(b[i] << 8 | b[i + 1]); }

void PutWord(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v & 0xFF));
}

Bytes Finish(Bytes reply) {
    AppendCrc(reply);
    return reply;
}

}  // namespace

// Only the last two decimal digits survive: 59 gives 0x59 and 124 gives 0x24. v must not be
// negative.
uint8_t ToBcd(int v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }

int FromBcd(uint8_t b) {
    const int hi = b >> 4, lo = b & 0x0F;
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

// Local fields are read back as if they were UTC, so 14:30 local time is stored as the number for
// 14:30 UTC, whatever the zone.
time_t LocalWallClockNow() {
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return timegm(&local);
}

Device::Device(const DeviceConfig& c)
    : station_(c.station),
      channels_(std::clamp(c.channels, 1, kMaxChannels)),
      now_(double(c.start)),
      interval_(uint16_t(std::clamp(c.intervalS, 0, 0xFFFF))),
      memory_(kMemoryBytes, 0xFF) {
    // Must come before the first storeRecord, which looks here for overrides; 0 would count as an
    // override to zero.
    liveOverride_.fill(-1);
    for (int ch = 0; ch < channels_; ++ch) {
        const auto& block = ch == 0 ? kTemperatureParams : kMoistureParams;
        params_.insert(params_.end(), block.begin(), block.end());
    }
    // Starts the write block with a valid date, so switching on coil 8 without writing it first
    // sets the clock back to the start time.
    clockWrite_ = clockRegisters();
    // With automatic recording off, the stored records still need a spacing; 60 seconds is used.
    const int step = interval_ > 0 ? interval_ : 60;
    const int capacity = kMemoryBytes / recordSize();
    const int n = std::clamp(c.records, 0, capacity);
    // Oldest first, the last one dated now: with n = 3 and a step of 60 they are dated now - 120,
    // now - 60 and now. The next automatic record then follows one interval later.
    for (int i = 0; i < n; ++i) storeRecord(now_ - double(n - 1 - i) * step);
    nextRecord_ = now_ + interval_;
}

// ---- the model of the soil --------------------------------------------------

uint16_t Device::modelValue(int channel, double t) const {
    // t counts local wall seconds, so phase 0 is local midnight. The shift of 9 hours below puts
    // the peak a quarter turn after 9:00, at 15:00.
    const double dayPhase = 2 * kPi * std::fmod(t, kDay) / kDay;
    double value;
    if (channel % 2 == 0) {
        // Soil temperature in hundredths of a degree: a daily swing around
        // 18 degrees, warmest in mid-afternoon, and a small ripple.
        value = 1800 + 350 * std::sin(dayPhase - 2 * kPi * 9 / 24) + 40 * std::sin(2 * kPi * t / 700 + channel) +
                60 * channel;
    } else {
        // Soil moisture in hundredths of a percent, drying slowly over days.
        value = 2800 + 300 * std::sin(2 * kPi * t / (3 * kDay) + channel) + 30 * std::sin(2 * kPi * t / 500);
    }
    // For channels 0 to 7 the sums stay between 1410 and 3130, so the cast loses nothing.
    return uint16_t(std::lround(value));
}

// The override is looked at before the channel count, so a value can be forced even on a channel
// that is not fitted. As -1 lies outside 16 bits, every register value, 65535 included, can be an
// override.
uint16_t Device::liveValue(int channel) const {
    if (liveOverride_[size_t(channel)] >= 0) return uint16_t(liveOverride_[size_t(channel)]);
    if (channel >= channels_) return 0xFFFF;  // no sensor fitted
    return modelValue(channel, now_);
}

uint16_t Device::liveVoltage(int channel) const {
    // Voltage overrides sit in the second half of liveOverride_, after the kMaxChannels live
    // values.
    const int reg = kMaxChannels + channel;
    if (liveOverride_[size_t(reg)] >= 0) return uint16_t(liveOverride_[size_t(reg)]);
    if (channel >= channels_) return 0;
    // Derived from the model, not from liveValue, so overriding a live value leaves the voltage
    // moving. A raw 1800 on an even channel gives 352 + 18 * 2000 / 60 = 952; a raw 2800 on an odd
    // one gives 400 + 28 * 50 = 1800.
    const double raw = modelValue(channel, now_);
    // Temperature: 352 at 0 degrees, 2352 at 60 (the factory calibration).
    // Moisture: 400 when dry, 50 more per percent.
    const double v = channel % 2 == 0 ? 352 + raw / 100 * 2000 / 60 : 400 + raw / 100 * 50;
    return uint16_t(std::clamp(std::lround(v), 0L, 65535L));
}

// ---- clock ------------------------------------------------------------------

std::array<uint16_t, 4> Device::clockRegisters() const {
    const time_t t = clock();
    tm c{};
    gmtime_r(&t, &c);
    // The shift can be negative, and % keeps the sign, hence the second modulo: Monday (1) with a
    // shift of -3 gives -2, then 5, and the register shows 6.
    const int weekday = ((c.tm_wday + weekdayShift_) % 7 + 7) % 7 + 1;
    return {uint16_t(ToBcd(c.tm_min) << 8 | ToBcd(c.tm_sec)), uint16_t(ToBcd(c.tm_mday) << 8 | ToBcd(c.tm_hour)),
            uint16_t(ToBcd(weekday) << 8 | ToBcd(c.tm_mon + 1)), uint16_t(0x20 << 8 | ToBcd(c.tm_year % 100))};
}

// The countdown to the next record starts afresh, so a jump forward does not fill in records and a
// jump back does not leave the next one far away.
void Device::setClock(time_t wallTime) {
    now_ = double(wallTime);
    weekdayShift_ = 0;
    nextRecord_ = now_ + interval_;
}

bool Device::setClockFromBcd(const std::array<uint16_t, 4>& r) {
    // A digit above 9 comes back as -1 and fails the range checks below, before anything is
    // changed. The high byte of r[3], the century, is not looked at; years are 2000 to 2099.
    const int sec = FromBcd(uint8_t(Low(r[0]))), min = FromBcd(uint8_t(High(r[0])));
    const int hour = FromBcd(uint8_t(Low(r[1]))), day = FromBcd(uint8_t(High(r[1])));
    const int month = FromBcd(uint8_t(Low(r[2]))), weekday = FromBcd(uint8_t(High(r[2])));
    const int year = FromBcd(uint8_t(Low(r[3])));
    if (sec < 0 || sec > 59 || min < 0 || min > 59 || hour < 0 || hour > 23 || day < 1 || day > 31 || month < 1 ||
        month > 12 || year < 0 || weekday < 1 || weekday > 7)
        return false;
    tm c{};
    c.tm_sec = sec;
    c.tm_min = min;
    c.tm_hour = hour;
    c.tm_mday = day;
    c.tm_mon = month - 1;
    c.tm_year = 100 + year;
    // timegm normalises c in place: 31 April becomes 1 May, which the next line notices by the
    // changed day. It also fills in tm_wday, needed below.
    const time_t t = timegm(&c);
    if (c.tm_mday != day) return false;  // 31 April and the like
    setClock(t);
    // Must follow setClock, which clears the shift. Register weekday 3 on a calendar Monday gives
    // (3 - 1) - 1 = 1, and clockRegisters then shows 3 again.
    weekdayShift_ = (weekday - 1) - c.tm_wday;
    return true;
}

// Replaces one field group in the present reading and sets the whole clock from it. The other
// groups keep their values, the weekday too when only the day changes. If the resulting date does
// not exist, as when the month goes from March to April on the 31st, nothing changes.
void Device::writeClockRegister(int index, uint16_t value) {
    auto regs = clockRegisters();
    regs[size_t(index)] = value;
    // Both are taken before setClockFromBcd, which drops the fraction of a second and restarts the
    // countdown; they are put back afterwards.
    const double fraction = now_ - std::floor(now_);
    const double next = nextRecord_ - now_;
    if (setClockFromBcd(regs)) {
        now_ += fraction;
        nextRecord_ = now_ + next;
    }
}

void Device::Advance(double seconds) {
    if (seconds <= 0) return;
    now_ += seconds;
    // The clock has moved on already. Leaving here also keeps the loop below from running on a
    // step of 0.
    if (interval_ == 0) return;
    int taken = 0;
    // Each record is dated when it fell due, not now_. With an interval of 60 and the next one due
    // at 100, a move from 90 to 250 stores 100, 160 and 220 and leaves 280 as the next.
    while (nextRecord_ <= now_) {
        // The first 2000 due records are stored; the rest of the gap is skipped and counting
        // resumes from the present.
        if (++taken > kMaxCatchUpRecords) {
            nextRecord_ = now_ + interval_;
            break;
        }
        storeRecord(nextRecord_);
        nextRecord_ += interval_;
    }
}

// ---- records ----------------------------------------------------------------

void Device::storeRecord(double wallTime) {
    // The limit of 65535 keeps pointer_ from wrapping to 0: with 16-byte records, one at 65520
    // would end at 65536 and is refused.
    const int size = recordSize();
    // Memory full; the pointer register must also still hold the end.
    if (pointer_ + size > std::min(kMemoryBytes, 0xFFFF)) return;
    // Cut to whole seconds so that the values are worked out for exactly the time written in the
    // record.
    const time_t t = time_t(std::floor(wallTime));
    tm c{};
    gmtime_r(&t, &c);
    Bytes rec{0x5B, 0x5D, ToBcd(c.tm_year % 100), ToBcd(c.tm_mon + 1), ToBcd(c.tm_mday),
              ToBcd(c.tm_hour), ToBcd(c.tm_min), ToBcd(c.tm_sec)};
    for (int ch = 0; ch < channels_; ++ch) {
        const int override = liveOverride_[size_t(ch)];
        PutWord(rec, override >= 0 ? uint16_t(override) : modelValue(ch, double(t)));
    }
    std::copy(rec.begin(), rec.end(), memory_.begin() + pointer_);
    pointer_ = uint16_t(pointer_ + size);
    // The count stops at its maximum instead of wrapping. It is independent of pointer_, since a
    // master may write either one alone.
    if (count_ < 0xFFFF) ++count_;
}

// nextRecord_ is left alone, so an extra record does not shift the automatic ones.
void Device::takeRecord() { storeRecord(now_); }

Bytes Device::memory(int offset, int length) const {
    Bytes out;
    out.reserve(size_t(std::max(length, 0)));
    for (int i = 0; i < length; ++i) {
        const int a = offset + i;
        out.push_back(a >= 0 && a < kMemoryBytes ? memory_[size_t(a)] : 0xFF);
    }
    return out;
}

// Changes bytes only: count and pointer stay, and bytes that fall outside the memory are dropped.
void Device::setMemory(int offset, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const long a = offset + long(i);
        if (a >= 0 && a < kMemoryBytes) memory_[size_t(a)] = bytes[i];
    }
}

// ---- registers and coils ----------------------------------------------------

int Device::holdingEnd() const { return std::max(kMinHoldingEnd, kRegParams0 + kParamsPerChannel * channels_); }

// holdingEnd is exclusive: with one channel it is 64, with three 49 + 21 = 70.
bool Device::readable(int address, int count) const { return address >= 0 && address + count <= holdingEnd(); }

// Must agree with write, which silently ignores an address it does not handle; one accepted here
// only would be acknowledged and lost.
bool Device::writable(int a) const {
    return (a >= kRegClockWrite && a <= kRegPointerHigh) || a == kRegInterval ||
           (a >= kRegParams0 && a < kRegParams0 + kParamsPerChannel * channels_);
}

uint16_t Device::holding(int a) const {
    if (a >= kRegLive0 && a < kRegLive0 + kMaxChannels) return liveValue(a - kRegLive0);
    if (a >= kRegVoltage0 && a < kRegVoltage0 + kMaxChannels) return liveVoltage(a - kRegVoltage0);
    if (a >= kRegClockRead && a < kRegClockRead + 4) return clockRegisters()[size_t(a - kRegClockRead)];
    if (a >= kRegClockWrite && a < kRegClockWrite + 4) return clockWrite_[size_t(a - kRegClockWrite)];
    if (a == kRegCount) return count_;
    if (a == kRegPointer) return pointer_;
    if (a == kRegPointerHigh) return pointerHigh_;
    if (a == kRegInterval) return interval_;
    if (a >= kRegParams0 && a < kRegParams0 + kParamsPerChannel * channels_) return params_[size_t(a - kRegParams0)];
    return 0;
}

void Device::write(int a, uint16_t v) {
    if (a >= kRegClockWrite && a < kRegClockWrite + 4) {
        clockWrite_[size_t(a - kRegClockWrite)] = v;
    } else if (a == kRegCount) {
        count_ = v;
    } else if (a == kRegPointer) {
        pointer_ = v;
    } else if (a == kRegPointerHigh) {
        pointerHigh_ = v;
    } else if (a == kRegInterval) {
        interval_ = v;
        // A new interval counts from now. For 0 this makes a record due at once, but Advance
        // returns before looking at it.
        nextRecord_ = now_ + v;
    } else if (a >= kRegParams0 && a < kRegParams0 + kParamsPerChannel * channels_) {
        params_[size_t(a - kRegParams0)] = v;
    }
}

void Device::setHolding(int a, uint16_t v) {
    // Live values and voltages are adjacent, so one range covers both and the address offset is
    // the override's index.
    if (a >= kRegLive0 && a < kRegLive0 + 2 * kMaxChannels) {
        liveOverride_[size_t(a - kRegLive0)] = v;
    } else if (a >= kRegClockRead && a < kRegClockRead + 4) {
        writeClockRegister(a - kRegClockRead, v);
    } else {
        write(a, v);
    }
}

bool Device::coil(int a) const { return a >= 0 && a < kCoilCount && coils_[size_t(a)]; }

void Device::setCoil(int a, bool on) {
    if (a < 0 || a >= kCoilCount) return;
    // The state stays on after the action, and there is no test for a change: switching on a coil
    // that is already on acts again.
    coils_[size_t(a)] = on;
    if (!on) return;
    if (a == kCoilRecordNow) {
        takeRecord();
    } else if (a == kCoilClearRecords) {
        count_ = 0;
        pointer_ = 0;
        std::fill(memory_.begin(), memory_.end(), 0xFF);
    } else if (a == kCoilSetClock) {
        // An impossible date in the block leaves the clock as it was, while the coil still reads
        // on.
        setClockFromBcd(clockWrite_);
    }
}

// ---- requests ---------------------------------------------------------------

Bytes Device::Execute(const Bytes& q) {
    if (q.size() < 4) return {};  // not a request at all
    // Replies carry the station byte of the request, so one sent to 0 is answered as 0.
    const uint8_t st = q[0];
    const uint8_t fn = q[1];
    auto fail = [&](uint8_t code) { return ExceptionReply(st, fn, code); };
    const int length = RequestLength(q.data(), q.size());
    // A length of -1 turns into a huge size_t and never matches. Unknown functions give 0 and pass
    // on to the default case, so they get exception 01 instead of 03.
    if (length != 0 && size_t(length) != q.size()) return fail(kIllegalValue);  // not a whole request
    switch (fn) {
        case 0x01: {  // read coils
            const int a = Word(q, 2), n = Word(q, 4);
            if (n < 1 || n > 2000) return fail(kIllegalValue);
            if (a + n > kCoilCount) return fail(kIllegalAddress);
            // Rounded up to whole bytes: 10 coils need 2. The first coil goes to bit 0 of the
            // first byte.
            Bytes r{st, fn, uint8_t((n + 7) / 8)};
            for (int i = 0; i < n; ++i) {
                if (i % 8 == 0) r.push_back(0);
                if (coils_[size_t(a + i)]) r.back() |= uint8_t(1 << (i % 8));
            }
            return Finish(r);
        }
        case 0x03: {  // read holding registers
            const int a = Word(q, 2), n = Word(q, 4);
            if (n < 1 || n > 125) return fail(kIllegalValue);
            if (!readable(a, n)) return fail(kIllegalAddress);
            Bytes r{st, fn, uint8_t(2 * n)};
            for (int i = 0; i < n; ++i) PutWord(r, holding(a + i));
            return Finish(r);
        }
        case 0x04: {  // record memory: byte offset, quantity in registers
            const int a = Word(q, 2), n = Word(q, 4);
            if (n < 1 || n > 255) return fail(kIllegalValue);
            // The count byte wraps from 128 registers on: 255 registers are 510 bytes and it reads
            // 254. No address is refused here, as memory pads with 0xFF.
            Bytes r{st, fn, uint8_t((2 * n) & 0xFF)};
            const Bytes data = memory(a, 2 * n);
            r.insert(r.end(), data.begin(), data.end());
            return Finish(r);
        }
        case 0x05: {  // write single coil
            const int a = Word(q, 2), v = Word(q, 4);
            if (v != 0xFF00 && v != 0x0000) return fail(kIllegalValue);
            if (a != kCoilRecordNow && a != kCoilClearRecords && a != kCoilSetClock) return fail(kIllegalAddress);
            setCoil(a, v == 0xFF00);
            // The reply repeats station, function, address and value; the CRC is worked out again.
            return Finish(Bytes(q.begin(), q.begin() + 6));
        }
        case 0x06: {  // write single register
            const int a = Word(q, 2);
            if (!writable(a)) return fail(kIllegalAddress);
            write(a, Word(q, 4));
            return Finish(Bytes(q.begin(), q.begin() + 6));
        }
        case 0x10: {  // write multiple registers
            const int a = Word(q, 2), n = Word(q, 4);
            if (n < 1 || n > 127 || q[6] != 2 * n || q.size() != size_t(9 + 2 * n)) return fail(kIllegalValue);
            // All addresses are checked before the first write, so a refused request changes
            // nothing.
            for (int i = 0; i < n; ++i)
                if (!writable(a + i)) return fail(kIllegalAddress);
            // The data begins at byte 7, after station, function, address, quantity and byte
            // count.
            for (int i = 0; i < n; ++i) write(a + i, Word(q, size_t(7 + 2 * i)));
            return Finish(Bytes(q.begin(), q.begin() + 6));
        }
        default:
            return fail(kIllegalFunction);
    }
}

}  // namespace sim
