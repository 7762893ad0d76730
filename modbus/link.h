#pragma once
// The Modbus RTU link: one exchange at a time over one serial port.
//
// An exchange empties the command display, resets the serial input, sends
// one request, waits a fixed time while the window keeps processing its
// events, and takes whatever has arrived as the reply. Replies are never
// rejected here; each operation decodes what it finds.
//
// Device operations hold an Operation for their whole run (a clock write is
// four register writes and a coil). While one is held, another operation is
// refused and a timer tick is skipped, so no operation ever reads the reply
// of another. Stop buttons need no Operation and are always served.
#include "adapterecho.h"
#include "lateguard.h"
#include "replycheck.h"
#include "wiretime.h"
#include "serialio.h"
#include "turnaround.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcFrames)

namespace modbus {

enum class Lamp { None, Red, Yellow, Green };

// "快速通讯": with it on, every operation's exchange is a verified one
// (VerifiedExchange) instead of the fixed wait.
struct FastMode {
    bool on = false;
    std::chrono::milliseconds timeout{1000};  // response timeout of one attempt
    int retries = 2;                          // further attempts after a failed one
};

// How the wait of one attempt of a verified exchange ended.
enum class WaitEnd {
    Frame,     // a complete reply arrived
    Quiet,     // a whole frame with a bad CRC, and then the line stayed quiet
    Deadline,  // the response timeout plus the frame's wire time ran out (the
               // bytes read then may still hold the reply)
    Aborted,   // the window is closing or the port was lost
};

// The outcome of a verified exchange.
struct VerifiedReply {
    QByteArray frame;       // the reply (Answered or Exception) without echo or trailing bytes; else empty
    QByteArray received;    // everything the last attempt received
    ReplyVerdict verdict;   // the judgement of the last attempt
    WaitEnd end = WaitEnd::Deadline;  // how the last attempt's wait ended
    int attempts = 0;       // requests sent; 0 when the port was closed (nothing sent)
    int roundTripMs = -1;   // the last attempt, from its send to the last byte received; -1 when nothing came
    bool sent() const { return attempts > 0; }
    bool aborted() const { return end == WaitEnd::Aborted; }
    bool ok() const { return verdict.ok(); }
    int retries() const { return attempts > 1 ? attempts - 1 : 0; }
};

// The outcome in the operator's words: DescribeVerdict, and the retries
// when there were any ("成功（重试 1 次）", "无应答（共 3 次）").
QString DescribeOutcome(const VerifiedReply& r);

// The longest one attempt of a verified exchange waits: the response
// timeout plus the wire time of the request and of the longest reply to it.
std::chrono::milliseconds AttemptLimit(const QByteArray& request, std::chrono::milliseconds timeout, qint32 baud);
// How long the line stays quiet behind a whole frame with a bad CRC before
// the attempt is over: 4 character times, but never under 5 ms, since a
// pseudo-terminal or a USB adapter hands bytes over in bursts.
std::chrono::milliseconds QuietGap(qint32 baud);

// One exchange of an operation, whichever way it ran: the master's record
// of it, with what went out, what came back, the verdict, the attempts and
// the round trip.
struct ExchangeResult {
    QByteArray request;        // the request, as built (sent or not)
    bool sent = false;         // false: port closed or window closing, nothing went out
    bool interrupted = false;  // the window closed or the port was lost during the wait
    QByteArray reply;          // fixed wait: all that arrived; fast: the reply frame, empty on failure
    QByteArray received;       // everything the (last) attempt received
    // What was received is to the request; nothing when nothing was sent.
    std::optional<ReplyVerdict> verdict;
    int attempts = 0;          // requests sent
    int roundTripMs = -1;      // the last attempt, from its send to the last byte received; -1 when nothing came
    bool ok() const { return sent && verdict && verdict->ok(); }
    // The reply frame (an answer or an exception) past an echo or noise in
    // front of it; empty when none came intact.
    QByteArray frame() const { return verdict && verdict->intact() ? verdict->frame(received) : QByteArray(); }
};

// One frame on the line, as the traffic log keeps it: a request sent, or what
// was taken as its reply (possibly nothing), judged against the request.
struct FrameEvent {
    enum class Direction { Sent, Received };
    Direction direction = Direction::Sent;
    QDateTime time;          // when it was sent or taken, to the millisecond
    QByteArray bytes;        // the request, or everything received
    QByteArray request;      // Received: the request it was taken for
    ReplyVerdict verdict;    // Received: what the bytes are to the request
    int roundTripMs = -1;    // Received: send to last byte; -1 when nothing came
    bool late = false;       // Received: bytes that came after the reply was taken, dropped
                             // before the next request (`request` is the one they followed)
    // Sent by the verified exchange of a link that learns its timeouts:
    // how long the attempt waits for its reply (past the frames' wire
    // time), and whether that was learned.
    std::optional<TimeoutChoice> timeout;
};

// How one operator's operation went, for the outcome line.
struct Outcome {
    QString operation;  // "读时钟"
    QString text;       // "成功", "5 次写入均已确认", "无应答" ...
    bool ok = false;
};

class ModbusLink;

// What the operator is told when the port breaks (the system's reason goes
// with it as the detail).
QString PortLostMessage();

// Held by a running device operation; released when it goes out of scope.
class Operation {
public:
    Operation() = default;
    Operation(Operation&& o) noexcept : link_(std::exchange(o.link_, nullptr)) {}
    Operation& operator=(Operation&& o) noexcept;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    ~Operation();
    explicit operator bool() const { return link_ != nullptr; }

private:
    friend class ModbusLink;
    explicit Operation(ModbusLink* l) : link_(l) {}
    ModbusLink* link_ = nullptr;
};

class ModbusLink : public QObject {
    Q_OBJECT
public:
    explicit ModbusLink(SerialIO& port, QObject* parent = nullptr);

