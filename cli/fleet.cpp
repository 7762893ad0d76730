#include "fleet.h"

#include "archiving.h"
#include "blockplan.h"
#include "clock.h"
#include "clockdrift.h"
#include "clockset.h"
#include "download.h"
#include "downloadnote.h"
#include "hextext.h"
#include "interval.h"
#include "messages.h"
#include "newrecords.h"
#include "output.h"
#include "parameters.h"
#include "portresolver.h"
#include "portthread.h"
#include "recordfiles.h"
#include "recordinfo.h"
#include "recordlayout.h"
#include "recordseries.h"
#include "registermap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <map>
#include <memory>

namespace cli {
namespace {
using std::chrono::milliseconds;

// One recorder of the fleet, as the run finds it.
struct Member {
    settings::FleetEntry entry;
    QString device;     // what is opened
    QString portLabel;  // "COM4 (/dev/ttyUSB0)" or the device
    std::optional<ops::MemoryMark> known;  // --new: the archive's mark of its memory
    std::optional<modbus::Turnaround> learned;  // download: the reply times the archive keeps
};

// What one recorder gave; filled on its port's thread, read on the main one.
struct Result {
    bool reached = false;    // its port was opened
    QString failure;         // why it failed; empty when it did not
    QString word;            // the outcome in a word or two
    bool portLost = false;
    std::optional<int> count;
    qint64 pointer = 0;
    std::optional<qint64> drift;
    std::optional<int> pointType;
    std::optional<int> interval;                 // info
    std::optional<std::array<int, device::kParamCount>> channel1;  // info: the parameters of channel 1
    QDateTime clock;                             // info: the recorder's clock, when valid
    std::optional<qint64> driftBefore;           // clock --set-now: the drift before the write
    QDateTime written;                           // clock --set-now: the time written
    bool downloaded = false; // a download ran (its result is below)
    ops::NewRecordsPlan plan;
    ops::DownloadResult download;
    QString text;            // the data text of the blocks read
    QStringList lostBlocks;
    QDateTime started;
    double seconds = 0;
    int retries = 0;
    // After the run, on the main thread.
    int decoded = 0;
    int added = -1;          // new to the archive; -1 when not archived
    QString out;             // the file written in --out-dir
    QJsonObject archive;
    modbus::TurnaroundBook turnaround;  // --timeout auto: what the link learned of it
};

// The link's learned timeouts are one recorder's while it is worked through.
struct LearnedFor {
    modbus::ModbusLink& link;
    LearnedFor(modbus::ModbusLink& l, modbus::TurnaroundBook* book) : link(l) { link.setTurnaround(book); }
    ~LearnedFor() { link.setTurnaround(nullptr); }
};

// How far a recorder has come, written on its port's thread and drawn on
// the main one.
struct Advance {
    std::atomic<int> blocks{-1};  // the blocks to read; -1 before the download
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
};

struct Settings {
    FleetAction action = FleetAction::Check;
    ops::ExchangeOptions exchange;
    bool fixedWaits = false;
    bool learn = false;  // --timeout auto
    bool onlyNew = false;
    bool setNow = false;
    qint32 baud = 9600;
    int channels = 1;
};

QString Signed(qint64 v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }

// Works one recorder through on its port's link. `stop` is Ctrl-C.
Result Work(modbus::ModbusLink& link, const Member& m, const Settings& s, const std::shared_ptr<std::atomic<bool>>& stop,
            const std::shared_ptr<Advance>& progress) {
    Result r;
    r.reached = true;
    r.started = QDateTime::currentDateTimeUtc();
    QElapsedTimer timer;
    timer.start();
    const uint8_t station = uint8_t(m.entry.station);
    if (s.learn && m.learned) r.turnaround.station(station) = *m.learned;
    const LearnedFor learning(link, s.learn ? &r.turnaround : nullptr);
    auto done = [&](const QString& word, const QString& why) {
        r.word = word;
        r.failure = why;
        progress->finished = true;
        r.seconds = timer.elapsed() / 1000.0;
        return r;
    };
    // False, with the failure, when an exchange did not come through.
    auto answered = [&](const ops::Exchange& x, const QString& what) {
        r.retries += x.retries();
        if (!x.sent || x.interrupted) {
            if (stop->load()) done(QStringLiteral("interrupted"), QStringLiteral("interrupted during the %1").arg(what));
            else {
                r.portLost = true;
                done(QStringLiteral("port lost"), QStringLiteral("the port %1 was lost during the %2").arg(m.portLabel, what));
            }
            return false;
        }
        if (!x.ok()) {
            const modbus::ReplyVerdict v = x.judged();
            const bool silent = v.status == modbus::ReplyStatus::NoReply || v.status == modbus::ReplyStatus::Echo;
            done(silent ? QStringLiteral("no reply") : QStringLiteral("bad reply"),
                 QStringLiteral("%1: %2%3").arg(what, VerdictWords(v),
                                                silent ? QStringLiteral("; ") + NoReplyHint(station, m.entry.baud) : QString()));
            return false;
        }
        return true;
    };
    auto stopped = [&] {
        if (!stop->load()) return false;
        done(QStringLiteral("interrupted"), QStringLiteral("interrupted"));
        return true;
    };

    // Ctrl-C before its turn on the bus: nothing is sent to it.
    if (stopped()) return r;

    ops::ClockOptions co;
    co.exchange = s.exchange;
    co.pause = s.fixedWaits ? modbus::wait::kClockStep : milliseconds(0);
    co.stopAtFailure = true;
    if (s.action == FleetAction::Clock) {
        ops::Clock clock(link, co);
        const ops::ClockReading before = clock.read(station);
        if (!answered(before.exchange, QStringLiteral("clock read"))) return r;
        r.drift = before.drift;
        if (before.valid()) r.clock = before.recorder;
        if (!s.setNow) return done(QStringLiteral("ok"), {});
        if (stopped()) return r;
        r.driftBefore = before.drift;
        r.drift.reset();
        // The registers a little ahead, coil 8 as the PC's clock reaches that second.
        const qint32 baud = m.entry.baud;
        qint64 aheadMs = SetNowLeadMs(s.fixedWaits, baud);
        QDateTime written;
        for (int attempt = 0;; ++attempt) {
            written = SecondToWrite(QDateTime::currentDateTime(), aheadMs);
            const ops::ClockBytes bytes = ops::ClockBytesOf(written).value_or(ops::ClockBytes{});
            const ops::ClockWrite w = clock.writeRegisters(station, bytes);
            for (const ops::Exchange& x : w.registers)
                if (!answered(x, QStringLiteral("clock write"))) return r;
            if (w.pauseCut || stopped()) return done(QStringLiteral("interrupted"), QStringLiteral("interrupted during the clock write"));
            if (InTimeForCoil(QDateTime::currentDateTime(), written, baud)) break;
            if (attempt == 2)
                return done(QStringLiteral("too slow"), QStringLiteral("the clock registers could not be written ahead of the second they hold"));
            aheadMs = NextSetNowLeadMs(aheadMs);
        }
        for (qint64 left; (left = QDateTime::currentDateTime().msecsTo(CoilSendTime(written, baud))) > 0;)
            if (!link.WaitMs(int(std::min<qint64>(left, 50)))) {
                r.portLost = true;
                return done(QStringLiteral("port lost"), QStringLiteral("the port %1 was lost during the clock write").arg(m.portLabel));
            }
        const QDateTime coilSent = QDateTime::currentDateTime();
        // Coil 8 goes out once, never repeated after a lost reply.
        if (!answered(clock.takeRegisters(station), QStringLiteral("clock write (coil 8)"))) return r;
        const ops::ClockReading after = clock.read(station);
        if (!answered(after.exchange, QStringLiteral("clock read"))) return r;
        r.written = written;
        r.drift = after.drift;
        if (after.valid()) r.clock = after.recorder;
        const QDateTime coilLanded = device::WallTime(coilSent).addMSecs(device::LineMs(8, baud));
        const QDateTime writtenWall(written.date(), written.time(), Qt::UTC);
        const qint64 off = after.valid() ? ops::Clock::drift(after.recorder, writtenWall.addMSecs(coilLanded.msecsTo(after.pcWallAtRead)))
                                         : 9999;
        if (std::abs(off) > 1)
            return done(QStringLiteral("clock off"), after.valid() ? QStringLiteral("the recorder's clock reads %1 after the write, %2 s from the time written")
                                                                         .arg(after.recorder.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                                                         .arg(Signed(off))
                                                                   : QStringLiteral("the recorder's clock holds no valid time after the write"));
        return done(QStringLiteral("ok"), {});
    }

    // The record count and pointer first: a recorder that does not answer
    // costs this one exchange's timeout and retries.
    ops::RecordInfoOptions io;
    io.exchange = s.exchange;
    io.stopAtFailedCount = true;
    const ops::RecordInfoResult info = ops::RecordInfo(link, io).run(station);
    if (!answered(info.count, QStringLiteral("record count read"))) return r;
    if (!answered(info.pointer, QStringLiteral("record pointer read"))) return r;
    r.count = info.records;
    r.pointer = info.pointerBytes.value_or(0);
    if (!r.count)
        return done(QStringLiteral("bad count"), QStringLiteral("the record count register holds %1, which is no record count")
                                                     .arg(info.countRegister.value_or(0)));
    if (stopped()) return r;

    if (s.action == FleetAction::Info) {
        const ops::IntervalReading interval = ops::Interval(link, s.exchange).read(station);
        if (!answered(interval.exchange, QStringLiteral("interval read"))) return r;
        r.interval = interval.seconds;
    }
    if (s.action != FleetAction::Check) {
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
    if (s.action != FleetAction::Download) return done(QStringLiteral("ok"), {});
    if (stopped()) return r;

    // The download, as km4706 download runs it.
    const records::Layout layout{s.channels};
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
    ops::Download run(link, o);
    r.plan.blocks = whole;
    if (s.onlyNew) {
        r.plan = ops::PlanNewRecords(run, station, m.known, *r.count, r.pointer, layout, whole);
        for (const ops::BlockRead& b : r.plan.fingerprint) r.retries += std::max(0, b.attempts - 1);
        if (r.plan.interrupted) {
            if (stop->load()) return done(QStringLiteral("interrupted"), QStringLiteral("interrupted during the read of the records to compare"));
            r.portLost = true;
            return done(QStringLiteral("port lost"),
                        QStringLiteral("the port %1 was lost during the read of the records to compare").arg(m.portLabel));
        }
    }
    progress->blocks = int(r.plan.blocks.size());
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
    if (stop->load()) return done(QStringLiteral("interrupted"), QStringLiteral("download interrupted after %1 of %2 blocks")
                                                                  .arg(r.download.blocks.size()).arg(r.plan.blocks.size()));
    if (r.download.end == records::DownloadEnd::PortLost || r.download.blocks.size() < r.plan.blocks.size()) {
        r.portLost = true;
        return done(QStringLiteral("port lost"), QStringLiteral("download cut short after %1 of %2 blocks: the port %3 was lost")
                                                     .arg(r.download.blocks.size()).arg(r.plan.blocks.size()).arg(m.portLabel));
    }
    if (!r.lostBlocks.isEmpty())
        return done(QStringLiteral("blocks lost"), QStringLiteral("blocks not read: %1").arg(r.lostBlocks.join(QStringLiteral("; "))));
    return done(QStringLiteral("ok"), {});
}

void Stderr(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

// The summary table: one row a recorder, the columns as wide as their widest cell.
void Table(const QList<QStringList>& rows) {
    QList<int> width;
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (width.size() <= c) width << 0;
            width[c] = std::max<int>(width[c], int(row[c].size()));
        }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(width[c] + 2) : row[c];
        text += line.trimmed() + u'\n';
    }
    Stderr(text);
}

}  // namespace

int RunFleet(const Invocation& inv, Interrupts& interrupts) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    int signal = 0;
    QObject::connect(&interrupts, &Interrupts::arrived, &interrupts, [&](int sig) {
        if (signal == 0) signal = sig;
        stop->store(true);
    });

