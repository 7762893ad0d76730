#include "link.h"

#include "frames.h"
#include "hextext.h"
#include "operatorinput.h"
#include "registermap.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

// Off by default: the traffic log is where the operator reads the frames.
// QT_LOGGING_RULES="km4706.modbus.frames.debug=true" writes them to stderr.
Q_LOGGING_CATEGORY(lcFrames, "km4706.modbus.frames", QtInfoMsg)

namespace modbus {
namespace {

using std::chrono::milliseconds;

// A whole frame with a bad CRC is given up after this many character times
// without a further byte, but never sooner than kMinQuietGap: a pseudo-
// terminal or a USB adapter hands bytes over in bursts.
constexpr int kQuietChars = 4;
constexpr milliseconds kMinQuietGap{5};

}  // namespace

milliseconds QuietGap(qint32 baud) { return std::max(WireTime(kQuietChars, baud), kMinQuietGap); }

milliseconds AttemptLimit(const QByteArray& request, milliseconds timeout, qint32 baud) {
    // The wait covers the request leaving and the longest reply arriving.
    const int replyBytes = ExpectedFrameLength(request).value_or(ExpectedReplyLength(request));
    return timeout + WireTime(int(request.size()) + replyBytes, baud);
}

QString DescribeOutcome(const VerifiedReply& r) {
    const QString words = DescribeVerdict(r.verdict);
    if (r.ok()) return r.retries() > 0 ? QStringLiteral("%1（重试 %2 次）").arg(words).arg(r.retries()) : words;
    return r.attempts > 1 ? QStringLiteral("%1（共 %2 次）").arg(words).arg(r.attempts) : words;
}

Operation& Operation::operator=(Operation&& o) noexcept {
    if (this != &o) {
        if (link_) link_->busy_ = false;
        link_ = std::exchange(o.link_, nullptr);
    }
    return *this;
}

Operation::~Operation() {
    if (link_) link_->busy_ = false;
}

namespace {
// How often the bytes waiting are looked at during a wait, to time the
// reply's last byte for the traffic log.
constexpr int kArrivalProbeMs = 2;
}  // namespace

ModbusLink::ModbusLink(SerialIO& port, QObject* parent) : QObject(parent), port_(port) {
    connect(&port_, &SerialIO::lost, this, &ModbusLink::onLost);
    connect(&port_, &SerialIO::opened, this, [this] {
        adapter_.forget();
        late_.forget();
    });
    probe_ = new QTimer(this);
    probe_->setInterval(kArrivalProbeMs);
    connect(probe_, &QTimer::timeout, this, &ModbusLink::probeArrival);
}

void ModbusLink::probeArrival() {
    if (!port_.isOpen()) return;
    const qint64 n = port_.bytesAvailable();
    if (n > seenBytes_) lastByteMs_ = int(sentAt_.elapsed());
    seenBytes_ = n;
}

void ModbusLink::clearDisplays() {
    sendHexText_.clear();
    setStateText({});
    setCommandText(sendHexText_);
}

void ModbusLink::reportOutcome(const QString& operation, const QString& text, bool ok) {
    // The verified exchange's retries during the operation are part of how it went.
    const QString said = retriesInOperation_ > 0 ? QStringLiteral("%1（重试 %2 次）").arg(text).arg(retriesInOperation_) : text;
    emit outcomeReported(Outcome{operation, said, ok});
}

void ModbusLink::reportWork(const QString& operation, const QString& text, bool ok) {
    emit outcomeReported(Outcome{operation, text, ok});
}

void ModbusLink::reportPortClosed(const QString& operation) {
    reportOutcome(operation, QStringLiteral("串口未打开，未发送"), false);
}

Operation ModbusLink::begin(bool quiet) {
    if (closing_) return {};
    if (busy_) {
        if (!quiet) emit refused(QStringLiteral("正在与记录仪通讯，请等这次操作结束后再试。"));
        return {};
    }
    busy_ = true;
    lostDuringOp_ = false;
    retriesInOperation_ = 0;
    return Operation(this);
}

bool ModbusLink::WaitMs(int ms) {
    if (closing_ || lostDuringOp_) return false;
    if (ms > 0) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &ModbusLink::waitsAborted, &loop, &QEventLoop::quit);
        timer.start(ms);
        loop.exec();
    }
    return !closing_ && !lostDuringOp_;
}