    SerialIO& port() { return port_; }
    bool isOpen() const { return port_.isOpen(); }

    // --- one operation at a time -------------------------------------------
    // Starts a device operation. Refused (an empty Operation) while another
    // runs or the window is closing; unless `quiet`, the refusal is reported
    // through refused() (a status-bar note). Timer ticks pass quiet = true.
    Operation begin(bool quiet = false);
    bool busy() const { return busy_; }

    // --- waiting -------------------------------------------------------------
    // Returns after `ms` milliseconds, processing window events meanwhile.
    // Returns false early when the window is closing or the port was lost:
    // the caller then ends its operation.
    bool WaitMs(int ms);
    bool WaitMs(std::chrono::milliseconds ms) { return WaitMs(int(ms.count())); }
    // The window is closing: every wait ends now, nothing more is sent.
    void shutdown();
    bool closing() const { return closing_; }
    // True once the port broke during the current operation (cleared by begin()).
    bool lostDuringOperation() const { return lostDuringOp_; }

    // --- the exchange --------------------------------------------------------
    // Steps 1-9 of an exchange: empty the displays (the command text is kept
    // when `appendCommand`, so two requests show one after the other), and
    // with the port open: yellow lamp, input reset, receive threshold (when
    // given), send, show the request. False when the port is closed or the
    // window closing: nothing was sent.
    bool send(const QByteArray& request, std::optional<int> threshold, bool appendCommand = false,
              bool clearState = true);
    // Whole receive buffer as the reply (logged, and judged against the
    // request just sent: lastVerdict()).
    QByteArray takeReply();
    // The verdict on the reply last taken; nothing when the last request was
    // not sent (port closed) or no reply has been taken for it.
    const std::optional<ReplyVerdict>& lastVerdict() const { return lastVerdict_; }
    // The round trip of the reply last taken (send to its last byte); -1
    // when nothing came or nothing was taken for the last request.
    int lastRoundTripMs() const { return lastRoundTripMs_; }
    // The verdict an operation decodes by: the frame is looked for in
    // `reply`, the bytes the operation holds; when they hold none, the reason
    // given is what the link found in everything received for the request.
    ReplyVerdict judge(const QByteArray& request, const QByteArray& reply) const;
    // Empties the request text and both boxes, as the first step of every
    // exchange does (for operations that check more before sending).
    void clearDisplays();
    // send + WaitMs + takeReply. Nothing when nothing was sent.
    // In fast mode the verified exchange instead (see Exchange).
    std::optional<QByteArray> ModbusExchange(const QByteArray& request, std::chrono::milliseconds wait,
                                             std::optional<int> threshold);

    // The exchange every operation uses. Fast mode off: send, WaitMs(wait),
    // the whole receive buffer, exactly the fixed exchange. Fast mode on:
    // VerifiedExchange with the fast settings (`wait` unused); a failed one
    // gives an empty reply, which each operation treats as a missing reply,
    // and its outcome goes out through outcome(). `appendCommand` and
    // `clearState` as for send(). `retries`, when given, replaces the
    // setting's retry count (0: a request that must not go out twice).
    ExchangeResult Exchange(const QByteArray& request, std::chrono::milliseconds wait, std::optional<int> threshold,
                            bool appendCommand = false, bool clearState = true,
                            std::optional<int> retries = std::nullopt);