    Settings s;
    s.action = inv.fleetAction;
    s.fixedWaits = inv.link.fixedWaits;
    s.learn = inv.link.learnTimeout && !inv.link.fixedWaits;
    s.exchange.policy = inv.link.fixedWaits ? ops::Policy::FixedWaits : ops::Policy::Verified;
    s.exchange.timeout = milliseconds(inv.link.timeoutMs);
    s.exchange.retries = inv.link.retries;
    s.onlyNew = inv.onlyNew;
    s.setNow = inv.setNow;
    s.channels = inv.profile.channelCount;

    // The recorders, and the ports in the order the file first names them.
    QList<Member> members;
    QStringList devices;
    std::map<QString, qint32> baudOf;
    for (const settings::FleetEntry& e : inv.fleet) {
        Member m;
        m.entry = e;
        if (e.comNumber > 0) {
            m.device = modbus::ResolveComPort(e.comNumber, inv.programDir);
            m.portLabel = QStringLiteral("COM%1 (%2)").arg(e.comNumber).arg(m.device);
        } else {
            m.device = m.portLabel = e.device;
        }
        // Two COM numbers of one device are one bus too.
        if (const auto b = baudOf.find(m.device); b != baudOf.end() && b->second != e.baud) {
            Error(QStringLiteral("%1: line %2: the device %3 is at %4 baud on an earlier line: one port is one bus at one baud "
                                 "rate; nothing was sent")
                      .arg(inv.fleetFile).arg(e.line).arg(m.device).arg(b->second));
            return kExitUsage;
        }
        baudOf[m.device] = e.baud;
        if (!devices.contains(m.device)) devices << m.device;
        if (inv.fleetAction == FleetAction::Download && s.learn) {
            QString why;
            m.learned = LearnedTurnaround(inv.archivePath, e.name, &why);  // a fault is named when archiving
        }
        if (inv.fleetAction == FleetAction::Download && inv.onlyNew) {
            QString why;
            m.known = LastMemory(inv.archivePath, e.name, &why);
            if (!why.isEmpty())
                Error(QStringLiteral("%1: the archive cannot tell which records are new (%2): everything is read").arg(e.name, why));
        }
        members << m;
    }

