/*
 * Carries out one parsed command line and returns its exit code. Run() sends the commands that
 * need no recorder session of their own to free functions and hands the rest to a Job, which opens
 * the session and then talks to the recorder. In a Job, the outcome of an exchange goes through
 * answered(), which counts the retries and writes the error line; the command then ends with
 * cutShortCode(). A download runs in a fixed order: learned timing, count and pointer, the plan of
 * blocks, the read, the decoding, the files, the archive and last the summary, because the later
 * steps fill in what the summary shows.
 */
#include "commands.h"

#include "archive.h"
#include "archiveimport.h"
#include "archiving.h"
#include "archiveview.h"
#include "blockplan.h"
#include "clockcodec.h"
#include "clock.h"
#include "clockset.h"
#include "download.h"
#include "fleet.h"
#include "downloadfiles.h"
#include "downloadnote.h"
#include "frames.h"
#include "hextext.h"
#include "interval.h"
#include "liveread.h"
#include "messages.h"
#include "newrecords.h"
#include "operatorinput.h"
#include "output.h"
#include "paramcodec.h"
#include "parameters.h"
#include "pointtypes.h"
#include "portresolver.h"
#include "recordfiles.h"
#include "recordinfo.h"
#include "recorddecoding.h"
#include "recordlayout.h"
#include "recordseries.h"
#include "registermap.h"
#include "safefile.h"
#include "savedtext.h"
#include "workbook.h"
#include "session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>
#include <QTimeZone>
#include <cmath>

