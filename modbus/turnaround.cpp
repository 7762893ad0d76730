/*
 * Learns how long a station takes to process a request and derives the reply timeout from it. Each
 * usable round trip, less its time on the wire, updates a smoothed mean and deviation for the
 * request's kind (function and size class) and a line of time against register count for the
 * function. timeoutFor joins the two, and timeouts double its result until the next usable sample.
 * The book keeps one such record per station number and stores them as lines of text.
 */
#include "turnaround.h"

#include "wiretime.h"

#include <QStringList>
#include <algorithm>
#include <bit>
#include <cmath>

namespace modbus {
namespace {

using std::chrono::milliseconds;

constexpr int kBitsPerByte = 11;  // as WireTime counts
constexpr double kFloorChars = 3.5;
constexpr milliseconds kFloorExtra{5};
constexpr int kTopClass = 7;      // 65 registers and more
// How much sooner than the wire time a reply may come and still be to the request.
constexpr double kEarlySlack = 0.1;
// A fixed allowance beside the proportional one, which shrinks to almost nothing for short frames
// on fast lines.
constexpr double kEarlyMs = 2;

// An unknown speed counts as no wire time, which also avoids a division by zero.
double WireMs(int bytes, qint32 baud) { return baud > 0 ? double(bytes) * kBitsPerByte * 1000.0 / baud : 0.0; }

// A number as the text form writes it: enough digits, no exponent for the
// values this holds.
QString Num(double v) { return QString::number(v, 'g', 10); }

std::optional<double> ToDouble(const QString& s) {
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

// Bytes 4 and 5 hold the quantity, high byte first, except in single writes, where they hold the
// value and the count is 1. Bits are counted 16 to a register, rounded up: 17 coils make 2. A
// short request or another function gives 0.
int RegistersOf(const QByteArray& q) {
    if (q.size() < 6) return 0;
    const int quantity = uint8_t(q[4]) << 8 | uint8_t(q[5]);
    switch (uint8_t(q[1])) {
    case 0x03:
    case 0x04:
    case 0x10: return quantity;
    case 0x05:
    case 0x06: return 1;
    case 0x01:
    case 0x02:
    case 0x0F: return (quantity + 15) / 16;
    default: return 0;
    }
}

// Classes double in width: 1 register is class 0, 2 is 1, 3 to 4 is 2, 5 to 8 is 3, and so on.
// Counts below 1 return early, because the unsigned subtraction would wrap for 0.
int CountClass(int registers) {
    if (registers <= 1) return 0;
    return std::min(kTopClass, int(std::bit_width(unsigned(registers - 1))));
}

RequestKind KindOf(const QByteArray& request) {
    RequestKind k;
    if (request.size() >= 2) k.function = uint8_t(request[1]);
    k.countClass = CountClass(RegistersOf(request));
    return k;
}

// At 9600 baud the silence takes 4.01 ms, rounded up to 5, and the extra makes the floor 10 ms.
milliseconds TimeoutFloor(qint32 baud) {
    if (baud <= 0) return kFloorExtra;
    const double ms = kFloorChars * kBitsPerByte * 1000.0 / baud;
    return milliseconds(qint64(std::ceil(ms))) + kFloorExtra;
}

// For 8 bytes out and 25 back at 9600 baud the wire takes 37.8 ms, so a round trip of 60 ms leaves
// 22.2 ms. The result can be negative when the real line is quicker than counted.
double ProcessingMs(const QByteArray& request, int replyBytes, qint64 roundTripUs, qint32 baud) {
    return double(roundTripUs) / 1000.0 - WireMs(int(request.size()) + replyBytes, baud);
}

double Turnaround::Fit::perRegisterMs() const {
    // Counts that hardly differ tell nothing of the time per register.
    if (samples < 2 || varCount < 1e-6) return 0;
    // The slope of a least-squares line. A negative one is noise and would give larger reads less
    // time, so it becomes 0.
    return std::max(0.0, cov / varCount);
}

// Moves the kind's mean along the function's line to the count asked for. With a mean of 20 ms at
// 10 registers and a slope of 0.5 ms, 16 registers give 23 ms.
std::optional<double> Turnaround::processingMs(RequestKind kind, int registers) const {
    const auto k = kinds_.find(kind);
    if (k == kinds_.end() || k->second.samples == 0) return std::nullopt;
    double slope = 0;
    if (const auto f = fits_.find(kind.function); f != fits_.end()) slope = f->second.perRegisterMs();
    return k->second.srttMs + slope * (registers - k->second.count);
}

// The result allows for processing only, since wire time was taken out of the samples. A kind with
// no samples gets the ceiling, marked as not learned.
TimeoutChoice Turnaround::timeoutFor(const QByteArray& request, qint32 baud, milliseconds ceiling) const {
    const RequestKind kind = KindOf(request);
    const auto p = processingMs(kind, RegistersOf(request));
    if (!p) return {ceiling, false};
    const Kind& k = kinds_.at(kind);
    const double rto = *p + std::max(kGranularityMs, kDeviations * k.rttvarMs);
    // std::clamp needs its lower bound no higher than its upper one, so a ceiling below the floor
    // wins.
    const milliseconds floor = std::min(TimeoutFloor(baud), ceiling);
    // The tiny subtraction keeps a rounding error just above a whole number from adding a
    // millisecond.
    milliseconds t = std::clamp(milliseconds(qint64(std::ceil(rto - 1e-9))), floor, ceiling);
    // With 38 ms and a backoff of 2 the wait becomes 76, then 152 ms, or the ceiling if that is
    // lower.
    for (int i = 0; i < k.backoff && t < ceiling; ++i) t = std::min(ceiling, t * 2);
    return {t, true};
}

void Turnaround::answered(const QByteArray& request, int replyBytes, qint64 roundTripUs, qint32 baud, int attempts) {
    // After a repeat, a reply may belong to either attempt, so its round trip cannot be measured.
    if (attempts != 1 || roundTripUs < 0 || request.size() < 2) return;  // Karn's rule
    const RequestKind kind = KindOf(request);
    const int n = RegistersOf(request);
    const double p = ProcessingMs(request, replyBytes, roundTripUs, baud);
    // A reply complete before its bytes could have crossed the line after
    // the request was on its way out (the recorder's silence in front of it
    // counted, less a tenth of the wire time for a line of 10 bits a byte
    // and the adapter's bursts) answered an earlier request: it teaches
    // nothing of this one.
    if (p < -kEarlySlack * WireMs(int(request.size()) + replyBytes, baud) - kEarlyMs) return;
    // What the kind expected of this count, before this sample.
    const std::optional<double> expected = processingMs(kind, n);
    Kind& k = kinds_[kind];
    // The first sample becomes the mean, with half its size as deviation. The absolute value
    // matters because a slightly negative sample is let through.
    if (!expected) {
        k.srttMs = p;
        k.rttvarMs = std::abs(p) / 2;
        k.count = n;
    } else {
        // The deviation is measured from the value expected at this count, so a larger read within
        // the same class is not mistaken for jitter.
        k.rttvarMs = (1 - kBeta) * k.rttvarMs + kBeta * std::abs(*expected - p);
        k.srttMs = (1 - kAlpha) * k.srttMs + kAlpha * p;
        // The count is smoothed with the same weight as the time, so the two stay a matching point
        // for processingMs to start from.
        k.count = (1 - kAlpha) * k.count + kAlpha * n;
    }
    ++k.samples;
    k.backoff = 0;
    // The function's time per register, over all its kinds.
    Fit& f = fits_[kind.function];
    if (f.samples == 0) {
        f.count = n;
        f.ms = p;
    } else {
        // Both differences must be taken before the means move, as the variance and covariance
        // below are built from them.
        const double dn = n - f.count, dp = p - f.ms;
        f.count += kAlpha * dn;
        f.ms += kAlpha * dp;
        f.varCount = (1 - kAlpha) * (f.varCount + kAlpha * dn * dn);
        f.cov = (1 - kAlpha) * (f.cov + kAlpha * dn * dp);
    }
    ++f.samples;
    changed_ = true;
}

// A kind without samples already waits for the ceiling, so there is nothing to double. The backoff
// is not part of the saved text.
void Turnaround::timedOut(const QByteArray& request) {
    const auto k = kinds_.find(KindOf(request));
    if (k == kinds_.end() || k->second.samples == 0) return;
    // Enough doublings to reach any ceiling; more change nothing.
    k->second.backoff = std::min(k->second.backoff + 1, 16);
}

// Writes "v1", then one word per kind and one per function, parted by spaces. A kind of function
// 3, class 4 starts "k3.4=", followed by mean, deviation, count and samples.
QString Turnaround::toText() const {
    QStringList words{QStringLiteral("v1")};
    for (const auto& [kind, k] : kinds_)
        words << QStringLiteral("k%1.%2=%3,%4,%5,%6")
                     .arg(kind.function)
                     .arg(kind.countClass)
                     .arg(Num(k.srttMs), Num(k.rttvarMs), Num(k.count))
                     .arg(k.samples);
    for (const auto& [function, f] : fits_)
        words << QStringLiteral("f%1=%2,%3,%4,%5,%6")
                     .arg(function)
                     .arg(Num(f.count), Num(f.ms), Num(f.varCount), Num(f.cov))
                     .arg(f.samples);
    return words.join(u' ');
}

// All or nothing: one malformed word refuses the whole text, so a half-read record is never used.
std::optional<Turnaround> Turnaround::fromText(const QString& text) {
    const QStringList words = text.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || words.first() != u"v1") return std::nullopt;
    Turnaround t;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& w = words[i];
        const qsizetype eq = w.indexOf(u'=');
        // The equals sign must leave room for a letter and a key before it; a missing one gives -1
        // and fails here too.
        if (w.size() < 2 || eq < 2) return std::nullopt;
        const QString key = w.mid(1, eq - 1);
        const QStringList v = w.mid(eq + 1).split(u',');
        bool ok = false;
        if (w[0] == u'k') {
            const QStringList kk = key.split(u'.');
            if (kk.size() != 2 || v.size() != 4) return std::nullopt;
            const int function = kk[0].toInt(&ok);
            if (!ok || function < 1 || function > 127) return std::nullopt;
            const int cls = kk[1].toInt(&ok);
            if (!ok || cls < 0 || cls > kTopClass) return std::nullopt;
            Kind k;
            const auto srtt = ToDouble(v[0]), var = ToDouble(v[1]), count = ToDouble(v[2]);
            k.samples = v[3].toInt(&ok);
            // Zero samples would read as "nothing learned" elsewhere, and a deviation cannot be
            // negative.
            if (!srtt || !var || !count || !ok || *var < 0 || k.samples < 1) return std::nullopt;
            k.srttMs = *srtt;
            k.rttvarMs = *var;
            k.count = *count;
            t.kinds_[RequestKind{uint8_t(function), cls}] = k;
        } else if (w[0] == u'f') {
            const int function = key.toInt(&ok);
            if (!ok || function < 1 || function > 127 || v.size() != 5) return std::nullopt;
            Fit f;
            const auto count = ToDouble(v[0]), ms = ToDouble(v[1]), var = ToDouble(v[2]), cov = ToDouble(v[3]);
            f.samples = v[4].toInt(&ok);
            if (!count || !ms || !var || !cov || !ok || *var < 0 || f.samples < 1) return std::nullopt;
            f.count = *count;
            f.ms = *ms;
            f.varCount = *var;
            f.cov = *cov;
            t.fits_[uint8_t(function)] = f;
        } else {
            return std::nullopt;
        }
    }
    return t;
}

// The pointer leads into the book's own map, so it must not outlive the book. An unknown station
// gives null.
const Turnaround* TurnaroundBook::find(uint8_t s) const {
    const auto i = stations_.find(s);
    return i == stations_.end() ? nullptr : &i->second;
}

bool TurnaroundBook::changed() const {
    return std::any_of(stations_.begin(), stations_.end(), [](const auto& s) { return s.second.changed(); });
}

void TurnaroundBook::markSaved() {
    for (auto& s : stations_) s.second.markSaved();
}

QString TurnaroundBook::toText() const {
    QString out;
    for (const auto& [station, t] : stations_)
        if (!t.empty()) out += QStringLiteral("%1:%2\r\n").arg(station).arg(t.toText());
    return out;
}

// Bad lines are skipped one by one, so damage to one station's record costs only that station.
// Trimming removes the CR that splitting at LF leaves behind, and a repeated station takes its
// last valid line.
TurnaroundBook TurnaroundBook::fromText(const QString& text) {
    TurnaroundBook b;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(u':');
        if (colon < 1) continue;
        bool ok = false;
        const int station = line.left(colon).toInt(&ok);
        if (!ok || station < 1 || station > 255) continue;
        if (const auto t = Turnaround::fromText(line.mid(colon + 1))) b.stations_[uint8_t(station)] = *t;
    }
    return b;
}

}  // namespace modbus
