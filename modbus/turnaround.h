#pragma once
// The learned reply timeout of the verified exchange: how long one recorder
// takes to answer one kind of request, learned from the round trips it
// has answered.
//
// A kind of request is its function and the class of its register count
// (1, 2, 3-4, 5-8 ... 65-128 and more). For each kind the recorder's
// processing time is a measured round trip less the wire time of both
// frames (WireTime's 11 bits a byte, the same rule the wait adds back),
// smoothed as TCP smooths its round trips (RFC 6298):
//
//   first sample      SRTT = P, RTTVAR = |P| / 2
//   each later one    RTTVAR = 3/4 RTTVAR + 1/4 |SRTT - P|,  SRTT = 7/8 SRTT + 1/8 P
//   timeout           SRTT + max(G, 4 RTTVAR), G = 5 ms
//
// The processing time is a base plus a term per register: for each function
// the time per register is fitted to the samples of all its kinds (an
// exponentially weighted least-squares slope, weight 1/8, never below 0),
// and a request whose count differs from its kind's smoothed count is
// given SRTT + slope x (count - smoothed count).
//
// The timeout is never below the floor (3.5 characters at the baud rate,
// rounded up, plus 5 ms) nor above the ceiling (the timeout of the
// settings: the longest any attempt waits). A kind nothing was learned of
// waits the ceiling.
//
// P may come out a little below 0 on a line of 10 bits a byte; a reply
// that came sooner than its bytes could cross the line at all (by more
// than a tenth of the wire time and 2 ms) answered an earlier request and
// teaches nothing.
//
// Karn's rule: an exchange that was sent more than once teaches nothing
// (its reply may be to either request). A learned timeout that runs out
// doubles the kind's wait, up to the ceiling, until a request of that kind
// is answered at its first attempt.
//
// What is learned has a text form, kept with the recorder (the window's
// learned.set, the archive's recorder entry). No widgets, no port.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace modbus {

// The kind of a request: its function and the class of its register count.
struct RequestKind {
    uint8_t function = 0;
    int countClass = 0;  // 0: 1 register, 1: 2, 2: 3-4, 3: 5-8, ... 7: 65-128 and more
    friend auto operator<=>(const RequestKind&, const RequestKind&) = default;
};
// The registers a request reads or writes: functions 3, 4 and 16 their
// quantity, 5 and 6 one, 1, 2 and 15 one for every 16 coils begun.
int RegistersOf(const QByteArray& request);
int CountClass(int registers);
RequestKind KindOf(const QByteArray& request);

// What one attempt waits: the timeout, and whether it was learned (else the ceiling).
struct TimeoutChoice {
    std::chrono::milliseconds timeout{0};
    bool learned = false;
};

// The timeout's lower bound at `baud`: 3.5 characters (11 bits) rounded up, plus 5 ms.
std::chrono::milliseconds TimeoutFloor(qint32 baud);
// The processing time of a round trip of `roundTripUs` microseconds for
// `request` and a reply of `replyBytes` bytes: less both frames' wire time, in ms.
double ProcessingMs(const QByteArray& request, int replyBytes, qint64 roundTripUs, qint32 baud);

// One recorder.
class Turnaround {
public:
    static constexpr double kAlpha = 1.0 / 8;
    static constexpr double kBeta = 1.0 / 4;
    static constexpr double kGranularityMs = 5;
    static constexpr int kDeviations = 4;

    struct Kind {
        double srttMs = 0;     // smoothed processing time
        double rttvarMs = 0;   // its smoothed deviation
        double count = 0;      // smoothed register count of its samples
        int samples = 0;
        int backoff = 0;       // learned timeouts that ran out since the last clean sample (doublings)
    };
    // The per-register fit of one function.
    struct Fit {
        double count = 0, ms = 0;   // weighted means
        double varCount = 0, cov = 0;
        int samples = 0;
        double perRegisterMs() const;
    };

    // The wait of one attempt of `request` at `baud` under `ceiling`.
    TimeoutChoice timeoutFor(const QByteArray& request, qint32 baud, std::chrono::milliseconds ceiling) const;
    // An exchange answered: `attempts` requests sent, the last one answered
    // after `roundTripUs` with a reply of `replyBytes` bytes. Only a
    // first-attempt answer is learned from (Karn's rule).
    void answered(const QByteArray& request, int replyBytes, qint64 roundTripUs, qint32 baud, int attempts);
    // A learned timeout of `request`'s kind ran out: the kind's next wait doubles.
    void timedOut(const QByteArray& request);

    // The processing time learned for `registers` of `kind`, without the
    // margin; nothing when the kind was not learned.
    std::optional<double> processingMs(RequestKind kind, int registers) const;
    const std::map<RequestKind, Kind>& kinds() const { return kinds_; }
    const std::map<uint8_t, Fit>& fits() const { return fits_; }
    bool empty() const { return kinds_.empty(); }
    // Whether anything was learned or changed since the last markSaved().
    bool changed() const { return changed_; }
    void markSaved() { changed_ = false; }

    // The text form: "v1" then one word per kind and per fit, parted by
    // spaces ("k3.7=12.5,3.125,100,40" kind: function.class=srtt,rttvar,count,samples;
    // "f3=100,12.5,0,0,40" fit: function=count,ms,varCount,cov,samples). The
    // backed-off waits are not kept.
    QString toText() const;
    // Nothing when the text is not one this program writes.
    static std::optional<Turnaround> fromText(const QString& text);

private:
    std::map<RequestKind, Kind> kinds_;
    std::map<uint8_t, Fit> fits_;
    bool changed_ = false;
};

// The recorders of one link, by station.
class TurnaroundBook {
public:
    Turnaround& station(uint8_t s) { return stations_[s]; }
    const Turnaround* find(uint8_t s) const;
    const std::map<uint8_t, Turnaround>& stations() const { return stations_; }
    bool changed() const;
    void markSaved();
    void clear() { stations_.clear(); }

    // learned.set: one line a station, "station:text" (Turnaround::toText),
    // CR LF after each. Lines that cannot be read are passed over.
    QString toText() const;
    static TurnaroundBook fromText(const QString& text);

private:
    std::map<uint8_t, Turnaround> stations_;
};

inline QString LearnedFileName() { return QStringLiteral("learned.set"); }

}  // namespace modbus