void ModbusLink::shutdown() {
    closing_ = true;
    probe_->stop();
    emit waitsAborted();
}

void ModbusLink::setCommandText(const QString& t) { emit commandTextChanged(t); }
void ModbusLink::setStateText(const QString& t) { emit stateTextChanged(t); }
void ModbusLink::showReply(const QByteArray& reply) { setStateText(ShowHex(reply)); }

void ModbusLink::setLamp(Lamp l) {
    lamp_ = l;
    emit lampChanged(l);
}

bool ModbusLink::send(const QByteArray& request, std::optional<int> threshold, bool appendCommand, bool clearState) {
    if (!appendCommand) sendHexText_.clear();
    if (clearState) setStateText({});
    setCommandText(sendHexText_);
    lastVerdict_.reset();
    lastRoundTripMs_ = -1;
    pending_.clear();
    if (!port_.isOpen() || closing_) return false;
    setLamp(Lamp::Yellow);
    // Bytes that came after the last reply was taken are dropped here; the
    // traffic log shows them (a late reply looks like no reply otherwise).
    if (const QByteArray late = port_.readAll(); !late.isEmpty() && !lastTaken_.isEmpty()) logLate(late, lastTaken_);
    port_.clearInput();
    if (threshold) {
        expectedReplyLength_ = *threshold;
        port_.setReceiveThreshold(*threshold);
    }
    if (lcFrames().isDebugEnabled()) {
        QString shown = RequestText(request).trimmed();
        if (sendTimeout_)
            shown += QStringLiteral(" (timeout %1 ms%2)")
                         .arg(sendTimeout_->timeout.count())
                         .arg(sendTimeout_->learned ? QStringLiteral(", learned") : QString());
        qCDebug(lcFrames).noquote() << "TX" << port_.portName() << shown;
    }
    const QDateTime at = QDateTime::currentDateTime();
    port_.write(request);
    pending_ = request;
    sentAt_.start();
    seenBytes_ = 0;
    lastByteMs_ = -1;
    probeArrival();
    probe_->start();
    FrameEvent sent;
    sent.time = at;
    sent.bytes = request;
    sent.timeout = sendTimeout_;
    emit frameLogged(sent);
    sendHexText_ += RequestText(request);
    setCommandText(sendHexText_);
    return true;
}

void ModbusLink::logLate(const QByteArray& bytes, const QByteArray& request) {
    FrameEvent e;
    e.direction = FrameEvent::Direction::Received;
    e.time = QDateTime::currentDateTime();
    e.bytes = bytes;
    e.request = request;
    e.verdict = JudgeReply(request, bytes);
    e.late = true;
    emit frameLogged(e);
}

QByteArray ModbusLink::takeReply() {
    const QByteArray reply = port_.readAll();
    qCDebug(lcFrames).noquote() << "RX" << port_.portName() << (reply.isEmpty() ? QStringLiteral("(nothing)") : ShowHex(reply).trimmed());
    noteReply(reply);
    return reply;
}

void ModbusLink::noteReply(const QByteArray& received) {
    probe_->stop();
    if (pending_.isEmpty()) return;
    if (received.size() > seenBytes_) lastByteMs_ = int(sentAt_.elapsed());
    FrameEvent got;
    got.direction = FrameEvent::Direction::Received;
    got.time = QDateTime::currentDateTime();
    got.bytes = received;
    got.request = pending_;
    adapter_.learn(pending_, received);
    got.verdict = JudgeReply(pending_, received, adapter_.state());
    got.roundTripMs = received.isEmpty() ? -1 : lastByteMs_;
    lastVerdict_ = got.verdict;
    lastRoundTripMs_ = got.roundTripMs;
    lastTaken_ = pending_;
    pending_.clear();
    emit frameLogged(got);
}