namespace cli {
using fleetrun::ArchiveDownload;
using fleetrun::Archived;
using fleetrun::ArchiveTarget;
using fleetrun::CoilSendTime;
using fleetrun::InTimeForCoil;
using fleetrun::LastMemory;
using fleetrun::LearnedTurnaround;
using fleetrun::NextSetNowLeadMs;
using fleetrun::ReadModeOf;
using fleetrun::SecondToWrite;
using fleetrun::SetNowLeadMs;
namespace reg = modbus::reg;
namespace wait = modbus::wait;
using std::chrono::milliseconds;

namespace {

// QString::number already writes the minus sign, so just the plus has to be added: 3 gives "+3", 0
// gives "0" and -3 gives "-3".
QString Signed(qint64 v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }
QString Shown(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// raw / divisor written out exactly: 2345 / 100 gives "23.45", 3300 / 1000 "3.300".
QString ExactValue(int raw, int divisor) {
    // Counts how often ten goes into the divisor, which is the number of digits after the point:
    // 100 goes to 10 and then to 1, so two decimals.
    int decimals = 0;
    for (int d = divisor; d >= 10 && d % 10 == 0; d /= 10) ++decimals;
    // A divisor that is no power of ten has no exact digit count here. 20 leaves the loop with one
    // decimal, 10 is not 20, and the value is divided as a double and rounded to two places: 2345
    // / 20 gives "117.25".
    if (divisor != int(std::pow(10, decimals))) return QString::number(double(raw) / divisor, 'f', 2);
    // The digits come from the magnitude and the sign is put back at the end. For -45 / 100 the
    // whole part is 0, which would lose the minus; this way the result is "-0.45". The remainder
    // is padded with zeros, so 2305 / 100 gives "23.05" and not "23.5".
    const int a = std::abs(raw);
    QString s = QString::number(a / divisor);
    if (decimals > 0) s += u'.' + QStringLiteral("%1").arg(a % divisor, decimals, 10, QLatin1Char('0'));
    return raw < 0 ? u'-' + s : s;
}

// The point type of a code held as a number, or nothing.
std::optional<pointtypes::PointType> TypeOf(double code) { return pointtypes::LookupCode(code); }

// A clock reading as the command says it. The difference is the
// recorder's drift, as the window reckons it: from the moment the recorder
// read its clock, rounded to whole seconds; the PC's time shown is the one
// of that moment.
QString ClockFields(const ops::ClockReading& c) {
    // The boxes run from the seconds at index 0 up to the year at index 6; index 3 is not shown.
    // The numbers are given as they were read, since this text also describes a clock whose fields
    // form no valid time.
    const auto& b = c.boxes;
    return QStringLiteral("year %1, month %2, day %3, %4:%5:%6").arg(b[6], b[5], b[4], b[2], b[1], b[0]);
}
// An unknown drift becomes JSON null, so a reader can tell it from a drift of 0 seconds.
QJsonValue DifferenceJson(const ops::ClockReading& c) { return c.drift ? QJsonValue(*c.drift) : QJsonValue(); }
QString DifferenceText(const ops::ClockReading& c) {
    return c.drift ? Signed(*c.drift) + QStringLiteral(" s") : QStringLiteral("unknown");
}
QString ShownClock(const ops::ClockReading& c) {
    // Without a valid time there is no date to format, so the raw fields are shown instead and
    // tell the user what the clock holds.
    return c.valid() ? Shown(c.recorder) : QStringLiteral("no valid time (%1)").arg(ClockFields(c));
}

// One command against the recorder: the session, and the judging of what
// comes back, with one line on standard error for each failure.
class Job {
public:
    // Keeps a reference to the invocation, which therefore has to outlive the Job. The session is
    // built from the link settings here but not opened; run() does that, so that a port that fails
    // to open can be reported with an exit code.
    Job(const Invocation& inv, Interrupts& interrupts)
        : inv_(inv), out_(inv.json), session_(inv.link) {
        // The session is the context object of this connection, so the connection ends when the
        // session is destroyed and the lambda cannot run on a Job that is gone.
        QObject::connect(&interrupts, &Interrupts::arrived, &session_, [this](int sig) {
            // The first signal is kept, because it decides the exit code; a second one does not
            // replace it. The session is told of each arrival, which is what ends a running wait
            // or exchange.
            if (signal_ == 0) signal_ = sig;
            session_.interrupt();
        });
    }

    // Opens the port before anything else. A port that does not open has its own exit code,
    // kExitPort, so a script can tell it from a recorder that does not answer, which gives
    // kExitRecorder.
    int run() {
        QString why;
        if (!session_.open(&why)) {
            Error(QStringLiteral("cannot open %1: %2").arg(inv_.link.portLabel, why));
            return kExitPort;
        }
        switch (inv_.command) {
        case Command::Info: return info();
        case Command::Clock: return clock();
        case Command::Interval: return interval();
        case Command::Download: return download();
        case Command::Live: return live();
        // Run() has already taken the commands that do not belong to a Job, so this branch is for
        // a value that neither of the two switches handles.
        default: return kExitUsage;
        }
    }

private:
    uint8_t station() const { return inv_.link.station; }

    // Why a command that got no usable reply ends, as its exit code.
    int cutShortCode() const {
        // The shell's convention for a process ended by a signal: 128 plus its number, so Ctrl-C
        // (SIGINT, 2) gives 130. Without a signal the cause lies with the recorder or the line.
        if (signal_) return 128 + signal_;
        return kExitRecorder;
    }

    // How the operations exchange: the verified exchange with its timeout
    // and retries, or the window's fixed waits.
    ops::ExchangeOptions exchangeOptions() const {
        // The operations of a Job take their exchange settings from here, apart from the download,
        // which fills its own options with the same three values. A change to the policy or the
        // timeout has to be made in both places.
        ops::ExchangeOptions o;
        o.policy = inv_.link.fixedWaits ? ops::Policy::FixedWaits : ops::Policy::Verified;
        o.timeout = milliseconds(inv_.link.timeoutMs);
        o.retries = inv_.link.retries;
        return o;
    }
    // Whether an exchange of an operation was answered; otherwise the line on
    // standard error.
    bool answered(const ops::Exchange& x, const QString& what) {
        // Counted before the exchange is judged, so the retries of one that failed in the end are
        // in the total as well.
        session_.countRetries(x.retries());
        // An exchange that did not go out, or was cut off, has no reply worth judging. Two things
        // lead here: the user's signal, which signal_ shows, and otherwise a port that went away.
        // The signal is asked first, so an interrupted run is not reported as a lost port.
        if (!x.sent || x.interrupted) {
            if (signal_) Error(QStringLiteral("interrupted during the %1").arg(what));
            else Error(QStringLiteral("the port %1 was lost during the %2%3").arg(inv_.link.portLabel, what, lostWhy()));
            return false;
        }
        if (!x.ok()) {
            const modbus::ReplyVerdict v = x.judged();
            // An echo counts as silence: the bytes that came back are the request itself, so the
            // recorder has said nothing. Both cases get the hint about the station and baud rate,
            // while a reply that arrived but failed its checks gets just the verdict.
            const bool silent = v.status == modbus::ReplyStatus::NoReply || v.status == modbus::ReplyStatus::Echo;
            Error(QStringLiteral("%1: %2%3").arg(what, VerdictWords(v),
                                                 silent ? QStringLiteral("; ") + NoReplyHint(station(), inv_.link.baud) : QString()));
            return false;
        }
        return true;
    }
    // The record count and pointer, both answered; nothing (and the line)
    // otherwise.
    std::optional<ops::RecordInfoResult> recordInfo() {
        const QString countRead = QStringLiteral("record count read");
        // A session that has already ended gets no further request. answered() is called for the
        // line it writes; its result is not needed, as nothing is returned either way.
        if (session_.interrupted() || session_.lost()) {
            answered({}, countRead);
            return std::nullopt;
        }
        ops::RecordInfoOptions o;
        o.exchange = exchangeOptions();
        o.stopAtFailedCount = true;
        ops::RecordInfo info(session_.link(), o);
        const ops::RecordInfoResult r = info.run(station());
        // The count is judged before the pointer, so the error names the first read that failed. A
        // result goes back to the caller when both were answered, but the values in it can still
        // be missing: callers test records and pointerBytes for themselves.
        if (!answered(r.count, countRead)) return std::nullopt;
        if (!answered(r.pointer, QStringLiteral("record pointer read"))) return std::nullopt;
        return r;
    }

    ops::ClockOptions clockOptions() const {
        ops::ClockOptions o;
        o.exchange = exchangeOptions();
        // The window's pauses between the clock registers with its fixed waits only.
        o.pause = inv_.link.fixedWaits ? wait::kClockStep : milliseconds(0);
        // Ends the operation at the first register that fails. A clock write may thus come back
        // with fewer register results than there are registers, and writeRegistersOnly() goes by
        // the length of the list.
        o.stopAtFailure = true;
        return o;
    }

    // The recorder's clock. With `mustBeValid` a clock that holds no valid
    // time is an error; otherwise it comes back invalid (a clock is set
    // exactly when it has lost its time).
    std::optional<ops::ClockReading> readClock(bool mustBeValid = true) {
        const ops::ClockReading c = ops::Clock(session_.link(), clockOptions()).read(station());
        if (!answered(c.exchange, QStringLiteral("clock read"))) return std::nullopt;
        // The reply is judged first, because the fields mean something only once an exchange has
        // succeeded. A clock without a valid time is a well-formed answer all the same, so it is
        // refused here by the caller's wish and not by answered().
        if (!c.valid() && mustBeValid) {
            Error(QStringLiteral("the recorder's clock holds no valid time (%1)").arg(ClockFields(c)));
            return std::nullopt;
        }
        return c;
    }

    QString lostWhy() const {
        const QString why = session_.lostReason();
        return why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why);
    }
    // For a wait that was cut short, where there is no exchange for answered() to judge. It
    // returns false in both cases, so a bool method can end with it in one statement.
    bool fail() {
        Error(signal_ ? QStringLiteral("interrupted") : QStringLiteral("the port %1 was lost%2").arg(inv_.link.portLabel, lostWhy()));
        return false;
    }

    // --- info ------------------------------------------------------------------
    int info() {
        // Four reads follow one another, and the first that fails ends the command. Nothing is
        // printed before the last has succeeded, so standard output gets the whole answer or none
        // of it.
        const auto recordInfo = this->recordInfo();
        if (!recordInfo) return cutShortCode();
        const ops::IntervalReading intervalRead = ops::Interval(session_.link(), exchangeOptions()).read(station());
        if (!answered(intervalRead.exchange, QStringLiteral("interval read"))) return cutShortCode();
        // An invalid clock is accepted here: info still shows the count, the interval and the
        // channel of a recorder that has lost its time.
        const auto clk = readClock(false);
        if (!clk) return cutShortCode();
        const ops::ParameterBlock block = ops::Parameters(session_.link(), exchangeOptions()).read(station(), 0);
        if (!answered(block.exchange, QStringLiteral("channel parameter read"))) return cutShortCode();

        const auto count = recordInfo->records;
        // A pointer reply without a usable value is treated as 0 bytes used, and the number of
        // pages is reckoned from that.
        const int pointer = recordInfo->pointerBytes.value_or(0);
        const int pages = records::PageCount(pointer, records::LayoutOf(inv_.profile));
        const auto interval = intervalRead.seconds;
        // The JSON keys and the words below run in the order of block.values, one for each
        // parameter. An entry added to one list has to be added to the other at the same place,
        // and a list that is too short would leave a null pointer at its end.
        static const char* kKeys[device::kParamCount] = {"coefficient", "offset",     "voltageMin", "voltageMax",
                                                         "lowValue",    "highValue", "pointType"};
        static const char* kWords[device::kParamCount] = {"coefficient", "offset",     "voltage min", "voltage max",
                                                          "low value",   "high value", "point type"};
        QJsonObject params;
        QStringList paramText;
        int type = 0;
        for (int k = 0; k < device::kParamCount; ++k) {
            const int v = block.values[size_t(k)];
            params[QLatin1String(kKeys[k])] = v;
            paramText << QStringLiteral("%1 %2").arg(QLatin1String(kWords[k])).arg(v);
            // Each pass overwrites this, so after the loop it holds the last parameter, the point
            // type. That is why the point type must stay last in both lists; the name appended to
            // paramText.last() relies on the same order.
            type = v;
        }
        const auto pt = pointtypes::Lookup(type);
        // A code that is not in the table keeps its bare number in both outputs and gets no name.
        if (pt) {
            params[QStringLiteral("pointTypeName")] = pt->name;
            paramText.last() += QStringLiteral(" (%1)").arg(pt->name);
        }

        // What could not be interpreted becomes null here and words in the text form: a count
        // register that is no count, an unreadable interval, or a clock without a valid time. The
        // exit code stays kExitOk, as the recorder did answer.
        QJsonObject o{{QStringLiteral("command"), QStringLiteral("info")},
                      {QStringLiteral("records"), count ? QJsonValue(*count) : QJsonValue()},
                      {QStringLiteral("pointer"), pointer},
                      {QStringLiteral("pages"), pages},
                      {QStringLiteral("interval"), interval ? QJsonValue(*interval) : QJsonValue()},
                      {QStringLiteral("clock"), clk->valid() ? QJsonValue(processing::IsoTime(clk->recorder)) : QJsonValue()},
                      {QStringLiteral("pcClock"), processing::IsoTime(clk->pcWallAtRead)},
                      {QStringLiteral("clockDifference"), DifferenceJson(*clk)},
                      {QStringLiteral("channel1"), params}};
        QStringList lines{
            QStringLiteral("records:   %1").arg(count ? QString::number(*count) : QStringLiteral("(not a count)")),
            QStringLiteral("pointer:   %1 bytes used").arg(pointer),
            QStringLiteral("pages:     %1").arg(pages),
            QStringLiteral("interval:  %1").arg(interval ? QStringLiteral("%1 s").arg(*interval) : QStringLiteral("(not readable)")),
            QStringLiteral("clock:     %1 (PC %2, recorder %3)").arg(ShownClock(*clk), Shown(clk->pcWallAtRead), DifferenceText(*clk)),
            QStringLiteral("channel 1: %1").arg(paramText.join(QStringLiteral(", "))),
        };
        out_.put(o, lines.join(u'\n'));
        return kExitOk;
    }

    // --- clock -------------------------------------------------------------------
    int clock() {
        // Without a time to set, the clock is just read. readClock() is asked for a valid time in
        // this case, and the drift is dereferenced below on the strength of that.
        if (!inv_.setNow && !inv_.setTime) {
            const auto c = readClock();
            if (!c) return cutShortCode();
            out_.put({{QStringLiteral("command"), QStringLiteral("clock")},
                      {QStringLiteral("clock"), processing::IsoTime(c->recorder)},
                      {QStringLiteral("pcClock"), processing::IsoTime(c->pcWallAtRead)},
                      {QStringLiteral("clockDifference"), *c->drift}},
                     QStringLiteral("%1 (PC %2, recorder %3 s)").arg(Shown(c->recorder), Shown(c->pcWallAtRead), Signed(*c->drift)));
            return kExitOk;
        }
        // Read before the write so that the output can show how far off the clock was. An invalid
        // clock is let through: its difference is then null in JSON and "unknown" in the text.
        const auto before = readClock(false);
        if (!before) return cutShortCode();

        ops::Clock clock(session_.link(), clockOptions());
        QDateTime written;
        QDateTime coilSent;
        if (inv_.setNow) {
            // The registers are written with a second a little ahead, and
            // coil 8 arrives just as the PC's clock reaches it.
            const qint32 baud = inv_.link.baud;
            qint64 aheadMs = SetNowLeadMs(inv_.link.fixedWaits, baud);
            // At most three tries, attempts 0, 1 and 2. The lead is an estimate of how long the
            // register writes take; when they took longer, a new second is chosen with the next
            // lead and the registers are written again.
            for (int attempt = 0;; ++attempt) {
                written = SecondToWrite(QDateTime::currentDateTime(), aheadMs);
                if (!writeRegistersOnly(clock, written)) return cutShortCode();
                // Tested after the writes, since their duration is not known beforehand. Were the
                // coil sent too late, the recorder would take over a second that has already
                // passed and run behind the PC from the start.
                if (InTimeForCoil(QDateTime::currentDateTime(), written, baud)) break;
                if (attempt == 2) {
                    Error(QStringLiteral("the clock registers could not be written ahead of the second they hold"));
                    return kExitRecorder;
                }
                aheadMs = NextSetNowLeadMs(aheadMs);
            }
            // An interrupt or a lost port during this wait ends the command before coil 8 has gone
            // out. The registers then hold the new time, but the recorder has not copied them into
            // its clock.
            if (!session_.waitUntil(CoilSendTime(written, baud))) {
                fail();
                return cutShortCode();
            }
            // Taken before coil() is called, because that call returns after the reply has come. A
            // time taken afterwards would include the reply and make the clock seem slow in the
            // check below.
            coilSent = QDateTime::currentDateTime();
            if (!coil(clock)) return cutShortCode();
        } else {
            // A time given by the user is not tied to the PC's clock, so there is no second to
            // hit: the registers are written and the coil follows at once, without a lead or a
            // wait.
            written = *inv_.setTime;
            if (!writeRegistersOnly(clock, written)) return cutShortCode();
            coilSent = QDateTime::currentDateTime();
            if (!coil(clock)) return cutShortCode();
        }
        // This time the clock must be valid. One that still holds no valid time after the write
        // ends the command with an error.
        const auto after = readClock();
        if (!after) return cutShortCode();
        // How far the clock read back is from the time written, measured as
        // the drift is: the time written, plus what passed from the moment
        // coil 8 landed (a line time after it left) to the moment the
        // recorder read its clock.
        const QDateTime coilLanded = device::WallTime(coilSent).addMSecs(device::LineMs(8, inv_.link.baud));
        // The digits of the written time are relabelled as UTC, so adding milliseconds to them
        // crosses no daylight-saving change. If coil 8 landed at 12:00:05.010 and the recorder
        // read its clock at 12:00:05.310, the clock is expected 300 ms after the time written.
        const QDateTime writtenWall(written.date(), written.time(), Qt::UTC);
        const qint64 off = ops::Clock::drift(after->recorder, writtenWall.addMSecs(coilLanded.msecsTo(after->pcWallAtRead)));
        QJsonObject o{{QStringLiteral("command"), QStringLiteral("clock")},
                      {QStringLiteral("written"), processing::IsoTime(written)},
                      {QStringLiteral("clock"), processing::IsoTime(after->recorder)},
                      {QStringLiteral("pcClock"), processing::IsoTime(after->pcWallAtRead)},
                      {QStringLiteral("differenceBefore"), DifferenceJson(*before)},
                      {QStringLiteral("differenceAfter"), *after->drift}};
        // Printed before the check that follows, so the user sees what was written and read back
        // even when the command then ends with kExitRecorder.
        out_.put(o, QStringLiteral("written %1; recorder %2 (PC %3); difference before %4, after %5")
                        .arg(Shown(written), Shown(after->recorder), Shown(after->pcWallAtRead), DifferenceText(*before),
                             DifferenceText(*after)));
        // One second either way is accepted, because the recorder's clock is read in whole
        // seconds; 2 or -2 is an error. The test uses the distance from the written time and not
        // differenceAfter: after setting a date of last year the clock is far from the PC's, yet
        // off is near 0.
        if (std::abs(off) > 1) {
            Error(QStringLiteral("the recorder's clock reads %1 after the write, %2 s from the time written")
                      .arg(Shown(after->recorder), Signed(off)));
            return kExitRecorder;
        }
        return kExitOk;
    }
    bool writeRegistersOnly(ops::Clock& clock, const QDateTime& t) {
        // --set takes years 2000 to 2099 only.
        const ops::ClockBytes bytes = ops::ClockBytesOf(t).value_or(ops::ClockBytes{});
        const ops::ClockWrite w = clock.writeRegisters(station(), bytes);
        // The order is worked out from the same bytes as the write, so position k in the results
        // belongs to address k of this list and the error can name the register.
        const auto order = device::ClockWriteOrder(bytes);
        for (qsizetype k = 0; k < w.registers.size(); ++k)
            if (!answered(w.registers[k], QStringLiteral("clock write (register %1)").arg(order[size_t(k)].address))) return false;
        // The registers reported were all answered, but a pause between two of them was cut off,
        // so the set may be incomplete and coil 8 must not follow.
        if (w.pauseCut) return fail();
        return true;
    }
    bool coil(ops::Clock& clock) {
        // Coil 8 copies the registers into the clock each time: it goes out
        // once, never repeated after a lost reply.
        return answered(clock.takeRegisters(station()), QStringLiteral("clock write (coil 8)"));
    }

    // --- interval ------------------------------------------------------------------
    int interval() {
        ops::Interval recorderInterval(session_.link(), exchangeOptions());
        const QString writeStep = QStringLiteral("interval write");
        // With the fixed waits nothing is read before the write, so its lone
        // copy confirms it only once the read back has shown that the
        // adapter does not echo.
        std::optional<ops::Exchange> unsure;
        if (inv_.newInterval) {
            ops::Exchange e = recorderInterval.write(station(), uint16_t(*inv_.newInterval));
            // A reply that is a bare copy of the request could be the recorder's confirmation or
            // the adapter's echo. It is put aside undecided here; other outcomes are judged at
            // once, and a failure ends the command before the read.
            if (e.sent && !e.interrupted && e.judged().status == modbus::ReplyStatus::UnconfirmedCopy) unsure = e;
            else if (!answered(e, writeStep)) return cutShortCode();
        }
        const ops::IntervalReading r = recorderInterval.read(station());
        if (unsure) {
            // Judged again after the read, when the link has seen one more reply and can tell an
            // echoing adapter. Rejudge() changes the exchange in place, so answered() then works
            // on the new verdict. The write is reported before the read, in the order they were
            // sent.
            ops::Rejudge(session_.link(), *unsure);
            if (!answered(*unsure, writeStep)) return cutShortCode();
        }
        if (!answered(r.exchange, QStringLiteral("interval read"))) return cutShortCode();
        const auto v = r.seconds;
        QJsonObject o{{QStringLiteral("command"), QStringLiteral("interval")},
                      {QStringLiteral("interval"), v ? QJsonValue(*v) : QJsonValue()}};
        if (inv_.newInterval) o[QStringLiteral("written")] = *inv_.newInterval;
        const QString shown = v ? QStringLiteral("%1 s").arg(*v) : QStringLiteral("(not readable)");
        out_.put(o, inv_.newInterval ? QStringLiteral("written %1 s; read back %2").arg(*inv_.newInterval).arg(shown) : shown);
        // Both sides are optional values, so a read back that gave no usable interval differs from
        // the one written and counts as not kept.
        if (inv_.newInterval && v != inv_.newInterval) {
            Error(QStringLiteral("the recorder kept the interval %1 after %2 s was written").arg(shown).arg(*inv_.newInterval));
            return kExitRecorder;
        }
        return kExitOk;
    }

    // --- live -------------------------------------------------------------------------
    int live() {
        // The divisor and unit come from the point type in the profile, not from the recorder.
        // With a code that is not in the table the raw number is shown undivided and without a
        // unit.
        const auto pt = TypeOf(inv_.profile.pointType(0));
        const int divisor = pt ? pt->divisor : 1;
        const QString unit = pt ? pt->unit.trimmed() : QString();
        ops::LiveRead reader(session_.link(), exchangeOptions());
        const QDateTime start = QDateTime::currentDateTime();
        bool failed = false;
        // A count of 0 means no end: the loop then runs until a signal arrives or the port is
        // lost.
        for (qint64 k = 0; inv_.liveCount == 0 || k < inv_.liveCount; ++k) {
            // Reading k is due at the start plus k intervals, not one interval after the previous
            // reading, so the time the exchanges take does not add up. With 1000 ms, reading 5 is
            // due 5000 ms after the start, however long reading 4 took.
            if (k > 0 && !session_.waitUntil(start.addMSecs(k * inv_.liveIntervalMs))) break;
            // The first reading has no wait before it that could notice this, so the state of the
            // session is tested here as well.
            if (session_.interrupted() || session_.lost()) break;
            // Register 0: the live value of channel 1.
            const ops::LiveReading reading = reader.read(station(), {reg::kReadRegisters, 0, 1});
            const ops::Exchange& e = reading.exchange;
            session_.countRetries(e.retries());
            const QDateTime at = e.sentAt;
            // No line is written for a reading that was cut off; the code after the loop reports a
            // lost port and chooses the exit code.
            if (!e.sent || e.interrupted) break;
            if (!e.ok()) {
                const modbus::ReplyVerdict v = e.judged();
                const bool silent = v.status == modbus::ReplyStatus::NoReply || v.status == modbus::ReplyStatus::Echo;
                Error(QStringLiteral("no reading at %1: %2%3")
                          .arg(processing::IsoTime(at), VerdictWords(v),
                               silent ? QStringLiteral("; ") + NoReplyHint(station(), inv_.link.baud) : QString()));
                // One failed reading does not end the series. The next is tried at its own time,
                // this one leaves no row on standard output, and the exit code tells in the end
                // that something was missing.
                failed = true;
                continue;
            }
            const int raw = reading.values.value(0);
            // The text is made first and the JSON number taken from it, so both outputs show the
            // same digits: raw 2345 with divisor 100 is "23.45" in the text and 23.45 in JSON.
            const QString value = ExactValue(raw, divisor);
            QJsonObject o{{QStringLiteral("time"), processing::IsoTime(at)},
                          {QStringLiteral("value"), value.toDouble()},
                          {QStringLiteral("unit"), unit},
                          {QStringLiteral("raw"), raw}};
            if (pt) o[QStringLiteral("name")] = pt->name.trimmed();
            out_.put(o, QStringLiteral("%1,%2,%3").arg(processing::IsoTime(at), value, unit));
        }
        // The lost port is tested before the signal, so a run that met both ends with
        // kExitRecorder and names the port.
        if (session_.lost()) {
            Error(QStringLiteral("the port %1 was lost%2").arg(inv_.link.portLabel, lostWhy()));
            return kExitRecorder;
        }
        // Ctrl-C is how a reading without --count ends.
        if (signal_ && inv_.liveCount != 0) return 128 + signal_;
        // Reached by a series that ran to its end, and also by an endless one stopped with Ctrl-C.
        // The code then depends on whether a reading failed on the way.
        return failed ? kExitRecorder : kExitOk;
    }

    // --- download -------------------------------------------------------------------
    int download() {
        // Two clocks with different tasks: the elapsed timer gives the duration and is not
        // disturbed when the PC's time is changed, while the UTC time below is the start recorded
        // in the archive.
        QElapsedTimer clock;
        clock.start();
        const QDateTime started = QDateTime::currentDateTimeUtc();
        // Has to come before the first exchange, so that the count and pointer are already read
        // with the reply times kept for this recorder.
        startFromLearned();
        const auto recordInfo = this->recordInfo();
        if (!recordInfo) return cutShortCode();
        const auto count = recordInfo->records;
        // The register was read without fault, but its value cannot be a number of records.
        // Without a count there is no limit for the decoding and no way to tell a shortfall, so
        // the download ends before a block is asked for.
        if (!count) {
            Error(QStringLiteral("the record count register holds %1, which is no record count")
                      .arg(recordInfo->countRegister.value_or(0)));
            return kExitRecorder;
        }
        const qint64 pointer = recordInfo->pointerBytes.value_or(0);
        const records::Layout layout = records::LayoutOf(inv_.profile);
        // The bytes the pointer covers; with the window's fixed waits, the
        // window's page loop: one 200-byte block per page.
        const QList<ops::BlockSpan> whole =
            inv_.link.fixedWaits ? ops::PageLoopBlocks(records::LastBlockIndex(records::PageCount(pointer, layout)))
                                 : ops::PointerBlocks(pointer);

        ops::DownloadOptions options;
        options.policy = inv_.link.fixedWaits ? ops::Policy::FixedWaits : ops::Policy::Verified;
        options.timeout = milliseconds(inv_.link.timeoutMs);
        options.retries = inv_.link.retries;
        options.pause = wait::kPagePause;
        // A block whose reply failed its checks gives nothing; it is named.
        options.keepUnverified = false;
        // The run ends at a block that could not be sent, as with a lost port. Such blocks do not
        // raise done, and this is how the code below recognises a download that was cut short.
        options.endWhenUnsent = true;
        options.clearState = true;
        options.setThreshold = true;
        options.layout = layout;
        // Blocks lost in the first pass are asked for again with the verified exchange. With the
        // fixed waits each page gets its one turn, as in the window's loop.
        options.secondPass = !inv_.link.fixedWaits;
        ops::Download run(session_.link(), options);

        // --new: what the archive knows of the memory decides what is read.
        ops::NewRecordsPlan plan;
        // Without --new the plan is the whole memory: nothing is skipped and the code below needs
        // no second path.
        plan.blocks = whole;
        if (inv_.onlyNew) {
            plan = ops::PlanNewRecords(run, station(), lastMemory(), *count, pointer, layout, whole);
            // The comparison with the archive has already asked for blocks, and their repeats
            // belong in the total. The first attempt is no retry, and a block that was not asked
            // for has 0 attempts, which the max keeps from counting as -1.
            for (const ops::BlockRead& b : plan.fingerprint) session_.countRetries(std::max(0, b.attempts - 1));
            if (plan.interrupted) {
                Error(signal_ ? QStringLiteral("interrupted during the read of the records to compare")
                              : QStringLiteral("the port %1 was lost during the read of the records to compare%2")
                                    .arg(inv_.link.portLabel, lostWhy()));
                return cutShortCode();
            }
            // Kept back until the end, so it appears after the summary and before the lines the
            // archive adds.
            archiveLines_ << newRecordsLine(plan, pointer);
        }
        const QList<ops::BlockSpan>& blocks = plan.blocks;
        qint64 bytes = 0;
        // A register is two bytes, so a block of 100 registers counts 200. The sum is the full
        // length of the progress display.
        for (const ops::BlockSpan& b : blocks) bytes += 2 * b.registers;
        // The records this download is to read: those after the ones not read again.
        const int expected = std::max<int>(0, *count - int(plan.skipped));

        Progress progress;
        QString text;
        QStringList failed;
        qint64 bytesDone = 0;
        int done = 0;
        bool rawWarned = false;
        const QFileInfo rawFile(inv_.raw);
        progress.update(0, int(blocks.size()), 0, bytes);
        // Appends a block to the --raw file as soon as it arrives, so the file holds what was read
        // even when the run stops. A failed block leaves an empty entry. If the file cannot be
        // written, that is said once and the download goes on, since the records themselves do not
        // depend on it.
        const auto keepRaw = [&](const ops::BlockRead& b) {
            if (inv_.raw.isEmpty()) return;
            QString why;
            const QString dataText = b.ok() ? modbus::ShowHex(b.data) : QString();
            if (!records::AppendQuotedEntry(rawFile.absolutePath(), rawFile.fileName(), dataText, &why) && !rawWarned) {
                Error(QStringLiteral("cannot append to %1 (%2); the download goes on").arg(inv_.raw, why));
                rawWarned = true;
            }
        };
        // These lambdas hold references to the local variables above. That works because the
        // signals come while run.run() is executing, when those variables still exist.
        QObject::connect(&run, &ops::Download::blockRead, &run, [&](qsizetype, const ops::BlockRead& b) {
            keepRaw(b);
            // Counts the blocks that have had their turn in the first pass, whether read or
            // failed. bytesDone likewise adds the length asked for.
            ++done;
            bytesDone += 2 * b.span.registers;
            progress.update(done, int(blocks.size()), bytesDone, bytes);
        });
        // A block lost in the first pass and read in the second adds its line then.
        QObject::connect(&run, &ops::Download::blockReread, &run, [&](qsizetype, const ops::BlockRead& b) {
            // Does not touch done or bytesDone: the block was counted in the first pass, and
            // counting it again would take the progress past its end. The raw file therefore holds
            // blocks in the order they were read, while the text decoded below follows the order
            // of the plan.
            if (b.ok()) keepRaw(b);
        });
        const ops::DownloadResult result = run.run(station(), blocks);
        session_.countRetries(result.retries());
        progress.finish();
        // The data texts in the order of the plan, after both passes; the
        // blocks still lost are named.
        for (qsizetype i = 0; i < result.blocks.size(); ++i) {
            // The order matters, because a record may begin in one block and end in the next. The
            // index in the message is the block's position in the plan, which with --new need not
            // be its position in the recorder's memory.
            const ops::BlockRead& b = result.blocks[i];
            if (b.ok()) text += modbus::ShowHex(b.data);
            else failed << QStringLiteral("%1 (address %2: %3)").arg(i).arg(b.span.address).arg(VerdictWords(*b.verdict));
        }

        // Says that each planned block had its turn, not that each was read; failed blocks are in
        // the list beside it. A download is whole when it is complete, no block failed and the
        // expected number of records was found.
        const bool complete = done == int(blocks.size());
        // Only the new records: none when the count has not grown (a limit
        // of 0 would take all the text holds).
        if (plan.continued() && expected == 0) text.clear();
        // With 500 records in the recorder and 480 already archived, 20 are expected; finding 18
        // is then a shortfall. When nothing is new, the limit is 0 and the text was emptied just
        // above, so 0 records are decoded and the download still counts as whole.
        const int limit = plan.continued() ? expected : *count;
        const int decoded = DecodedCount(text, limit);
        const bool shortfall = decoded < limit;
        const double seconds = clock.elapsed() / 1000.0;
        QJsonObject summary{{QStringLiteral("command"), QStringLiteral("download")},
                            {QStringLiteral("count"), *count},
                            {QStringLiteral("pointer"), pointer},
                            {QStringLiteral("records"), decoded},
                            {QStringLiteral("bytes"), bytesDone},
                            {QStringLiteral("blocks"), done},
                            {QStringLiteral("failedBlocks"), QJsonArray::fromStringList(failed)},
                            {QStringLiteral("seconds"), std::round(seconds * 1000) / 1000},
                            {QStringLiteral("retries"), session_.retries()},
                            {QStringLiteral("format"), FormatName(inv_.format)}};
        // The second pass, when one was needed: the blocks asked again, and read then.
        if (result.reread > 0)
            summary[QStringLiteral("secondPass")] = QJsonObject{{QStringLiteral("reread"), result.reread},
                                                                {QStringLiteral("recovered"), result.recovered}};
        // Records in the summary how --new decided, so a reader of the JSON can tell a continued
        // download from one that began afresh.
        if (inv_.onlyNew)
            summary[QStringLiteral("new")] = QJsonObject{{QStringLiteral("mode"), archive::ReadModeName(ReadModeOf(plan))},
                                                         {QStringLiteral("from"), plan.from},
                                                         {QStringLiteral("skipped"), plan.skipped},
                                                         {QStringLiteral("compared"), plan.fingerprintBytes()}};

        // What was read goes into the archive once its files are written,
        // whole or cut short; a fault of the archive loses nothing of them.
        const QString outcome = signal_ ? records::EndWord(records::DownloadEnd::Stopped) : records::EndWord(result.end);
        // Each way out below calls this once, after its file has been written or has failed to be.
        // It also adds to the summary and to archiveLines_, so it has to run before either is
        // printed.
        auto archived = [&] { return archiveDownload(result, plan, *count, pointer, started, outcome, summary); };

        if (complete && failed.isEmpty() && !shortfall) {
            Written w;
            QString why;
            if (!WriteRecords(inv_, text, limit, inv_.out, &w, &why)) {
                Error(QStringLiteral("cannot write %1: %2").arg(inv_.out, why));
                // The output file failed, but the records were read from the recorder, so they
                // still go into the archive before the command ends with an error.
                archived();
                return kExitRecorder;
            }
            summary[QStringLiteral("kept")] = w.kept;
            summary[QStringLiteral("out")] = inv_.out.isEmpty() ? QJsonValue() : QJsonValue(inv_.out);
            summary[QStringLiteral("complete")] = true;
            // What an earlier download cut short kept is stale now.
            const QString stale = inv_.out.isEmpty() ? QString() : inv_.out + QStringLiteral(".partial");
            // Looked at once the new file has been written, so the partial data stays in place
            // while nothing better exists. A directory of that name is left alone.
            if (!stale.isEmpty() && QFileInfo(stale).isFile()) {
                if (QFile::remove(stale)) summary[QStringLiteral("removedPartial")] = stale;
                else Error(QStringLiteral("%1 is stale: it holds what an earlier download read before it was cut short").arg(stale));
            }
            const QString line = QStringLiteral("%1 records%2, %3 bytes in %4 blocks, %5 s, %6 retries%7")
                                     .arg(decoded)
                                     .arg(w.kept != decoded ? QStringLiteral(" (%1 in the date range)").arg(w.kept) : QString())
                                     .arg(bytesDone)
                                     .arg(done)
                                     .arg(seconds, 0, 'f', 1)
                                     .arg(session_.retries())
                                     .arg(inv_.out.isEmpty() ? QString() : QStringLiteral(", written to %1").arg(inv_.out))
                                 + (summary.contains(QStringLiteral("removedPartial"))
                                        ? QStringLiteral("; the stale %1 of an earlier download removed").arg(summary[QStringLiteral("removedPartial")].toString())
                                        : QString());
            // Called before the summary is printed because it adds its own entry to it. If the
            // archive could not take the download, the exit code is kExitRecorder although the
            // file asked for was written.
            const bool archiveOk = archived();
            summaryLines(summary, line);
            return archiveOk ? kExitOk : kExitRecorder;
        }

        // Cut short: the file asked for is not written; what was read is.
        if (!complete)
            Error(signal_ ? QStringLiteral("download interrupted after %1 of %2 blocks").arg(done).arg(blocks.size())
                          : QStringLiteral("download cut short after %1 of %2 blocks: the port %3 was lost%4")
                                .arg(done).arg(blocks.size()).arg(inv_.link.portLabel, lostWhy()));
        // A download may give several of these lines: cut short, blocks lost, records missing. The
        // shortfall is named only for a run that reached its last block, since one that was cut
        // short is expected to lack records.
        if (!failed.isEmpty()) Error(QStringLiteral("blocks not read: %1").arg(failed.join(QStringLiteral("; "))));
        if (shortfall && complete)
            Error(plan.continued() ? QStringLiteral("%1 of the %2 new records the recorder holds were read").arg(decoded).arg(limit)
                                   : QStringLiteral("%1 of the %2 records the recorder holds were read").arg(decoded).arg(*count));
        // What was read goes beside the requested file under the name with ".partial" added, so a
        // file from an earlier whole download is not replaced by an incomplete one. Without --out
        // the name stays empty and the records go to standard output.
        const QString partial = inv_.out.isEmpty() ? QString() : inv_.out + QStringLiteral(".partial");
        Written w;
        QString why;
        // An error here does not end the method: the archive still gets its turn, and the exit
        // code is a failure in either case.
        if (!WriteRecords(inv_, text, limit, partial, &w, &why)) {
            Error(QStringLiteral("cannot write %1: %2").arg(partial, why));
        } else if (!partial.isEmpty()) {
            Error(QStringLiteral("the %1 records read are kept in %2; %3 was not written").arg(w.kept).arg(partial, inv_.out));
        } else {
            Error(QStringLiteral("the %1 records written to standard output are incomplete").arg(w.kept));
        }
        summary[QStringLiteral("kept")] = w.kept;
        summary[QStringLiteral("partial")] = partial.isEmpty() ? QJsonValue() : QJsonValue(partial);
        summary[QStringLiteral("complete")] = false;
        archived();
        // In text form the error lines above have already told the outcome, so just the archive's
        // lines follow; the JSON form gets the full summary with complete set to false.
        if (inv_.json) out_.summary(summary, {});
        else for (const QString& l : archiveLines_) Error(l);
        return signal_ ? 128 + signal_ : kExitRecorder;
    }

    // The download into the archive, under the recorder's name; its result
    // goes into the summary and archiveLines_. False, with the fault on
    // standard error, when the archive could not take it.
    bool archiveDownload(const ops::DownloadResult& result, const ops::NewRecordsPlan& plan, int count, qint64 pointer,
                         const QDateTime& started, const QString& outcome, QJsonObject& summary) {
        // No archive wanted is no failure: a false here would turn the exit code of a good
        // download into an error.
        if (!inv_.archive) return true;
        ArchiveTarget target;
        target.path = inv_.archivePath;
        // The folder may be created for the default place; for a path the user gave, the flag
        // stays off.
        target.makeFolder = inv_.archiveDefault;
        target.recorder = inv_.recorder;
        target.station = station();
        target.portLabel = inv_.link.portLabel;
        target.baud = inv_.link.baud;
        target.profile = inv_.profile;
        target.onlyNew = inv_.onlyNew;
        target.turnaround = learnedText();
        const Archived a = ArchiveDownload(target, result, plan, count, pointer, started, outcome);
        // Set before the fault is tested, so the summary has an archive entry in both cases.
        summary[QStringLiteral("archive")] = a.json;
        if (!a.ok()) {
            Error(QStringLiteral("the download was not archived: %1").arg(a.fault));
            return false;
        }
        archiveLines_ << a.lines;
        return true;
    }
    // --timeout auto: the link starts from what the archive keeps of the
    // recorder's reply times. Without it (none kept, or an archive that
    // cannot be read, whose fault the archiving names) the ceiling stands
    // until the link has learned anew.
    void startFromLearned() {
        // Needs both: a timeout that is learned, and an archive in which earlier reply times could
        // have been kept.
        if (!learning() || !inv_.archive) return;
        QString why;
        if (const auto learned = LearnedTurnaround(inv_.archivePath, inv_.recorder, &why))
            session_.turnaround().station(station()) = *learned;
    }
    // What the link learned of this recorder, for the archive; nothing with a fixed timeout.
    std::optional<QString> learnedText() {
        if (!learning()) return std::nullopt;
        // A link that has learned nothing gives nothing, the same as a fixed timeout, so an empty
        // text is not handed to the archive.
        const modbus::Turnaround* t = session_.turnaround().find(station());
        if (!t || t->empty()) return std::nullopt;
        return t->toText();
    }
    // The fixed waits do not follow the recorder's reply times, so they switch the learning off
    // even when it was asked for.
    bool learning() const { return inv_.link.learnTimeout && !inv_.link.fixedWaits; }
    // What the archive knows of the recorder's memory: the mark of its last
    // download that left one. Nothing when the archive holds none, or
    // cannot be read (said on standard error; everything is then read).
    std::optional<ops::MemoryMark> lastMemory() {
        QString why;
        const auto mark = LastMemory(inv_.archivePath, inv_.recorder, &why);
        // The text tells the two empty results apart: an archive without an earlier download
        // leaves it empty and is no error, while one that could not be read is reported. In both
        // cases the plan gets no mark to compare with.
        if (!why.isEmpty()) Error(QStringLiteral("the archive cannot tell which records are new (%1): everything is read").arg(why));
        return mark;
    }
    // The line --new adds after the summary: what was read, and why.
    QString newRecordsLine(const ops::NewRecordsPlan& plan, qint64 pointer) const {
        // No default branch, so a compiler that checks enum switches can point out a basis added
        // later without its wording.
        switch (plan.basis) {
        case ops::NewBasis::Continued:
            return QStringLiteral("new records only: bytes %1 to %2 read; the %3 records before them are archived (%4 bytes compared)")
                .arg(plan.from).arg(pointer).arg(plan.skipped).arg(plan.fingerprintBytes());
        case ops::NewBasis::NothingKnown:
            return QStringLiteral("the archive holds no earlier download of \"%1\" to take up from: everything read, a fresh start")
                .arg(inv_.recorder);
        case ops::NewBasis::Changed:
            return QStringLiteral("the recorder's memory no longer begins with the records archived (cleared, or another "
                                  "recorder): everything read, a fresh start");
        case ops::NewBasis::Unread:
            return QStringLiteral("the records to compare could not be read: everything read");
        }
        return {};
    }

    // The summary and the archive's lines, on standard error.
    void summaryLines(const QJsonObject& o, const QString& line) {
        out_.summary(o, line);
        // In JSON the summary object already holds the archive's entry and the account of --new,
        // so the text lines are left out and the output stays readable by a program.
        if (!inv_.json)
            for (const QString& l : archiveLines_) Error(l);
    }

    const Invocation& inv_;
    Output out_;
    // Also the context object for the signal connection made in the constructor.
    Session session_;
    // 0 until a signal arrives, then the number of the first one. It is what separates
    // "interrupted" from "port lost" in the messages and exit codes.
    int signal_ = 0;
    QStringList archiveLines_;  // the archive's note and its conflicts, after the summary
};

// --- without the recorder ------------------------------------------------------------

int Ports(const Invocation& inv, const Output& out) {
    const QString dir = inv.programDir;
    // Goes from a device back to its COM numbers by resolving each number from 1 to 255 and
    // comparing. More than one number may lead to the same device, so the result is a list, and it
    // can be empty.
    auto comsOf = [&](const QString& device) {
        QList<int> n;
        for (int c = 1; c <= 255; ++c)
            if (modbus::ResolveComPort(c, dir) == device) n << c;
        return n;
    };
    auto comText = [](const QList<int>& n) {
        QStringList t;
        for (int c : n) t << QStringLiteral("COM%1").arg(c);
        return t.isEmpty() ? QStringLiteral("-") : t.join(u',');
    };
    auto dash = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    // Devices already printed. The second loop uses it to pass over what the system has listed,
    // and to print a device that several COM numbers share just once.
    QStringList seen;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        const QString device = p.systemLocation();
        seen << device;
        const QList<int> coms = comsOf(device);
        // Shown when both numbers are known, as four hexadecimal digits each with leading zeros: a
        // vendor of 0x403 becomes "0403".
        const QString vp = p.hasVendorIdentifier() && p.hasProductIdentifier()
                               ? QStringLiteral("%1:%2").arg(p.vendorIdentifier(), 4, 16, QLatin1Char('0')).arg(p.productIdentifier(), 4, 16, QLatin1Char('0'))
                               : QString();
        QJsonArray comArray;
        for (int c : coms) comArray.append(QStringLiteral("COM%1").arg(c));
        out.put({{QStringLiteral("device"), device},
                 {QStringLiteral("com"), comArray},
                 {QStringLiteral("description"), p.description()},
                 {QStringLiteral("manufacturer"), p.manufacturer()},
                 {QStringLiteral("serialNumber"), p.serialNumber()},
                 {QStringLiteral("vendorProduct"), vp},
                 {QStringLiteral("found"), true}},
                QStringLiteral("%1  %2  %3  %4  %5  %6")
                    .arg(device, comText(coms), dash(p.description()), dash(p.manufacturer()), dash(p.serialNumber()), dash(vp)));
    }
    // ports.set lines for devices the system does not list (a pseudo-terminal,
    // an adapter that is unplugged).
    for (int c = 1; c <= 255; ++c) {
        const QString device = modbus::ResolveComPort(c, dir);
        // A number that resolves to /dev/ttyS with the number less one, such as COM4 to
        // /dev/ttyS3, is taken as the plain default and not as an entry of its own, so 255 lines
        // of defaults are not printed.
        if (device == QStringLiteral("/dev/ttyS%1").arg(c - 1) || seen.contains(device)) continue;
        seen << device;
        const QList<int> coms = comsOf(device);
        // Separates a device that is there but not in the system's list, such as a
        // pseudo-terminal, from one that is missing, such as an unplugged adapter.
        const bool exists = QFileInfo::exists(device);
        QJsonArray comArray;
        for (int n : coms) comArray.append(QStringLiteral("COM%1").arg(n));
        out.put({{QStringLiteral("device"), device},
                 {QStringLiteral("com"), comArray},
                 {QStringLiteral("found"), false},
                 {QStringLiteral("exists"), exists}},
                QStringLiteral("%1  %2  (ports.set; %3)").arg(device, comText(coms), exists ? QStringLiteral("not listed by the system") : QStringLiteral("absent")));
    }
    return kExitOk;
}

// Why decode refuses a file, in the command line's words; the rules are
// those of the window's "打开…".
QString RefusalWords(records::SavedTextFault f) {
    using F = records::SavedTextFault;
    switch (f) {
    case F::Empty: return QStringLiteral("the file is empty");
    case F::NotText: return QStringLiteral("the file holds bytes that are not text (a NUL or another control byte)");
    case F::NotUtf8: return QStringLiteral("the file is not UTF-8 text");
    case F::OnlyEmptyData: return QStringLiteral("every line of the file is an empty data text (a download that received nothing)");
    case F::OnlyBlanks: return QStringLiteral("the file holds only blanks");
    }
    return {};
}

// Reads a saved download and writes its records without touching a recorder. The file passes three
// gates: it can be read and is not too large, its bytes are acceptable text, and at least one
// record is found in it.
int Decode(const Invocation& inv, const Output& out) {
    // A FIFO or a device is refused, never waited on.
    const fileio::ReadResult file = fileio::ReadRegularFile(inv.input, records::kSavedTextMaxBytes);
    if (!file.ok()) {
        // A file that cannot be read or is too large ends with kExitUsage, as the argument is at
        // fault; a file that was read but holds no records ends with kExitRecorder. The shift by
        // 20 turns the limit from bytes into MiB.
        Error(file.status == fileio::ReadResult::Status::TooLarge
                  ? QStringLiteral("cannot decode %1: it is larger than %2 MiB, so not a saved download")
                        .arg(inv.input)
                        .arg(records::kSavedTextMaxBytes >> 20)
                  : QStringLiteral("cannot read %1: %2").arg(inv.input, ReadFailureWords(inv.input, file)));
        return kExitUsage;
    }
    records::SavedTextFault fault{};
    // Called for the verdict alone, hence the null pointer in place of a result; the text that is
    // decoded comes from DataTextOfFile() below.
    if (!records::SavedTextFromBytes(file.bytes, nullptr, &fault)) {
        Error(QStringLiteral("cannot decode %1: %2, so no record is in it").arg(inv.input, RefusalWords(fault)));
        return kExitRecorder;
    }
    QString text = DataTextOfFile(file.bytes);
    // page.txt marks no boundary between downloads: each one appended its
    // records once more.
    const records::RecordRepeats repeats = records::CountRecordRepeats(text);
    // The repeats are counted before they are taken out, so the message and the summary below
    // still refer to the file as it was.
    if (inv.unique && repeats.repeated > 0) text = records::WithoutRepeatedRecords(text);
    // A limit of 0 takes all records the text holds: a saved file has no count register to compare
    // with.
    const int decoded = DecodedCount(text, 0);
    if (decoded == 0) {
        Error(QStringLiteral("no record found in %1 (a record begins with the bytes 5B 5D)").arg(inv.input));
        return kExitRecorder;
    }
    // A notice on standard error, not a failure: the decoding goes on and the exit code is not
    // changed. The wording says whether the repeats were dropped or are still in the output.
    if (repeats.repeated > 0)
        Error(inv.unique ? QStringLiteral("%1 of the %2 records in %3 were repeated (the same ten bytes seen again) and are left out")
                               .arg(repeats.repeated).arg(repeats.records).arg(inv.input)
                         : QStringLiteral("%1 of the %2 records in %3 are repeated (the same ten bytes seen again, as after "
                                          "several downloads into one page.txt); --unique keeps each record once")
                               .arg(repeats.repeated).arg(repeats.records).arg(inv.input));
    Written w;
    QString why;
    if (!WriteRecords(inv, text, 0, inv.out, &w, &why)) {
        Error(QStringLiteral("cannot write %1: %2").arg(inv.out, why));
        return kExitRecorder;
    }
    // Without --out the records themselves are the output, and no summary is written.
    if (!inv.out.isEmpty())
        out.summary({{QStringLiteral("command"), QStringLiteral("decode")},
                     {QStringLiteral("records"), w.decoded},
                     {QStringLiteral("kept"), w.kept},
                     {QStringLiteral("repeated"), repeats.repeated},
                     {QStringLiteral("unique"), inv.unique},
                     {QStringLiteral("out"), inv.out},
                     {QStringLiteral("format"), FormatName(inv.format)}},
                    QStringLiteral("%1 records%2, written to %3")
                        .arg(w.decoded)
                        .arg(w.kept != w.decoded ? QStringLiteral(" (%1 in the date range)").arg(w.kept) : QString())
                        .arg(inv.out));
    return kExitOk;
}

// --- the archive ------------------------------------------------------------------

QJsonArray ConflictsJson(const archive::WriteResult& r) {
    QJsonArray conflicts;
    for (const archive::Conflict& c : r.conflictList)
        conflicts.append(QJsonObject{{QStringLiteral("channel"), c.channel},
                                     {QStringLiteral("time"), c.localTime},
                                     {QStringLiteral("archived"), c.archivedValue},
                                     {QStringLiteral("downloaded"), c.newValue}});
    return conflicts;
}
QStringList ConflictLines(const archive::WriteResult& r) {
    // Without conflicts this stays empty, so the caller can append it to its lines without a test.
    QStringList lines;
    for (const archive::Conflict& c : r.conflictList)
        lines << QStringLiteral("冲突：通道 %1 %2，档案中 %3，本次 %4")
                     .arg(c.channel)
                     .arg(c.localTime, processing::ValueText(float(c.archivedValue)), processing::ValueText(float(c.newValue)));
    return lines;
}

// archive import: each file read (never written) and put into the archive
// as a download of its own. A file that is no file the program wrote is
// named with the reason; the exit code is 1 when no file came in.
int ImportCommand(const Invocation& inv, const Output& out) {
    // The folder is made for the archive's default place; a path the user named is taken as it
    // stands.
    if (inv.archiveDefault) QDir().mkpath(QFileInfo(inv.archivePath).absolutePath());
    archive::Archive file;
    QString why;
    // Opened without the options that ArchiveCommand() uses for its listings, where creating a
    // file is switched off.
    if (!file.open(inv.archivePath, &why)) {
        Error(why);
        return kExitRecorder;
    }
    // One description serves all files of the command. It comes from the command line and the
    // profile, since the files do not name their recorder's settings here.
    archive::RecorderInfo info;
    info.name = inv.recorder;
    info.station = inv.link.station;
    info.channels = inv.profile.channelCount;
    info.pointTypes.clear();
    for (int c = 0; c < inv.profile.channelCount; ++c) {
        const double type = inv.profile.pointType(c);
        // A code that is not in the table is entered as -1 and not left out, so entry c of the
        // list still belongs to channel c.
        info.pointTypes << (pointtypes::LookupCode(type) ? int(type) : -1);
    }
    info.baud = 0;  // a file does not say which port and baud rate it was read at
    int imported = 0;
    for (const QString& path : inv.inputs) {
        const QDateTime started = QDateTime::currentDateTimeUtc();
        // Used for a file that cannot be read and for one the archive does not accept. In JSON
        // mode the refusal also goes to standard output, so a program reading it finds an entry
        // for each file. The loop then goes on with the next file.
        auto refused = [&](const QString& reason) {
            Error(QStringLiteral("cannot import %1: %2").arg(path, reason));
            if (inv.json)
                out.put({{QStringLiteral("command"), QStringLiteral("import")},
                         {QStringLiteral("file"), path},
                         {QStringLiteral("error"), reason}},
                        {});
        };
        const auto read = archive::ReadImportFile(path, info.channels, &why);
        if (!read) {
            refused(why);
            continue;
        }
        archive::DownloadFacts facts;
        // A file has no count register, so the number of records found in it stands in as the
        // count. The start was taken before the file was read and the end is taken after, so the
        // two times enclose the reading.
        facts.count = int(read->records.records.size());
        facts.pointer = 0;  // a file does not know the record pointer
        facts.started = started;
        facts.ended = QDateTime::currentDateTimeUtc();
        facts.programVersion = QStringLiteral(KM4706_VERSION);
        facts.outcome = QStringLiteral("导入：%1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
        facts.bytes = read->bytes;
        const auto r = file.writeImported(info, facts, read->records, &why);
        if (!r) {
            refused(why);
            continue;
        }
        // Counted after the archive has accepted the file, so a refusal at either step does not
        // add to it.
        ++imported;
        const QString kind = archive::ImportKindName(read->kind);
        QStringList extra;
        if (read->duplicates) extra << QStringLiteral("%1 held more than once, taken once").arg(read->duplicates);
        if (read->records.unreadable) extra << QStringLiteral("%1 unreadable").arg(read->records.unreadable);
        QStringList lines{QStringLiteral("%1 (%2): %3 records%4; %5")
                              .arg(path, kind)
                              .arg(r->archived)
                              .arg(extra.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(extra.join(QStringLiteral(", "))))
                              .arg(r->note())};
        lines << ConflictLines(*r);
        out.put({{QStringLiteral("command"), QStringLiteral("import")},
                 {QStringLiteral("file"), path},
                 {QStringLiteral("kind"), kind},
                 {QStringLiteral("recorder"), r->recorder},
                 {QStringLiteral("download"), r->download},
                 {QStringLiteral("records"), r->archived},
                 {QStringLiteral("duplicates"), read->duplicates},
                 {QStringLiteral("unreadable"), read->records.unreadable},
                 {QStringLiteral("archived"), r->archived},
                 {QStringLiteral("added"), r->added},
                 {QStringLiteral("conflicts"), r->conflicts},
                 {QStringLiteral("repeated"), r->repeated},
                 {QStringLiteral("ambiguous"), r->ambiguous},
                 {QStringLiteral("nonexistent"), r->nonexistent},
                 {QStringLiteral("conflictList"), ConflictsJson(*r)},
                 {QStringLiteral("note"), r->note()}},
                lines.join(u'\n'));
    }
    // One file that came in is enough for success: with two of three refused the exit code is
    // still kExitOk, and the refusals are found on standard error.
    return imported > 0 ? kExitOk : kExitRecorder;
}

// One recorder's archived records into --out (or standard output): CSV and
// JSON Lines with each time's UTC offset, or the workbook's layout.
int ExportSeries(const Invocation& inv, const Output& out, const processing::RecordSeries& series, const QStringList& titles) {
    // Shared by the three formats: whichever branch fails fills this, and the common check after
    // the switch reports it.
    QString why;
    bool ok = false;
    switch (inv.format) {
    case Format::Xlsx:
        // The workbook takes its title from the file name without the last extension, so
        // "cold.room.xlsx" gives "cold.room".
        ok = processing::WriteWorkbook(archivepage::SeriesWorkbook(series, QFileInfo(inv.out).completeBaseName()), inv.out, &why);
        break;
    case Format::Json: {
        QByteArray lines;
        const processing::ZoneRules rules(QTimeZone::systemTimeZone());
        for (const processing::SeriesRow& r : series.rows) {
            QJsonArray values;
            // A channel without a value at this time becomes null and keeps its place, so the
            // values line up with the columns. The others are rounded to two decimals: 23.4567
            // gives 23.46.
            for (const auto& v : r.values) values.append(v ? QJsonValue(std::round(*v * 100) / 100) : QJsonValue());
            lines += QJsonDocument(QJsonObject{{QStringLiteral("recorder"), inv.recorder},
                                               {QStringLiteral("time"), processing::IsoTimeWithOffset(r.time, rules)},
                                               {QStringLiteral("columns"), QJsonArray::fromStringList(titles)},
                                               {QStringLiteral("values"), values}})
                         .toJson(QJsonDocument::Compact) +
                     '\n';
        }
        // The comma operator writes to standard output and then yields true, so that way out
        // counts as successful; with a file name the result is that of the file write.
        ok = inv.out.isEmpty() ? (Output::raw(lines), true) : fileio::WriteFileSafely(inv.out, lines, &why);
        break;
    }
    default: {
        QByteArray csv = processing::CsvText(series, titles);
        if (inv.out.isEmpty()) {
            // Standard output, read by programs, has no byte-order mark.
            if (csv.startsWith("\xEF\xBB\xBF")) csv.remove(0, 3);
            // A file written with --out keeps the mark, as the text then goes out just as
            // CsvText() made it.
            Output::raw(csv);
            ok = true;
        } else {
            ok = fileio::WriteFileSafely(inv.out, csv, &why);
        }
        break;
    }
    }
    if (!ok) {
        Error(QStringLiteral("cannot write %1: %2").arg(inv.out, why));
        return kExitRecorder;
    }
    // When the records went to standard output, no summary follows.
    if (!inv.out.isEmpty())
        out.summary({{QStringLiteral("recorder"), inv.recorder},
                     {QStringLiteral("records"), qint64(series.rows.size())},
                     {QStringLiteral("out"), inv.out}},
                    QStringLiteral("%1 records of %2 written to %3").arg(series.rows.size()).arg(inv.recorder, inv.out));
    return kExitOk;
}

// Import is handed over first, because it may create the archive, while the listings and the
// export below open an existing one. They share the opening, the list of recorders and the check
// of the name, and then differ in the query and in the layout of a row.
int ArchiveCommand(const Invocation& inv, const Output& out) {
    if (inv.archiveList == ArchiveList::Import) return ImportCommand(inv, out);
    archive::Archive file;
    QString why;
    archive::Archive::Options options;
    options.create = false;  // listing never makes a file
    if (!file.open(inv.archivePath, options, &why)) {
        Error(why);
        return kExitRecorder;
    }
    const auto recorders = file.recorders(&why);
    if (!recorders) {
        Error(why);
        return kExitRecorder;
    }
    // Checked before the listing, so a mistyped name is reported as an error and not shown as an
    // empty result. Without a name the test is skipped.
    if (!inv.recorder.isEmpty() &&
        std::none_of(recorders->begin(), recorders->end(), [&](const archive::RecorderRow& r) { return r.name == inv.recorder; })) {
        Error(QStringLiteral("the archive %1 holds no recorder \"%2\"").arg(inv.archivePath, inv.recorder));
        return kExitRecorder;
    }
    // Reads the text at the moment it is called, so it reports the fault of the query just made.
    auto failed = [&] {
        Error(why);
        return kExitRecorder;
    };
    switch (inv.archiveList) {
    case ArchiveList::Recorders:
        for (const archive::RecorderRow& r : *recorders) {
            // The list has already been read in full for the check above, so the filter by name is
            // applied here; the other listings pass the name on to their query.
            if (!inv.recorder.isEmpty() && r.name != inv.recorder) continue;
            QJsonArray types;
            for (int t : r.pointTypes) types.append(t);
            out.put({{QStringLiteral("recorder"), r.name},
                     {QStringLiteral("station"), r.station},
                     {QStringLiteral("channels"), r.channels},
                     {QStringLiteral("pointTypes"), types},
                     {QStringLiteral("port"), r.port},
                     {QStringLiteral("baud"), r.baud},
                     {QStringLiteral("notes"), r.notes},
                     {QStringLiteral("records"), r.records},
                     {QStringLiteral("downloads"), r.downloads},
                     {QStringLiteral("first"), r.first.isEmpty() ? QJsonValue() : QJsonValue(r.first)},
                     {QStringLiteral("last"), r.last.isEmpty() ? QJsonValue() : QJsonValue(r.last)}},
                    QStringLiteral("%1  station %2, %3 at %4  %5 records in %6 downloads%7")
                        .arg(r.name).arg(r.station).arg(r.port).arg(r.baud).arg(r.records).arg(r.downloads)
                        .arg(r.first.isEmpty() ? QString() : QStringLiteral(", %1 to %2").arg(r.first, r.last)));
        }
        return kExitOk;
    case ArchiveList::Downloads: {
        const auto rows = file.downloads(inv.recorder, &why);
        if (!rows) return failed();
        for (const archive::DownloadRow& d : *rows) {
            // Filled with three numbers from the row so that note() can word them, which gives
            // this listing the same phrasing as an import.
            archive::WriteResult counts;
            counts.archived = d.archived;
            counts.added = d.added;
            counts.conflicts = d.conflicts;
            out.put({{QStringLiteral("download"), d.id},
                     {QStringLiteral("recorder"), d.recorder},
                     {QStringLiteral("started"), d.startedUtc},
                     {QStringLiteral("ended"), d.endedUtc},
                     {QStringLiteral("utcOffset"), d.utcOffsetS},
                     {QStringLiteral("zone"), d.zone},
                     {QStringLiteral("clockDrift"), d.clockDriftS ? QJsonValue(*d.clockDriftS) : QJsonValue()},
                     {QStringLiteral("pointer"), d.pointer},
                     {QStringLiteral("count"), d.count},
                     {QStringLiteral("bytes"), d.bytes},
                     {QStringLiteral("blocksLost"), d.blocksLost},
                     {QStringLiteral("version"), d.version},
                     {QStringLiteral("outcome"), d.outcome},
                     {QStringLiteral("archived"), d.archived},
                     {QStringLiteral("added"), d.added},
                     {QStringLiteral("conflicts"), d.conflicts},
                     {QStringLiteral("readMode"), d.readMode},
                     {QStringLiteral("readFrom"), d.readFrom}},
                    QStringLiteral("%1  %2  %3 (%4)  count %5, pointer %6, %7 bytes, %8 blocks lost  %9  %10%11")
                        .arg(d.id).arg(d.recorder, d.startedUtc, d.zone).arg(d.count).arg(d.pointer).arg(d.bytes)
                        .arg(d.blocksLost).arg(d.outcome, counts.note())
                        .arg(d.readMode == u"new"     ? QStringLiteral("  new records from byte %1").arg(d.readFrom)
                             : d.readMode == u"fresh" ? QStringLiteral("  a fresh start")
                                                      : QString()));
        }
        return kExitOk;
    }
    case ArchiveList::Gaps: {
        // The interval given on the command line is passed on with the name; the one each gap was
        // reckoned with comes back in its row and is printed beside it.
        const auto rows = file.gaps(inv.recorder, inv.gapIntervalS, &why);
        if (!rows) return failed();
        for (const archive::Gap& g : *rows)
            out.put({{QStringLiteral("recorder"), g.recorder},
                     {QStringLiteral("channel"), g.channel},
                     {QStringLiteral("from"), g.from},
                     {QStringLiteral("to"), g.to},
                     {QStringLiteral("missing"), g.missing},
                     {QStringLiteral("interval"), g.intervalS}},
                    QStringLiteral("%1  channel %2  %3 to %4  %5 records missing (interval %6 s)")
                        .arg(g.recorder).arg(g.channel).arg(g.from, g.to).arg(g.missing).arg(g.intervalS));
        return kExitOk;
    }
    case ArchiveList::Conflicts: {
        const auto rows = file.conflicts(inv.recorder, &why);
        if (!rows) return failed();
        for (const archive::Conflict& c : *rows)
            out.put({{QStringLiteral("recorder"), c.recorder},
                     {QStringLiteral("channel"), c.channel},
                     {QStringLiteral("time"), c.localTime},
                     {QStringLiteral("repeat"), c.repeat},
                     {QStringLiteral("archived"), c.archivedValue},
                     {QStringLiteral("archivedRaw"), c.archivedRaw},
                     {QStringLiteral("downloaded"), c.newValue},
                     {QStringLiteral("downloadedRaw"), c.newRaw},
                     {QStringLiteral("download"), c.download}},
                    QStringLiteral("%1  channel %2  %3  archived %4, download %5 read %6")
                        .arg(c.recorder).arg(c.channel).arg(c.localTime, processing::ValueText(float(c.archivedValue)))
                        .arg(c.download).arg(processing::ValueText(float(c.newValue))));
        return kExitOk;
    }
    case ArchiveList::Export: {
        // Needs a recorder name: the check above has then shown that such a row exists, and the
        // titles below are taken from it without a further test.
        const auto row = std::find_if(recorders->begin(), recorders->end(),
                                      [&](const archive::RecorderRow& r) { return r.name == inv.recorder; });
        const auto series = file.series(inv.recorder, inv.from, inv.to, &why);
        // Returns before anything is written, so a failed query does not touch an output file that
        // is already there.
        if (!series) return failed();
        return ExportSeries(inv, out, *series, archivepage::SeriesTitles(*row));
    }
    // Already handled at the top; the case is listed so that the switch covers it without a
    // default.
    case ArchiveList::Import: break;
    }
    return kExitUsage;
}

}  // namespace

// Ports, archive and decode need no interrupt handling and are called with an Output of this
// function. The fleet gets the interrupts passed on, and what remains is a command for a single
// recorder.
int Run(const Invocation& inv, Interrupts& interrupts) {
    const Output out(inv.json);
    switch (inv.command) {
    case Command::Ports: return Ports(inv, out);
    case Command::Archive: return ArchiveCommand(inv, out);
    case Command::Decode: return Decode(inv, out);
    case Command::Fleet: return RunFleet(inv, interrupts);
    default: break;
    }
    // Built here, after the switch, so the other commands do not set up a session. It lives until
    // run() has returned, which keeps the signal connection in place for the whole command.
    Job job(inv, interrupts);
    return job.run();
}

}  // namespace cli