    // --- the verified exchange ---------------------------------------------
    // Sends the request and waits until the receive buffer holds a complete
    // reply to it (FindReply: the addressed station, the request's function
    // or its exception, the right length, a valid CRC), at most `timeout`
    // plus the wire time of request and reply at the port's baud rate. An
    // adapter echo of the request and anything else in front of the reply is
    // passed over; bytes behind it are dropped, and whatever arrives later is
    // emptied out before the next request. After an attempt that ran out of
    // time, the next one (and the next request) first waits for the line to
    // stay quiet (lateguard.h), dropping what comes. A whole frame with a bad CRC ends
    // the attempt after a quiet gap of a few character times. A missing,
    // short, damaged or foreign reply is sent again, up to `retries` times
    // (a broadcast to station 0 is sent once). Window events are processed
    // throughout; shutdown() and a lost port end it at once. The request is
    // shown in the command box as the fixed exchange shows it; showing the
    // reply is the caller's, as there. Each request and each attempt's
    // bytes are logged once (lcFrames).
    VerifiedReply VerifiedExchange(const QByteArray& request, std::chrono::milliseconds timeout, int retries);
    // The same with the receive threshold given (nothing keeps the one set),
    // the reply box emptied by the request or kept, and the request shown
    // alone in the command box or after the one shown before it.
    VerifiedReply VerifiedExchange(const QByteArray& request, std::chrono::milliseconds timeout, int retries,
                                   std::optional<int> threshold, bool clearState, bool appendCommand = false);

    // What the port's adapter does with the requests, learned from the
    // replies to reads (every way of taking a reply), forgotten when the
    // port is opened anew or lost. Single writes are judged by it.
    const AdapterKnowledge& adapter() const { return adapter_; }
    AdapterKnowledge& adapter() { return adapter_; }

    // What the line may still carry from attempts that ran out of time
    // (lateguard.h); the next verified request waits for it first.
    const LateGuard& lateReplies() const { return late_; }
    // The reply taken for `request` was found to answer another one (its
    // records are not where the address says): the reply to `request` may
    // still be on its way, as after a timeout of `ceiling`.
    void replyMisplaced(const QByteArray& request, std::chrono::milliseconds ceiling);
    // Whether a reply still owed could be taken for the reply to `request`,
    // so that the verified exchange would first wait for the line to stay
    // quiet. A request no owed reply is alike goes out at once.
    bool lateReplyMayMatch(const QByteArray& request);
    // While replies are owed, waits for the line to stay quiet as the next
    // verified request would (a program that ends leaves the line clean for
    // the next one). Nothing to wait for, or the port closed: returns at once.
    void settleLateReplies();
    // A request sent once more outside the verified exchange's own retries
    // (a misplaced reply, a download's second pass) counts as a retry.
    void countRetry() { ++retriesInOperation_; }
    // The learned timeouts (turnaround.h), per station: with a book set,
    // every verified exchange takes its `timeout` as the most an attempt
    // waits, waits what the book learned of the recorder and that kind of
    // request, and teaches the book its round trips. Without one (nullptr,
    // the default) every attempt waits `timeout`, as a fixed setting.
    // After an attempt that ran out of time, learned or not, the quiet
    // wait for its late reply is bounded by `timeout`, the ceiling.
    // The book is the caller's and must outlive the link's use of it.
    void setTurnaround(TurnaroundBook* book) { turnaround_ = book; }
    // Whether the last attempt of an exchange waits what was learned too,
    // instead of the ceiling: for a download's main pass, whose lost blocks
    // are asked for again (with the ceiling last) once it is over.
    void setLastAttemptLearned(bool on) { lastAttemptLearned_ = on; }
    TurnaroundBook* turnaround() const { return turnaround_; }

    void setFastMode(const FastMode& m) { fast_ = m; }
    const FastMode& fastMode() const { return fast_; }

    // Register and coil writes to `station`; each is one exchange, showing
    // its request and reply, and gives its record (the verdict says whether
    // the recorder took the write). A closed port sends nothing.
    ExchangeResult ModbusSetReg(uint8_t station, int startAddressH, int startAddL, int valueH, int valueL);
    // `once`: a coil that acts each time it is switched on (coil 0 takes a
    // record) goes out once in fast mode too, never repeated by a retry: a
    // lost reply does not show that the recorder missed the request.
    ExchangeResult ModbusSetCoil(uint8_t station, int startAddressH, int startAddL, int value, bool once = false);
    // Registers `start` .. `start + count - 1` from `data` (two bytes each;
    // more is not sent). Nothing is sent for a range or data that does not fit.
    ExchangeResult ModbusSetRegs(uint8_t station, int start, int count, const QByteArray& data);

    // --- displays ------------------------------------------------------------
    const QString& sendHexText() const { return sendHexText_; }
    int expectedReplyLength() const { return expectedReplyLength_; }
    void setCommandText(const QString& t);
    void setStateText(const QString& t);
    void showReply(const QByteArray& reply);  // ShowHex of it into the state box
    void setLamp(Lamp l);
    Lamp lamp() const { return lamp_; }