ReplyVerdict ModbusLink::judge(const QByteArray& request, const QByteArray& reply) const {
    const ReplyVerdict v = JudgeReply(request, reply);
    if (v.intact() || !lastVerdict_) return v;
    return *lastVerdict_;
}

std::optional<QByteArray> ModbusLink::ModbusExchange(const QByteArray& request, std::chrono::milliseconds wait,
                                                     std::optional<int> threshold) {
    ExchangeResult r = Exchange(request, wait, threshold);
    if (!r.sent) return std::nullopt;
    return std::move(r.reply);
}

ExchangeResult ModbusLink::Exchange(const QByteArray& request, std::chrono::milliseconds wait,
                                    std::optional<int> threshold, bool appendCommand, bool clearState,
                                    std::optional<int> retries) {
    ExchangeResult r;
    r.request = request;
    if (fast_.on) {
        VerifiedReply v =
            verified(request, fast_.timeout, retries.value_or(fast_.retries), threshold, appendCommand, clearState);
        r.sent = v.sent();
        if (!r.sent) return r;
        r.interrupted = v.aborted();
        r.reply = std::move(v.frame);
        r.received = std::move(v.received);
        r.verdict = v.verdict;
        r.attempts = v.attempts;
        r.roundTripMs = v.roundTripMs;
        return r;
    }
    if (!send(request, threshold, appendCommand, clearState)) return r;
    r.sent = true;
    r.attempts = 1;
    r.interrupted = !WaitMs(wait);
    r.reply = takeReply();
    r.received = r.reply;
    r.verdict = lastVerdict_;
    r.roundTripMs = lastRoundTripMs_;
    return r;
}

VerifiedReply ModbusLink::VerifiedExchange(const QByteArray& request, std::chrono::milliseconds timeout, int retries) {
    const auto expected = ExpectedFrameLength(request);
    return verified(request, timeout, retries, expected ? std::optional<int>(*expected) : std::nullopt,
                    /*appendCommand=*/false, /*clearState=*/true);
}

VerifiedReply ModbusLink::VerifiedExchange(const QByteArray& request, std::chrono::milliseconds timeout, int retries,
                                           std::optional<int> threshold, bool clearState, bool appendCommand) {
    return verified(request, timeout, retries, threshold, appendCommand, clearState);
}

VerifiedReply ModbusLink::verified(const QByteArray& request, std::chrono::milliseconds timeout, int retries,
                                   std::optional<int> threshold, bool appendCommand, bool clearState) {
    VerifiedReply out;
    out.verdict = JudgeReply(request, {});
    // Nobody answers a broadcast: it goes out once.
    if (request.isEmpty() || uint8_t(request[0]) == 0) retries = 0;
    retries = std::max(0, retries);
    // A retry shows its request where the first attempt showed it.
    const QString shownBefore = appendCommand ? sendHexText_ : QString();
    for (int attempt = 0; attempt <= retries; ++attempt) {
        sendHexText_ = shownBefore;
        // After a timeout the line must stay quiet first (lateguard.h), a
        // learned one included: a late answer is never taken for a retry's.
        late_.expire();
        if (late_.waitDueFor(request) && port_.isOpen() && !closing_ && !awaitLateQuiet()) {
            out.end = WaitEnd::Aborted;
            break;
        }
        const TimeoutChoice wait = attemptTimeout(request, timeout, attempt, retries);
        const milliseconds limit = AttemptLimit(request, wait.timeout, port_.baudRate());
        // The wait is shown where it is learned; a fixed timeout shows as before.
        if (turnaround_) sendTimeout_ = wait;
        const bool sent = send(request, threshold, /*appendCommand=*/true, clearState);
        sendTimeout_.reset();
        if (!sent) break;
        ++out.attempts;
        if (attempt > 0) ++retriesInOperation_;
        QByteArray got;
        out.end = awaitReply(request, limit, got);
        const qint64 tookUs = sentAt_.nsecsElapsed() / 1000;
        dropPassedOver(request, got);
        noteReply(got);  // the traffic log and lastVerdict(), as for the fixed wait
        out.roundTripMs = lastRoundTripMs_;
        qCDebug(lcFrames).noquote() << "RX" << port_.portName()
                                    << (got.isEmpty() ? QStringLiteral("(nothing)") : ShowHex(got).trimmed());
        out.received = std::move(got);
        out.verdict = JudgeReply(request, out.received, adapter_.state());
        // The owed replies' bound is the ceiling's, whatever this attempt waited.
        noteAttemptEnd(request, out.end, out.verdict, timeout);
        learnTurnaround(request, out, wait, tookUs);
        if (out.end == WaitEnd::Aborted || out.verdict.intact()) break;
    }
    out.frame = out.verdict.intact() ? out.verdict.frame(out.received) : QByteArray();
    if (out.sent() && !out.aborted()) emit outcome(out);
    return out;
}