    // One thread a port; every port opened before any recorder is asked.
    std::map<QString, std::unique_ptr<ops::PortThread>> ports;
    std::map<QString, QFuture<QString>> opening;
    for (const QString& d : devices) {
        ports[d] = std::make_unique<ops::PortThread>();
        opening[d] = ports[d]->open(d, baudOf[d]);
    }
    auto waitFor = [](const auto& finished) {
        while (!finished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
    };
    waitFor([&] {
        for (const auto& [d, f] : opening)
            if (!f.isFinished()) return false;
        return true;
    });
    std::map<QString, QString> openFault;
    for (const auto& [d, f] : opening)
        if (const QString why = f.result(); !why.isEmpty()) openFault[d] = why;

    // On a terminal, a line a recorder while they run, redrawn in place.
    const bool drawProgress = ::isatty(STDERR_FILENO) == 1;
    std::vector<std::shared_ptr<Advance>> progress;
    for (qsizetype i = 0; i < members.size(); ++i) progress.push_back(std::make_shared<Advance>());
    bool drawn = false;
    auto draw = [&] {
        QString text = drawn ? QStringLiteral("\x1b[%1A").arg(members.size()) : QString();
        for (qsizetype i = 0; i < members.size(); ++i) {
            const Advance& p = *progress[size_t(i)];
            const int blocks = p.blocks.load(), done = p.done.load();
            const QString state = openFault.count(members[i].device) ? QStringLiteral("not opened")
                                  : p.finished.load()                ? QStringLiteral("done")
                                  : blocks > 0 ? QStringLiteral("%1% (%2 of %3 blocks)").arg(100 * done / blocks).arg(done).arg(blocks)
                                               : QStringLiteral("...");
            text += QStringLiteral("\r\x1b[K%1  %2  %3\n").arg(members[i].entry.name, members[i].entry.port(), state);
        }
        Stderr(text);
        drawn = true;
    };

    QList<QFuture<Result>> futures;
    QList<Result> results(members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        if (openFault.count(m.device)) {
            results[i].word = QStringLiteral("not opened");
            results[i].failure = QStringLiteral("cannot open %1: %2").arg(m.portLabel, OpenFailureWords(m.device, QString()));
            futures << QFuture<Result>();
            continue;
        }
        const std::shared_ptr<Advance> cell = progress[size_t(i)];
        futures << ports[m.device]->run([m, s, stop, cell](modbus::ModbusLink& link) { return Work(link, m, s, stop, cell); });
    }
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    waitFor([&] {
        if (drawProgress && (!drawn || sinceDrawn.elapsed() >= 200)) {
            draw();
            sinceDrawn.restart();
        }
        for (const QFuture<Result>& f : futures)
            if (f.isValid() && !f.isFinished()) return false;
        return true;
    });
    for (qsizetype i = 0; i < members.size(); ++i)
        if (futures[i].isValid() && futures[i].resultCount() > 0) results[i] = futures[i].result();
    ports.clear();
    // The progress lines make room for the table.
    if (drawn) Stderr(QStringLiteral("\x1b[%1A\r\x1b[J").arg(members.size()));

    // What was read goes into the archive and the files, recorder by recorder.
    int failedCount = 0;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        Result& r = results[i];
        if (!r.downloaded) continue;
        Invocation one = inv;
        if (r.pointType) one.profile.pointTypes[0] = *r.pointType;
        const bool continued = r.plan.continued();
        const int expected = std::max<int>(0, *r.count - int(r.plan.skipped));
        if (continued && expected == 0) r.text.clear();
        const int limit = continued ? expected : *r.count;
        r.decoded = DecodedCount(r.text, limit);
        if (r.failure.isEmpty() && r.decoded < limit) {
            r.word = QStringLiteral("shortfall");
            r.failure = continued ? QStringLiteral("%1 of the %2 new records the recorder holds were read").arg(r.decoded).arg(limit)
                                  : QStringLiteral("%1 of the %2 records the recorder holds were read").arg(r.decoded).arg(limit);
        }
        ArchiveTarget t;
        t.path = inv.archivePath;
        t.makeFolder = inv.archiveDefault;
        t.recorder = m.entry.name;
        t.station = uint8_t(m.entry.station);
        t.portLabel = m.portLabel;
        t.baud = m.entry.baud;
        t.profile = one.profile;
        t.onlyNew = inv.onlyNew;
        if (const modbus::Turnaround* learned = r.turnaround.find(t.station); learned && !learned->empty())
            t.turnaround = learned->toText();
        const QString outcome = stop->load() ? records::EndWord(records::DownloadEnd::Stopped) : records::EndWord(r.download.end);
        const Archived a = ArchiveDownload(t, r.download, r.plan, *r.count, r.pointer, r.started, outcome, r.drift);
        r.archive = a.json;
        if (a.ok()) {
            r.added = a.added;
        } else if (r.failure.isEmpty()) {
            r.word = QStringLiteral("not archived");
            r.failure = QStringLiteral("the download was not archived: %1").arg(a.fault);
        } else {
            Error(QStringLiteral("%1: the download was not archived: %2").arg(m.entry.name, a.fault));
        }
        if (!inv.outDir.isEmpty()) {
            // A complete download gets its file; one cut short keeps what was read beside it.
            const QString path = QDir(inv.outDir).filePath(m.entry.name + u'.' + FormatName(inv.format));
            const QString target = r.failure.isEmpty() ? path : path + QStringLiteral(".partial");
            Written w;
            QString why;
            if (!WriteRecords(one, r.text, limit, target, &w, &why)) {
                if (r.failure.isEmpty()) {
                    r.word = QStringLiteral("not written");
                    r.failure = QStringLiteral("cannot write %1: %2").arg(target, why);
                } else {
                    Error(QStringLiteral("%1: cannot write %2: %3").arg(m.entry.name, target, why));
                }
            } else {
                r.out = target;
                if (r.failure.isEmpty() && QFileInfo(path + QStringLiteral(".partial")).isFile())
                    QFile::remove(path + QStringLiteral(".partial"));
            }
        }
    }