    // --- outcomes -------------------------------------------------------------
    // Every operation states how it went, once, through here (outcome line);
    // retries of the verified exchange during the operation are added to the text.
    void reportOutcome(const QString& operation, const QString& text, bool ok);
    void reportOutcome(const QString& operation, const ReplyVerdict& v) { reportOutcome(operation, DescribeVerdict(v), v.ok()); }
    // The outcome of work that exchanges nothing ("处理数据"), or an outcome
    // restated whole: the text as it is, no retries added.
    void reportWork(const QString& operation, const QString& text, bool ok);
    // The outcome for an operation that could not send because the port is closed.
    void reportPortClosed(const QString& operation);
    // A long operation's step under way ("写时钟 3/5"), before its outcome.
    void reportStep(const QString& operation, int step, int steps) { emit stepReported(operation, step, steps); }

signals:
    // Every request sent and every reply taken (the traffic log).
    void frameLogged(const modbus::FrameEvent& frame);
    void outcomeReported(const modbus::Outcome& outcome);
    void stepReported(const QString& operation, int step, int steps);
    void commandTextChanged(const QString& text);
    void stateTextChanged(const QString& text);
    void lampChanged(modbus::Lamp lamp);
    void refused(const QString& note);
    // The port broke and was closed (every wait has ended); `why` is what
    // the system reported. Nothing is shown here: the window's presenter
    // tells the operator, after the pages have acted on it.
    void portLost(const QString& why);
    void waitsAborted();
    // A verified exchange ended (every one, whether it ran for an operation
    // in fast mode or was called directly).
    void outcome(const modbus::VerifiedReply& result);

private:
    friend class Operation;
    void onLost(const QString& why);
    VerifiedReply verified(const QByteArray& request, std::chrono::milliseconds timeout, int retries,
                           std::optional<int> threshold, bool appendCommand, bool clearState);
    WaitEnd awaitReply(const QByteArray& request, std::chrono::milliseconds limit, QByteArray& got);
    // Before a verified request while replies are owed: waits until the line
    // has stayed quiet for the owed replies' bound (or until they have all
    // come and a quiet gap followed), dropping and logging every byte as
    // late. False when the window is closing or the port was lost.
    bool awaitLateQuiet();
    void dropPassedOver(const QByteArray& request, QByteArray& got);
    // Keeps the owed replies up to date after an attempt's wait ended.
    void noteAttemptEnd(const QByteArray& request, WaitEnd end, const ReplyVerdict& verdict,
                        std::chrono::milliseconds ceiling);
    // Bytes dropped before a request, shown in the traffic log as late.
    void logLate(const QByteArray& bytes, const QByteArray& request);
    // The wait of attempt `attempt` (from 0) of `request` among
    // `retries` + 1: the learned timeout, backed off after a timeout; the
    // ceiling when nothing is learned, for a request sent only once and
    // for the last of several attempts (so a learned timeout never costs
    // an exchange the ceiling would have saved).
    TimeoutChoice attemptTimeout(const QByteArray& request, std::chrono::milliseconds ceiling, int attempt,
                                 int retries) const;
    // What an attempt that waited `used` teaches the book: an answer at the
    // first attempt its round trip (`tookUs`, send to the reply's end), a
    // learned timeout that ran out a longer wait for that kind.
    void learnTurnaround(const QByteArray& request, const VerifiedReply& out, const TimeoutChoice& used, qint64 tookUs);
    bool interruptedNow() const { return closing_ || lostDuringOp_ || !port_.isOpen(); }
    void probeArrival();
    // Judges what was received for the request last sent, keeps the
    // verdict and logs the frame (every way of taking a reply ends here).
    void noteReply(const QByteArray& received);

    SerialIO& port_;
    QString sendHexText_;
    int expectedReplyLength_ = 0;
    Lamp lamp_ = Lamp::None;
    bool busy_ = false;
    bool closing_ = false;
    bool lostDuringOp_ = false;
    FastMode fast_;
    // The request awaiting its reply, when it left, and when its last byte came.
    QByteArray pending_;
    QByteArray lastTaken_;  // the request whose reply was taken last
    QElapsedTimer sentAt_;
    qint64 seenBytes_ = 0;
    int lastByteMs_ = -1;
    QTimer* probe_ = nullptr;
    std::optional<ReplyVerdict> lastVerdict_;
    int lastRoundTripMs_ = -1;
    int retriesInOperation_ = 0;  // repeated requests of verified exchanges since begin()
    AdapterKnowledge adapter_;
    LateGuard late_;
    TurnaroundBook* turnaround_ = nullptr;
    bool lastAttemptLearned_ = false;
    std::optional<TimeoutChoice> sendTimeout_;  // the wait the next request's log entry shows
};

}  // namespace modbus