TimeoutChoice ModbusLink::attemptTimeout(const QByteArray& request, milliseconds ceiling, int attempt,
                                         int retries) const {
    const TimeoutChoice fixed{ceiling, false};
    if (!turnaround_ || request.isEmpty() || uint8_t(request[0]) == 0) return fixed;
    if (retries == 0 || (attempt >= retries && !lastAttemptLearned_)) return fixed;
    const Turnaround* t = turnaround_->find(uint8_t(request[0]));
    return t ? t->timeoutFor(request, port_.baudRate(), ceiling) : fixed;
}

void ModbusLink::learnTurnaround(const QByteArray& request, const VerifiedReply& out, const TimeoutChoice& used,
                                 qint64 tookUs) {
    if (!turnaround_ || request.isEmpty() || uint8_t(request[0]) == 0 || out.end == WaitEnd::Aborted) return;
    Turnaround& t = turnaround_->station(uint8_t(request[0]));
    if (out.verdict.ok() && out.end == WaitEnd::Frame) {
        t.answered(request, int(out.verdict.frame(out.received).size()), tookUs, port_.baudRate(), out.attempts);
    } else if (used.learned && out.end == WaitEnd::Deadline && !out.verdict.intact()) {
        t.timedOut(request);
    }
}

WaitEnd ModbusLink::awaitReply(const QByteArray& request, std::chrono::milliseconds limit, QByteArray& got) {
    QEventLoop loop;
    QTimer deadline, quiet;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    quiet.setSingleShot(true);
    quiet.setTimerType(Qt::PreciseTimer);
    const milliseconds gap = QuietGap(port_.baudRate());
    std::optional<WaitEnd> end;
    const auto finish = [&](WaitEnd e) {
        if (end) return;
        end = e;
        loop.quit();
    };
    const auto look = [&] {
        if (end) return;
        if (interruptedNow()) return finish(WaitEnd::Aborted);
        const QByteArray more = port_.readAll();
        if (more.isEmpty() && !got.isEmpty()) return;
        got += more;
        if (FindReply(request, got, adapter_.state())) return finish(WaitEnd::Frame);
        // A whole frame whose CRC is wrong will not come right: once the
        // line has stayed quiet behind it, the attempt is over.
        if (JudgeReply(request, got, adapter_.state()).status == ReplyStatus::BadCrc) quiet.start(gap);
        else quiet.stop();
    };
    connect(&port_, &SerialIO::readyRead, &loop, look);
    connect(this, &ModbusLink::waitsAborted, &loop, [&] { finish(WaitEnd::Aborted); });
    connect(&deadline, &QTimer::timeout, &loop, [&] { finish(WaitEnd::Deadline); });
    connect(&quiet, &QTimer::timeout, &loop, [&] { finish(WaitEnd::Quiet); });
    deadline.start(limit);
    look();  // what arrived with the write already
    if (!end) loop.exec();
    if (*end == WaitEnd::Aborted) return *end;
    // Bytes may be waiting whose notice has not come round yet; they count
    // for the verdict, though the wait itself ran to its end.
    if (*end != WaitEnd::Frame) got += port_.readAll();
    if (interruptedNow() && !FindReply(request, got, adapter_.state())) end = WaitEnd::Aborted;
    return *end;
}

