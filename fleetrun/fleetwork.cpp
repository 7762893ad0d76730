/*
 * Pairs the fleet file's entries with the devices they are on, then takes a recorder through its
 * exchanges over an open link. Resolve comes first; Work takes one of its members and returns a
 * Result that gathers whatever was read before the run ended. Work goes from the cheap reads to
 * the long download, and the first failed exchange ends it with an outcome. The stop flag and the
 * progress counters are atomics shared with the caller, while the Result is handed over only on
 * return.
 */
#include "fleetwork.h"

#include "blockplan.h"
#include "clock.h"
#include "clockdrift.h"
#include "clockset.h"
#include "hextext.h"
#include "interval.h"
#include "parameters.h"
#include "portresolver.h"
#include "recordinfo.h"
#include "recordlayout.h"
#include "registermap.h"
#include "replywords.h"

#include <QElapsedTimer>
#include <cmath>
#include <map>

namespace fleetrun {

QString OutcomeWord(Outcome o) {
    switch (o) {
    case Outcome::NotRun: return QStringLiteral("not run");
    case Outcome::Ok: return QStringLiteral("ok");
    case Outcome::NoReply: return QStringLiteral("no reply");
    case Outcome::BadReply: return QStringLiteral("bad reply");
    case Outcome::PortLost: return QStringLiteral("port lost");
    case Outcome::BadCount: return QStringLiteral("bad count");
    case Outcome::BlocksLost: return QStringLiteral("blocks lost");
    case Outcome::Shortfall: return QStringLiteral("shortfall");
    case Outcome::Interrupted: return QStringLiteral("interrupted");
    case Outcome::TooSlow: return QStringLiteral("too slow");
    case Outcome::ClockOff: return QStringLiteral("clock off");
    case Outcome::NotOpened: return QStringLiteral("not opened");
    case Outcome::NotArchived: return QStringLiteral("not archived");
    case Outcome::NotWritten: return QStringLiteral("not written");
    }
    // Reached only by a value outside the enum: without a default case, the compiler can warn of
    // an outcome that has no word here.
    return {};
}

Resolved Resolve(const QList<settings::FleetEntry>& entries, const QString& portsDir) {
    Resolved out;
    // Keyed by device and not by COM number, so two numbers that lead to one device are compared
    // with each other.
    std::map<QString, qint32> baudOf;
    for (const settings::FleetEntry& e : entries) {
        Member m;
        m.entry = e;
        if (e.comNumber > 0) {
            m.device = modbus::ResolveComPort(e.comNumber, portsDir);
            m.portLabel = QStringLiteral("COM%1 (%2)").arg(e.comNumber).arg(m.device);
        } else {
            m.device = m.portLabel = e.device;
        }
        // The map keeps the first baud rate of a device. With /dev/ttyUSB0 at 9600 on one line and
        // at 19200 on a later one, the clash holds the later line and 9600. Further clashes are
        // not recorded, and a clashing entry still becomes a member, so the caller has to look at
        // clash.
        if (const auto b = baudOf.find(m.device); b != baudOf.end() && b->second != e.baud) {
            if (!out.clash) out.clash = Resolved::BaudClash{e.line, m.device, b->second};
        } else {
            baudOf[m.device] = e.baud;
        }
        if (!out.devices.contains(m.device)) out.devices << m.device;
        out.members << m;
    }
    return out;
}

namespace {
using std::chrono::milliseconds;

QString Signed(qint64 v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }

// The link's learned timeouts are one recorder's while it is worked through.
struct LearnedFor {
    // Taking the book off again in the destructor covers every return in Work. The book lies
    // inside Work's own Result, so a link that kept the pointer would be left pointing at a dead
    // object. A copy's destructor would take it off too early, hence no copying.
    modbus::ModbusLink& link;
    LearnedFor(modbus::ModbusLink& l, modbus::TurnaroundBook* book) : link(l) { link.setTurnaround(book); }
    ~LearnedFor() { link.setTurnaround(nullptr); }
    LearnedFor(const LearnedFor&) = delete;
    LearnedFor& operator=(const LearnedFor&) = delete;
};

}  // namespace

Result Work(modbus::ModbusLink& link, const Member& m, const Settings& s, const std::shared_ptr<std::atomic<bool>>& stop,
            const std::shared_ptr<Advance>& progress) {
    Result r;
    r.reached = true;
    r.started = QDateTime::currentDateTimeUtc();
    QElapsedTimer timer;
    timer.start();
    const uint8_t station = uint8_t(m.entry.station);
    // Seeds the book with the archive's reply times before the link gets to see it.
    if (s.learn && m.learned) r.turnaround.station(station) = *m.learned;
    const LearnedFor learning(link, s.learn ? &r.turnaround : nullptr);
    // Every way out of Work passes through here. It returns a copy of r, so "return done(...)"
    // ends the run at once, while answered and stopped drop the copy and their callers return r,
    // which holds the same outcome.
    auto done = [&](Outcome o, const QString& why) {
        r.outcome = o;
        r.word = OutcomeWord(o);
        r.failure = why;
        progress->finished = true;
        r.seconds = timer.elapsed() / 1000.0;
        return r;
    };
    // False, with the failure, when an exchange did not come through.
    auto answered = [&](const ops::Exchange& x, const QString& what) {
        // Counted before the exchange is judged, so a failed one adds its retries too.
        r.retries += x.retries();
        // An exchange that was not sent or was cut off has two possible causes, and the stop flag
        // tells them apart: when it is set the user ended the run, otherwise the port is taken as
        // lost.
        if (!x.sent || x.interrupted) {
            if (stop->load()) done(Outcome::Interrupted, QStringLiteral("interrupted during the %1").arg(what));
            else {
                r.portLost = true;
                done(Outcome::PortLost, QStringLiteral("the port %1 was lost during the %2").arg(m.portLabel, what));
            }
            return false;
        }
        if (!x.ok()) {
            const modbus::ReplyVerdict v = x.judged();
            // Hearing only the request's own echo means the recorder said nothing, so it counts as
            // no reply and gets the same hint.
            const bool silent = v.status == modbus::ReplyStatus::NoReply || v.status == modbus::ReplyStatus::Echo;
            r.verdict = v;
            done(silent ? Outcome::NoReply : Outcome::BadReply,
                 QStringLiteral("%1: %2%3").arg(what, VerdictWords(v),
                                                silent ? QStringLiteral("; ") + NoReplyHint(station, m.entry.baud) : QString()));
            return false;
        }
        return true;
    };
    // Asked between exchanges, so that a stop takes effect before the next request goes out.
    auto stopped = [&] {
        if (!stop->load()) return false;
        done(Outcome::Interrupted, QStringLiteral("interrupted"));
        return true;
    };

    // Ctrl-C before its turn on the bus: nothing is sent to it.
    if (stopped()) return r;

    ops::ClockOptions co;
    co.exchange = s.exchange;
    co.pause = s.fixedWaits ? modbus::wait::kClockStep : milliseconds(0);
    co.stopAtFailure = true;
    if (s.action == Action::Clock) {
        ops::Clock clock(link, co);
        const ops::ClockReading before = clock.read(station);
        if (!answered(before.exchange, QStringLiteral("clock read"))) return r;
        r.drift = before.drift;
        if (before.valid()) r.clock = before.recorder;
        if (!s.setNow) return done(Outcome::Ok, {});
        if (stopped()) return r;
        r.driftBefore = before.drift;
        // The old drift moves to driftBefore, so a write that fails halfway does not show it as
        // the drift after the write.
        r.drift.reset();
        // The registers a little ahead, coil 8 as the PC's clock reaches that second.
        const qint32 baud = m.entry.baud;
        // With fixed waits the lead is 4500 ms: at 12:00:00.200 the second written is 12:00:05. If
        // the registers are done too late for it, the next tries lead by 10000 and 21000 ms; after
        // the third the run gives up, before coil 8 is sent.
        qint64 aheadMs = SetNowLeadMs(s.fixedWaits, baud);
        QDateTime written;
        for (int attempt = 0;; ++attempt) {
            written = SecondToWrite(QDateTime::currentDateTime(), aheadMs);
            const ops::ClockBytes bytes = ops::ClockBytesOf(written).value_or(ops::ClockBytes{});
            const ops::ClockWrite w = clock.writeRegisters(station, bytes);
            for (const ops::Exchange& x : w.registers)
                if (!answered(x, QStringLiteral("clock write"))) return r;
            if (w.pauseCut || stopped()) return done(Outcome::Interrupted, QStringLiteral("interrupted during the clock write"));
            if (InTimeForCoil(QDateTime::currentDateTime(), written, baud)) break;
            if (attempt == 2)
                return done(Outcome::TooSlow, QStringLiteral("the clock registers could not be written ahead of the second they hold"));
            aheadMs = NextSetNowLeadMs(aheadMs);
        }
        // The time left is worked out afresh for each slice of at most 50 ms, so a slice that
        // overruns shortens the next: 120 ms go as 50, 50 and about 20.
        for (qint64 left; (left = QDateTime::currentDateTime().msecsTo(CoilSendTime(written, baud))) > 0;)
            if (!link.WaitMs(int(std::min<qint64>(left, 50)))) {
                r.portLost = true;
                return done(Outcome::PortLost, QStringLiteral("the port %1 was lost during the clock write").arg(m.portLabel));
            }
        // Taken right before the send, since the check below reckons from when the coil really
        // left and not from when it was due.
        const QDateTime coilSent = QDateTime::currentDateTime();
        // Coil 8 goes out once, never repeated after a lost reply.
        if (!answered(clock.takeRegisters(station), QStringLiteral("clock write (coil 8)"))) return r;
        const ops::ClockReading after = clock.read(station);
        if (!answered(after.exchange, QStringLiteral("clock read"))) return r;
        r.written = written;
        r.drift = after.drift;
        if (after.valid()) r.clock = after.recorder;
        // The recorder should show the written second plus the time gone by since the coil landed.
        // If 12:00:05 was written, the coil landed at 12:00:05 and the PC read the clock at
        // 12:00:07, then 12:00:07 is expected; a reading of 12:00:09 is 2 s off and fails, while 1
        // s passes. The written time is relabelled as UTC so that no daylight saving change gets
        // into the sum. An invalid reading takes 9999 to land in the same failure branch.
        const QDateTime coilLanded = device::WallTime(coilSent).addMSecs(device::LineMs(8, baud));
        const QDateTime writtenWall(written.date(), written.time(), Qt::UTC);
        const qint64 off = after.valid() ? ops::Clock::drift(after.recorder, writtenWall.addMSecs(coilLanded.msecsTo(after.pcWallAtRead)))
                                         : 9999;
        if (std::abs(off) > 1)
            return done(Outcome::ClockOff, after.valid() ? QStringLiteral("the recorder's clock reads %1 after the write, %2 s from the time written")
                                                                         .arg(after.recorder.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                                                         .arg(Signed(off))
                                                                   : QStringLiteral("the recorder's clock holds no valid time after the write"));
        return done(Outcome::Ok, {});
    }

    // A recorder that failed the run before is asked once, without
    // retries, for its record count: a broken one costs one timeout, and
    // one that answers gets its whole run.
    if (m.backOff) {
        r.singleAttempt = true;
        ops::ExchangeOptions once = s.exchange;
        once.retries = 0;
        if (!answered(ops::ReadRegisters(link, station, modbus::reg::kRecordCount, 1, once), QStringLiteral("record count read"))) {
            // The note about the last run is added only when the recorder itself failed; a lost
            // port or a stop says nothing about it.
            if (!r.portLost && !stop->load())
                r.failure = QStringLiteral("failed last run, tried once this run without retries: %1").arg(r.failure);
            return r;
        }
        if (stopped()) return r;
    }

    // The record count and pointer first: a recorder that does not answer
    // costs this one exchange's timeout and retries.
    ops::RecordInfoOptions io;
    io.exchange = s.exchange;
    io.stopAtFailedCount = true;
    const ops::RecordInfoResult info = ops::RecordInfo(link, io).run(station);
    // The count is judged before the pointer, so that its own failure is reported: a pointer read
    // that was never sent would pass for a lost port.
    if (!answered(info.count, QStringLiteral("record count read"))) return r;
    if (!answered(info.pointer, QStringLiteral("record pointer read"))) return r;
    r.count = info.records;
    r.pointer = info.pointerBytes.value_or(0);
    // The exchange came through, but its value is no usable count. The raw register value goes
    // into the message, and nothing is planned from it.
    if (!r.count)
        return done(Outcome::BadCount, QStringLiteral("the record count register holds %1, which is no record count")
                                                     .arg(info.countRegister.value_or(0)));
    if (stopped()) return r;

    if (s.action == Action::Info) {
        const ops::IntervalReading interval = ops::Interval(link, s.exchange).read(station);
        if (!answered(interval.exchange, QStringLiteral("interval read"))) return r;
        r.interval = interval.seconds;
    }
    if (s.action != Action::Check) {
        // The point type from the recorder's own parameter block, as info reads it.
        const ops::ParameterBlock block = ops::Parameters(link, s.exchange).read(station, 0);
        if (!answered(block.exchange, QStringLiteral("channel parameter read"))) return r;
        r.pointType = block.values[size_t(device::kParamCount - 1)];
        r.channel1 = block.values;
        if (stopped()) return r;
    }

    const ops::ClockReading clock = ops::Clock(link, co).read(station);
    if (!answered(clock.exchange, QStringLiteral("clock read"))) return r;
    r.drift = clock.drift;
    if (clock.valid()) r.clock = clock.recorder;
    if (s.action != Action::Download) return done(Outcome::Ok, {});
    if (stopped()) return r;

    // The download, as km4706 download runs it.
    const records::Layout layout{s.channels};
    // The blocks of the whole memory: fixed waits go by the pages the pointer implies, otherwise
    // the blocks come straight from the pointer.
    const QList<ops::BlockSpan> whole =
        s.fixedWaits ? ops::PageLoopBlocks(records::LastBlockIndex(records::PageCount(r.pointer, layout)))
                     : ops::PointerBlocks(r.pointer);
    ops::DownloadOptions o;
    o.policy = s.exchange.policy;
    o.timeout = s.exchange.timeout;
    o.retries = s.exchange.retries;
    o.pause = modbus::wait::kPagePause;
    o.keepUnverified = false;
    o.endWhenUnsent = true;
    o.clearState = true;
    o.setThreshold = true;
    // A block lost through its retries is asked for once more after the
    // last one, as km4706 download does.
    o.layout = layout;
    o.secondPass = !s.fixedWaits;
    ops::Download run(link, o);
    // The whole memory is the plan unless only new records are wanted; then the plan is drawn up
    // from the archive's mark, reading blocks to compare through the same Download object.
    r.plan.blocks = whole;
    if (s.onlyNew) {
        r.plan = ops::PlanNewRecords(run, station, m.known, *r.count, r.pointer, layout, whole);
        // The first attempt is no retry: 3 attempts add 2, and a block never tried adds 0 instead
        // of -1.
        for (const ops::BlockRead& b : r.plan.fingerprint) r.retries += std::max(0, b.attempts - 1);
        if (r.plan.interrupted) {
            if (stop->load()) return done(Outcome::Interrupted, QStringLiteral("interrupted during the read of the records to compare"));
            r.portLost = true;
            return done(Outcome::PortLost,
                        QStringLiteral("the port %1 was lost during the read of the records to compare").arg(m.portLabel));
        }
    }
    progress->blocks = int(r.plan.blocks.size());
    // Connected only after the planning, so the blocks read for comparison do not count towards
    // done.
    QObject::connect(&run, &ops::Download::blockRead, &run, [progress](qsizetype, const ops::BlockRead&) { ++progress->done; });
    r.download = run.run(station, r.plan.blocks, [stop] { return stop->load(); });
    r.downloaded = true;
    r.retries += r.download.retries();
    for (qsizetype i = 0; i < r.download.blocks.size(); ++i) {
        const ops::BlockRead& b = r.download.blocks[i];
        if (b.ok()) r.text += modbus::ShowHex(b.data);
        else if (b.verdict)
            r.lostBlocks << QStringLiteral("%1 (address %2: %3)").arg(i).arg(b.span.address).arg(VerdictWords(*b.verdict));
    }
    // The stop is looked at first because it also leaves fewer blocks than planned, which the next
    // check would report as a lost port. The text and the lost blocks gathered above stay in the
    // result.
    if (stop->load()) return done(Outcome::Interrupted, QStringLiteral("download interrupted after %1 of %2 blocks")
                                                                  .arg(r.download.blocks.size()).arg(r.plan.blocks.size()));
    if (r.download.end == records::DownloadEnd::PortLost || r.download.blocks.size() < r.plan.blocks.size()) {
        r.portLost = true;
        return done(Outcome::PortLost, QStringLiteral("download cut short after %1 of %2 blocks: the port %3 was lost")
                                                     .arg(r.download.blocks.size()).arg(r.plan.blocks.size()).arg(m.portLabel));
    }
    if (!r.lostBlocks.isEmpty())
        return done(Outcome::BlocksLost, QStringLiteral("blocks not read: %1").arg(r.lostBlocks.join(QStringLiteral("; "))));
    // Ok means only that the planned blocks were read. Decoding and archiving come later, so
    // Shortfall and NotArchived are not set in Work.
    return done(Outcome::Ok, {});
}

}  // namespace fleetrun
