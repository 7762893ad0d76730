#pragma once
// What the line may still carry after an attempt of the verified exchange
// ran out of time, and how long the next request waits for it.
//
// A reply that comes after its attempt's deadline has the shape of the next
// request's reply whenever the two requests read as many registers with the
// same function (a record count and a live value, two blocks of record
// memory), and a function 3 or 4 reply names no address. So after a timeout
// the next request, a retry included, first waits until the line has stayed
// quiet for LateQuiet(); every byte that arrives meanwhile is dropped.
//
// The bookkeeping counts replies owed: one for each attempt that ran out of
// time. A whole reply dropped in the quiet wait pays one of them, and once
// all are paid the wait ends a quiet gap after the last byte. A quiet wait
// that passes in silence gives the owed replies up ("expired"). A frame an
// attempt then takes may be one of those given up, arriving later still; the
// attempt's own reply is then owed in its place, so the next request waits
// once more (and only once: a second wait that passes in silence forgets
// everything).
//
// A request whose reply nothing owed could be taken for needs no wait: a
// read of another length (the byte count differs), a write of another
// register or value, another station or function. Nor does the request
// itself sent again: a late reply to it answers it. The owed replies are
// then given up when the wait's length has passed since the last timeout
// (expire), as a quiet wait gives them up.
#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <algorithm>
#include <chrono>

namespace modbus {

// How long the line must stay quiet before the next request after `request`
// ran out of time: the wire time of the longest answer to it (an adapter's
// echo of the request and the reply) plus `ceiling`, the longest the
// recorder is given to begin a reply, plus a quiet gap. A reply that was on
// its way when the attempt ended keeps the line busy until it is in; one not
// begun yet must begin within the ceiling of the deadline to be dropped.
// With the attempt's own timeout at the ceiling, a reply is never taken for
// another request's unless it begins more than twice the ceiling (and the
// wire time of request and reply) after its request.
std::chrono::milliseconds LateQuiet(const QByteArray& request, std::chrono::milliseconds ceiling, qint32 baud);

// The whole replies to `request` (answers or exceptions) one after the other
// in `bytes`, anything between them passed over.
int RepliesIn(const QByteArray& request, const QByteArray& bytes);

// Whether a reply to `a` could be taken for a reply to `b`: the same station
// and function, and for a read the same length, for a write the same
// register and value (or count). Requests too short to tell are alike. An
// exception, which names no length, could answer either; it gives no data,
// and the exchange names it as the fault.
bool RepliesAlike(const QByteArray& a, const QByteArray& b);

class LateGuard {
public:
    using Clock = std::chrono::steady_clock;
    // An attempt of `request` ran out of time at `now`; its reply may still
    // come, and the next request its reply could be taken for waits `quiet`
    // of silence first.
    void timedOut(const QByteArray& request, std::chrono::milliseconds quiet, Clock::time_point now = Clock::now());
    // An attempt of `request` took a whole frame (`answered`: an intact
    // answer; else an exception, or one with a bad CRC). An answer no reply owed is alike, from
    // the station that owes them all, settles them all: the recorder answers
    // in order, so those still to come came before it or never will.
    void frameTaken(const QByteArray& request, bool answered, Clock::time_point now = Clock::now());
    // During the quiet wait: `n` whole replies were dropped.
    void dropped(int n);
    // The quiet wait ran its full length in silence.
    void quietPassed();
    // The port was opened anew or lost: nothing is owed any more.
    void forget() { *this = LateGuard{}; }
    // Requests that needed no wait went out meanwhile: once the wait's length
    // has passed since the last timeout, it ends as a quiet wait ends.
    void expire(Clock::time_point now = Clock::now());

    // Whether a request waits for the line to stay quiet: waitDue() for any,
    // waitDueFor() for `next`, whose reply one owed may be taken for.
    bool waitDue() const { return owed_ + standIn_ > 0; }
    bool waitDueFor(const QByteArray& next) const;
    // Whether every reply waited for has come (the wait may end early).
    bool paid() const { return owed_ + standIn_ == 0; }
    std::chrono::milliseconds quiet() const { return quiet_; }
    // The silence after which every reply owed is given up: the quiet wait
    // once for each, as a recorder answers the requests it holds one after
    // the other.
    std::chrono::milliseconds silence() const { return quiet_ * std::max(1, owed_ + standIn_); }
    // The request whose replies are owed (the last one that timed out).
    const QByteArray& request() const { return request_; }
    int owed() const { return owed_ + standIn_; }
    // Every request whose reply is owed, given up or stood in for.
    const QList<QByteArray>& requests() const { return requests_; }

private:
    int owed_ = 0;     // attempts that ran out of time, not yet paid or given up
    int standIn_ = 0;  // replies owed in place of a given-up one a frame may have been
    int expired_ = 0;  // given up in a quiet wait; may still arrive
    std::chrono::milliseconds quiet_{0};
    QByteArray request_;
    QList<QByteArray> requests_;  // those owed, given up or stood in for, each once
    Clock::time_point since_{};   // the last timeout, or the last stand-in
    void note(const QByteArray& request);
    void clearIfDone();
};

}  // namespace modbus