void ModbusLink::noteAttemptEnd(const QByteArray& request, WaitEnd end, const ReplyVerdict& verdict,
                                milliseconds ceiling) {
    // Nobody answers a broadcast; an aborted wait ends the link's use.
    if (request.isEmpty() || uint8_t(request[0]) == 0 || end == WaitEnd::Aborted) return;
    const bool whole = end == WaitEnd::Frame || end == WaitEnd::Quiet || verdict.intact();
    if (whole) late_.frameTaken(request, verdict.status == ReplyStatus::Answered);
    else late_.timedOut(request, LateQuiet(request, ceiling, port_.baudRate()));
}

namespace {

// Takes the whole answers to `owed` out of `bytes` (an exception, which
// could answer another request, stays), into `late`; how many.
int TakeOutAnswers(const QByteArray& owed, QByteArray& bytes, QByteArray& late) {
    QByteArray rest;
    int n = 0;
    qsizetype p = 0;
    while (p < bytes.size()) {
        const auto v = FindReply(owed, bytes.mid(p));
        if (!v) break;
        const qsizetype start = p + v->frameStart, end = start + v->frameLength;
        rest += bytes.mid(p, start - p);
        if (v->status == ReplyStatus::Answered) {
            late += bytes.mid(start, end - start);
            ++n;
        } else {
            rest += bytes.mid(start, end - start);
        }
        p = end;
    }
    if (n > 0) bytes = rest + bytes.mid(p);
    return n;
}

}  // namespace

void ModbusLink::dropPassedOver(const QByteArray& request, QByteArray& got) {
    // Whole replies to owed requests of another shape, passed over while
    // this one's was awaited, are late: taken out of what this attempt
    // received (an adapter's echo in front stays where it was), logged as
    // late and paid. So is a copy of this request's own answer in front of
    // the one it takes, the earlier attempt's come late (but for a single
    // write, whose answer and echo are the same bytes).
    if (!late_.waitDue() || late_.waitDueFor(request) || got.isEmpty()) return;
    // What stands in front of this read's answer, an echo of it aside, is
    // what is left of a late reply whose start came with the attempt before.
    if (!IsSingleWrite(request)) {
        const ReplyVerdict v = JudgeReply(request, got, adapter_.state());
        if (v.status == ReplyStatus::Answered && v.frameStart > 0) {
            QByteArray front = got.left(v.frameStart);
            const qsizetype echo = front.indexOf(request);
            if (echo >= 0) front.remove(echo, request.size());
            if (!front.isEmpty() && !FindReply(request, front)) {
                logLate(front, late_.request());
                got = (echo >= 0 ? request : QByteArray()) + got.mid(v.frameStart);
            }
        }
    }
    for (const QByteArray& owed : late_.requests()) {
        QByteArray late;
        int n = 0;
        if (owed == request) {
            if (IsSingleWrite(request)) continue;
            const ReplyVerdict v = JudgeReply(request, got, adapter_.state());
            if (v.status != ReplyStatus::Answered) continue;
            QByteArray front = got.left(v.frameStart);
            n = TakeOutAnswers(owed, front, late);
            if (n > 0) got = front + got.mid(v.frameStart);
        } else if (!RepliesAlike(owed, request)) {
            n = TakeOutAnswers(owed, got, late);
        }
        if (n == 0) continue;
        logLate(late, owed);
        late_.dropped(n);
        if (!late_.waitDue()) return;
    }
}

bool ModbusLink::lateReplyMayMatch(const QByteArray& request) {
    late_.expire();
    return late_.waitDueFor(request);
}