    // Each failure named, then the table; with --json a line a recorder.
    const Output out(inv.json);
    QList<QStringList> rows{{QStringLiteral("NAME"), QStringLiteral("PORT"), QStringLiteral("STATION"), QStringLiteral("OUTCOME"),
                             QStringLiteral("READ"), QStringLiteral("NEW"), QStringLiteral("TIME"), QStringLiteral("DRIFT")}};
    bool anyOpened = false;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const Result& r = results[i];
        anyOpened = anyOpened || r.reached;
        if (!r.failure.isEmpty()) {
            ++failedCount;
            Error(QStringLiteral("%1 (%2, station %3): %4").arg(m.entry.name, m.entry.port()).arg(m.entry.station).arg(r.failure));
        }
        const bool download = inv.fleetAction == FleetAction::Download;
        rows << QStringList{m.entry.name,
                            m.entry.port(),
                            QString::number(m.entry.station),
                            r.word.isEmpty() ? QStringLiteral("not run") : r.word,
                            download && r.downloaded ? QString::number(r.decoded) : QStringLiteral("-"),
                            r.added >= 0 ? QString::number(r.added) : QStringLiteral("-"),
                            QStringLiteral("%1 s").arg(r.seconds, 0, 'f', 1),
                            r.drift ? Signed(*r.drift) + QStringLiteral(" s") : QStringLiteral("-")};
        const bool info = inv.fleetAction == FleetAction::Info;
        static const char* kKeys[device::kParamCount] = {"coefficient", "offset",     "voltageMin", "voltageMax",
                                                         "lowValue",    "highValue", "pointType"};
        if (info && !inv.json && r.failure.isEmpty() && r.count) {
            QStringList params;
            for (int k = 0; k < device::kParamCount; ++k) params << QStringLiteral("%1 %2").arg(QLatin1String(kKeys[k])).arg((*r.channel1)[size_t(k)]);
            out.put({}, QStringLiteral("%1: records %2, pointer %3 bytes, interval %4, clock %5 (%6), channel 1: %7")
                            .arg(m.entry.name)
                            .arg(*r.count)
                            .arg(r.pointer)
                            .arg(r.interval ? QStringLiteral("%1 s").arg(*r.interval) : QStringLiteral("(not readable)"))
                            .arg(r.clock.isValid() ? r.clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("no valid time"))
                            .arg(r.drift ? Signed(*r.drift) + QStringLiteral(" s") : QStringLiteral("drift unknown"))
                            .arg(params.join(QStringLiteral(", "))));
        }
        if (inv.json) {
            QJsonObject o{{QStringLiteral("command"), download ? QStringLiteral("fleet download")
                                                      : info   ? QStringLiteral("fleet info")
                                                      : inv.fleetAction == FleetAction::Clock ? QStringLiteral("fleet clock")
                                                               : QStringLiteral("fleet check")},
                          {QStringLiteral("recorder"), m.entry.name},
                          {QStringLiteral("port"), m.entry.port()},
                          {QStringLiteral("device"), m.device},
                          {QStringLiteral("station"), m.entry.station},
                          {QStringLiteral("baud"), m.entry.baud},
                          {QStringLiteral("ok"), r.failure.isEmpty() && !r.word.isEmpty()},
                          {QStringLiteral("outcome"), r.word.isEmpty() ? QStringLiteral("not run") : r.word},
                          {QStringLiteral("error"), r.failure.isEmpty() ? QJsonValue() : QJsonValue(r.failure)},
                          {QStringLiteral("count"), r.count ? QJsonValue(*r.count) : QJsonValue()},
                          {QStringLiteral("pointer"), r.reached && r.count ? QJsonValue(r.pointer) : QJsonValue()},
                          {QStringLiteral("clockDrift"), r.drift ? QJsonValue(*r.drift) : QJsonValue()},
                          {QStringLiteral("seconds"), std::round(r.seconds * 1000) / 1000},
                          {QStringLiteral("retries"), r.retries}};
            if (inv.fleetAction == FleetAction::Clock) {
                o[QStringLiteral("clock")] = r.clock.isValid() ? QJsonValue(processing::IsoTime(r.clock)) : QJsonValue();
                if (inv.setNow) {
                    o[QStringLiteral("written")] = r.written.isValid() ? QJsonValue(processing::IsoTime(r.written)) : QJsonValue();
                    o[QStringLiteral("differenceBefore")] = r.driftBefore ? QJsonValue(*r.driftBefore) : QJsonValue();
                }
            }
            if (info) {
                o[QStringLiteral("interval")] = r.interval ? QJsonValue(*r.interval) : QJsonValue();
                o[QStringLiteral("clock")] = r.clock.isValid() ? QJsonValue(processing::IsoTime(r.clock)) : QJsonValue();
                QJsonObject params;
                if (r.channel1)
                    for (int k = 0; k < device::kParamCount; ++k) params[QLatin1String(kKeys[k])] = (*r.channel1)[size_t(k)];
                o[QStringLiteral("channel1")] = r.channel1 ? QJsonValue(params) : QJsonValue();
            }
            if (download) {
                o[QStringLiteral("records")] = r.downloaded ? QJsonValue(r.decoded) : QJsonValue();
                o[QStringLiteral("new")] = r.added >= 0 ? QJsonValue(r.added) : QJsonValue();
                o[QStringLiteral("pointType")] = r.pointType ? QJsonValue(*r.pointType) : QJsonValue();
                o[QStringLiteral("out")] = r.out.isEmpty() ? QJsonValue() : QJsonValue(r.out);
                if (!r.archive.isEmpty()) o[QStringLiteral("archive")] = r.archive;
                if (inv.onlyNew && r.downloaded)
                    o[QStringLiteral("readMode")] = archive::ReadModeName(ReadModeOf(r.plan));
            }
            out.put(o, {});
        }
    }
    Table(rows);
    if (signal) return 128 + signal;
    if (!anyOpened) return kExitPort;
    return failedCount > 0 ? kExitRecorder : kExitOk;
}

}  // namespace cli
