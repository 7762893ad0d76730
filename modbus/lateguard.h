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
#include <QByteArray>
#include <QtGlobal>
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

class LateGuard {
public:
    // An attempt of `request` ran out of time; its reply may still come, and
    // the next request waits `quiet` of silence first.
    void timedOut(const QByteArray& request, std::chrono::milliseconds quiet);
    // An attempt took a whole frame (an answer, or one with a bad CRC).
    void frameTaken();
    // During the quiet wait: `n` whole replies were dropped.
    void dropped(int n);
    // The quiet wait ran its full length in silence.
    void quietPassed();
    // The port was opened anew or lost: nothing is owed any more.
    void forget() { *this = LateGuard{}; }

    // Whether the next request waits for the line to stay quiet.
    bool waitDue() const { return owed_ + standIn_ > 0; }
    // Whether every reply waited for has come (the wait may end early).
    bool paid() const { return owed_ + standIn_ == 0; }
    std::chrono::milliseconds quiet() const { return quiet_; }
    // The request whose replies are owed (the last one that timed out).
    const QByteArray& request() const { return request_; }
    int owed() const { return owed_ + standIn_; }

private:
    int owed_ = 0;     // attempts that ran out of time, not yet paid or given up
    int standIn_ = 0;  // replies owed in place of a given-up one a frame may have been
    int expired_ = 0;  // given up in a quiet wait; may still arrive
    std::chrono::milliseconds quiet_{0};
    QByteArray request_;
};

}  // namespace modbus