void ModbusLink::replyMisplaced(const QByteArray& request, milliseconds ceiling) {
    late_.timedOut(request, LateQuiet(request, ceiling, port_.baudRate()));
}

void ModbusLink::settleLateReplies() {
    if (late_.waitDue() && port_.isOpen() && !closing_ && !lostDuringOp_) awaitLateQuiet();
}

bool ModbusLink::awaitLateQuiet() {
    const milliseconds gap = QuietGap(port_.baudRate());
    // However the line goes on, the wait ends: a line that never falls
    // quiet spoils the next reply anyway, which is then asked again.
    const milliseconds cap = 3 * late_.silence();
    QByteArray dropped;
    QEventLoop loop;
    QTimer still, limit;
    still.setSingleShot(true);
    still.setTimerType(Qt::PreciseTimer);
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    bool aborted = false;
    const auto settle = [&] { still.start(late_.paid() ? gap : late_.silence()); };
    const auto look = [&] {
        if (interruptedNow()) {
            aborted = true;
            return loop.quit();
        }
        const QByteArray more = port_.readAll();
        if (more.isEmpty()) return;
        const int before = RepliesIn(late_.request(), dropped);
        dropped += more;
        late_.dropped(RepliesIn(late_.request(), dropped) - before);
        settle();
    };
    connect(&port_, &SerialIO::readyRead, &loop, look);
    connect(this, &ModbusLink::waitsAborted, &loop, [&] {
        aborted = true;
        loop.quit();
    });
    connect(&still, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    settle();
    limit.start(cap);
    look();
    if (!aborted) loop.exec();
    if (!aborted) dropped += port_.readAll();
    if (!dropped.isEmpty()) logLate(dropped, late_.request());
    if (aborted || interruptedNow()) return false;
    if (!late_.paid()) late_.quietPassed();
    return true;
}

ExchangeResult ModbusLink::ModbusSetReg(uint8_t station, int startAddressH, int startAddL, int valueH, int valueL) {
    lastVerdict_.reset();
    clearDisplays();
    const QByteArray req = BuildWriteRegister(station, uint8_t(startAddressH), uint8_t(startAddL), uint8_t(valueH), uint8_t(valueL));
    if (!port_.isOpen()) {
        ExchangeResult unsent;
        unsent.request = req;
        return unsent;
    }
    const ExchangeResult r = Exchange(req, wait::kSetRegister, 5 + 2 * uint8_t(valueL));
    if (r.sent) showReply(r.reply);
    return r;
}

ExchangeResult ModbusLink::ModbusSetCoil(uint8_t station, int startAddressH, int startAddL, int value, bool once) {
    lastVerdict_.reset();
    clearDisplays();
    const QByteArray req = BuildWriteCoil(station, uint8_t(startAddressH), uint8_t(startAddL), value);
    if (!port_.isOpen()) {
        ExchangeResult unsent;
        unsent.request = req;
        return unsent;
    }
    const ExchangeResult r = Exchange(req, wait::kSetCoil, 5, false, true, once ? std::optional<int>(0) : std::nullopt);
    if (r.sent) showReply(r.reply);
    return r;
}

ExchangeResult ModbusLink::ModbusSetRegs(uint8_t station, int start, int count, const QByteArray& data) {
    lastVerdict_.reset();
    clearDisplays();
    if (!port_.isOpen()) return {};
    const auto req = BuildWriteRegisters(station, uint16_t(start), data.left(2 * count));
    if (!req || start < 0 || start > 0xFFFF || data.size() < 2 * count) return {};
    return Exchange(*req, wait::kSetRegisters, std::nullopt);
}

void ModbusLink::onLost(const QString& why) {
    lostDuringOp_ = busy_;
    adapter_.forget();
    late_.forget();
    probe_->stop();
    setLamp(Lamp::Red);
    emit waitsAborted();
    emit portLost(why);
}

QString PortLostMessage() {
    return QStringLiteral("串口连接已断开，通讯已停止。请检查串口线或 USB 转换器后，在“串口号”中重新选择串口。");
}

}  // namespace modbus
