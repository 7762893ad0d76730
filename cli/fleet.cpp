/*
 * Runs one action over a list of recorders and reports on each. The main thread resolves the
 * members, opens each device on its own port thread, queues one job a member there, and pumps
 * events until all jobs are done. From then on it works alone: downloads are archived and written
 * to files, the failures are stored for the next run, and the messages, JSON objects and table are
 * put out. Members, progress cells, futures and results are lists tied together by index, so none
 * may be reordered or shortened on its own. The later steps rewrite the results, which is why
 * archiving comes before the failure bookkeeping and both before the report.
 */
#include "fleet.h"

#include "archiving.h"
#include "fleetwork.h"
#include "blockplan.h"
#include "clock.h"
#include "clockdrift.h"
#include "clockset.h"
#include "download.h"
#include "downloadnote.h"
#include "hextext.h"
#include "interval.h"
#include "keptdata.h"
#include "exportfile.h"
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
using fleetrun::ArchiveDownload;
using fleetrun::Archived;
using fleetrun::ArchiveTarget;
using fleetrun::FleetFailures;
using fleetrun::KeepFleetRun;
using fleetrun::LastMemory;
using fleetrun::LearnedTurnaround;
using fleetrun::ReadModeOf;
namespace {
using std::chrono::milliseconds;

using fleetrun::Advance;
using fleetrun::Member;
using fleetrun::Result;
using fleetrun::Work;

// Only a positive value needs its sign added: 5 gives "+5", while -5 brings its own minus and 0
// stays "0".
QString Signed(qint64 v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }

// Adds no line end of its own, so the cursor sequences of the progress display and whole tables go
// through it unchanged.
void Stderr(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

// The summary table: one row a recorder, the columns as wide as their widest cell.
void Table(const QList<QStringList>& rows) {
    // Two passes: the widths must be known from all rows before the first one can be padded.
    QList<int> width;
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Cells are visited from the left, so a row wider than those before it lacks just one
            // entry at a time and a single append is enough.
            if (width.size() <= c) width << 0;
            width[c] = std::max<int>(width[c], int(row[c].size()));
        }
    QString text;
    for (const QStringList& row : rows) {
        // Each cell but the last is padded to its column's width plus two spaces: with "pump-1" as
        // the widest name, NAME fills 8 characters. The last cell stays as it is, so lines carry
        // no padding at their end.
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(width[c] + 2) : row[c];
        text += line.trimmed() + u'\n';
    }
    Stderr(text);
}

}  // namespace

// The exit code is settled at the very end, from the signal, from whether a recorder was reached
// and from the count of failures. Only a baud clash returns early, before a port is opened.
int RunFleet(const Invocation& inv, Interrupts& interrupts) {
    // Shared with each job on the port threads, which copy the pointer, so the flag lives as long
    // as the last job that reads it. It is atomic because it is set here while jobs run there.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    int signal = 0;
    // The first signal is the one kept for the exit code; a later one just sets the flag again.
    QObject::connect(&interrupts, &Interrupts::arrived, &interrupts, [&](int sig) {
        if (signal == 0) signal = sig;
        stop->store(true);
    });

    fleetrun::Settings s;
    // The last branch takes whatever is not Download, Info or Clock, so a new FleetAction would
    // run as a check until it gets its own line here.
    s.action = inv.fleetAction == FleetAction::Download ? fleetrun::Action::Download
               : inv.fleetAction == FleetAction::Info   ? fleetrun::Action::Info
               : inv.fleetAction == FleetAction::Clock  ? fleetrun::Action::Clock
                                                        : fleetrun::Action::Check;
    s.fixedWaits = inv.link.fixedWaits;
    // Fixed waits rule out learning even when both are asked for. This same flag decides below
    // whether learned values are fetched from the archive.
    s.learn = inv.link.learnTimeout && !inv.link.fixedWaits;
    s.exchange.policy = inv.link.fixedWaits ? ops::Policy::FixedWaits : ops::Policy::Verified;
    s.exchange.timeout = milliseconds(inv.link.timeoutMs);
    s.exchange.retries = inv.link.retries;
    s.onlyNew = inv.onlyNew;
    s.setNow = inv.setNow;
    s.channels = inv.profile.channelCount;

    // The recorders, and the ports in the order the file first names them.
    fleetrun::Resolved resolved = fleetrun::Resolve(inv.fleet, inv.programDir);
    // Two COM numbers of one device are one bus too.
    if (const auto& c = resolved.clash) {
        // Returning here, before any port thread exists, is what makes "nothing was sent" true.
        Error(QStringLiteral("%1: line %2: the device %3 is at %4 baud on an earlier line: one port is one bus at one baud "
                             "rate; nothing was sent")
                  .arg(inv.fleetFile).arg(c->line).arg(c->device).arg(c->earlierBaud));
        return kExitUsage;
    }
    QList<Member>& members = resolved.members;
    const QStringList& devices = resolved.devices;
    // Filled once a member, so a device named by several recorders is written several times. The
    // clash check above ensures that they agree on the baud rate, and the order does not matter.
    std::map<QString, qint32> baudOf;
    for (Member& m : members) {
        baudOf[m.device] = m.entry.baud;
        if (inv.fleetAction == FleetAction::Download && s.learn) {
            QString why;
            m.learned = LearnedTurnaround(inv.archivePath, m.entry.name, &why);  // a fault is named when archiving
        }
        // An empty text means no fault. A fault does not end the run: the user is told that this
        // recorder is read in full, and the others go on.
        if (inv.fleetAction == FleetAction::Download && inv.onlyNew) {
            QString why;
            m.known = LastMemory(inv.archivePath, m.entry.name, &why);
            if (!why.isEmpty())
                Error(QStringLiteral("%1: the archive cannot tell which records are new (%2): everything is read").arg(m.entry.name, why));
        }
    }

    // Which recorders failed their last fleet download: download tries each
    // of them once before its run, check shows them. A fault here costs
    // the run nothing but the back-off.
    const bool download = inv.fleetAction == FleetAction::Download;
    // Separates "no recorder failed" from "the archive could not tell". The bookkeeping after the
    // run and the JSON field failedLastRun both depend on the difference.
    bool failuresKnown = false;
    if (inv.archive && (download || inv.fleetAction == FleetAction::Check)) {
        QString why;
        if (const auto failed = FleetFailures(inv.archivePath, &why)) {
            failuresKnown = true;
            for (Member& m : members)
                if (const auto f = failed->find(m.entry.name); f != failed->end()) {
                    // Both actions get the earlier failure to show, but only a download gets the
                    // back-off; a check asks with its usual retries.
                    m.failedBefore = f->second;
                    m.backOff = download;
                }
        } else {
            Error(QStringLiteral("the archive cannot tell which recorders failed the last run (%1): each is tried with its retries")
                      .arg(why));
        }
    }

    // One thread a port; every port opened before any recorder is asked.
    std::map<QString, std::unique_ptr<ops::PortThread>> ports;
    // Each open is started without waiting for the one before, so a slow device does not hold up
    // the others.
    std::map<QString, QFuture<QString>> opening;
    for (const QString& d : devices) {
        ports[d] = std::make_unique<ops::PortThread>();
        opening[d] = ports[d]->open(d, baudOf[d]);
    }
    // Waits by polling, so that this thread goes on handling its events. A round spends at most
    // about 20 ms on events and then sleeps 2 ms, so the condition is called very often and must
    // be cheap.
    auto waitFor = [](const auto& finished) {
        while (!finished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
    };
    // No job may be queued before all opens have ended, because the loop that queues them looks up
    // openFault, which is filled from these results.
    waitFor([&] {
        for (const auto& [d, f] : opening)
            if (!f.isFinished()) return false;
        return true;
    });
    // Holds only the devices that did not open. Below, it is the presence of a device that counts;
    // the sentence for the user comes from OpenFailureWords.
    std::map<QString, QString> openFault;
    for (const auto& [d, f] : opening)
        if (const QString why = f.result(); !why.isEmpty()) openFault[d] = why;

    // On a terminal, a line a recorder while they run, redrawn in place.
    const bool drawProgress = ::isatty(STDERR_FILENO) == 1;
    // One cell a member, at the member's index. The job holds a pointer to it as well and writes
    // its progress there while this thread reads it.
    std::vector<std::shared_ptr<Advance>> progress;
    for (qsizetype i = 0; i < members.size(); ++i) progress.push_back(std::make_shared<Advance>());
    bool drawn = false;
    // The first call writes one line a member. Later calls first move the cursor up by that many
    // lines, with three members "\x1b[3A", and then clear and rewrite each line. Nothing else may
    // be written to the terminal in between, or the wrong lines are overwritten.
    auto draw = [&] {
        QString text = drawn ? QStringLiteral("\x1b[%1A").arg(members.size()) : QString();
        for (qsizetype i = 0; i < members.size(); ++i) {
            const Advance& p = *progress[size_t(i)];
            // The percentage is cut, not rounded: 5 of 8 blocks show as 62%. Before the number of
            // blocks is known it is 0, and the test for blocks > 0 keeps the division from being
            // reached.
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

    // Both lists run in step with members. A result that no job replaces keeps its default state,
    // whose empty word is reported as "not run".
    QList<QFuture<Result>> futures;
    QList<Result> results(members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        // A recorder whose port did not open gets its result here and no job, while recorders on
        // other ports still run.
        if (openFault.count(m.device)) {
            results[i].fail(fleetrun::Outcome::NotOpened,
                            QStringLiteral("cannot open %1: %2").arg(m.portLabel, OpenFailureWords(m.device, QString())));
            // The empty future only keeps the indexes in step. It holds no result, so the
            // collecting loop leaves the failure set above alone.
            futures << QFuture<Result>();
            continue;
        }
        const std::shared_ptr<Advance> cell = progress[size_t(i)];
        // The lambda takes its own copies of the member, the settings and the two shared pointers,
        // so the job uses no local of this function from the other thread. Members of one device
        // all go to the same PortThread.
        futures << ports[m.device]->run([m, s, stop, cell](modbus::ModbusLink& link) { return Work(link, m, s, stop, cell); });
    }
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    waitFor([&] {
        // The first picture comes at once, later ones at least 200 ms apart, although the
        // condition itself is polled far more often.
        if (drawProgress && (!drawn || sinceDrawn.elapsed() >= 200)) {
            draw();
            sinceDrawn.restart();
        }
        // A signal does not end this wait. It only sets the stop flag, and the results are
        // collected once the jobs have returned.
        for (const QFuture<Result>& f : futures)
            if (f.isValid() && !f.isFinished()) return false;
        return true;
    });
    // Asking for the result of a future that has none is not allowed, hence the count is tested
    // first.
    for (qsizetype i = 0; i < members.size(); ++i)
        if (futures[i].isValid() && futures[i].resultCount() > 0) results[i] = futures[i].result();
    // Done only after every result has been taken, and before the slower work on archive and
    // files, which needs no port.
    ports.clear();
    // The progress lines make room for the table.
    if (drawn) Stderr(QStringLiteral("\x1b[%1A\r\x1b[J").arg(members.size()));

    // What was read goes into the archive and the files, recorder by recorder.
    int failedCount = 0;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        // A reference on purpose: decoded, added, out, kept and failure are set here and read
        // again by the bookkeeping and the report.
        Result& r = results[i];
        // A download cut short passes as well, as long as it is marked downloaded. Past this line
        // r.count must be set, since it is used without a test.
        if (!r.downloaded) continue;
        // The point type belongs to the single recorder, so it goes into a copy of the invocation.
        // The archive's profile and the written file both use this copy, and the next recorder
        // starts from the original again.
        Invocation one = inv;
        if (r.pointType) one.profile.pointTypes[0] = *r.pointType;
        const bool continued = r.plan.continued();
        // With 1000 records held and 940 skipped as already known, 60 are expected. If the
        // recorder holds fewer than were skipped, say 900, the result is held at 0 instead of -40.
        const int expected = std::max<int>(0, *r.count - int(r.plan.skipped));
        // With nothing new, any text that was read is dropped, so no known record is counted,
        // written or kept as a new one.
        if (continued && expected == 0) r.text.clear();
        const int limit = continued ? expected : *r.count;
        r.decoded = DecodedCount(r.text, limit);
        // Too few records only become the failure when the recorder has none yet, so an earlier
        // and more exact cause stays. With 60 expected and 58 decoded the outcome is Shortfall.
        if (r.failure.isEmpty() && r.decoded < limit) {
            r.outcome = fleetrun::Outcome::Shortfall;
            r.word = fleetrun::OutcomeWord(r.outcome);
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
        // The learned value is passed on only if there is one for this station; otherwise the
        // target's field is left untouched.
        if (const modbus::Turnaround* learned = r.turnaround.find(t.station); learned && !learned->empty())
            t.turnaround = learned->toText();
        const QString outcome = stop->load() ? records::EndWord(records::DownloadEnd::Stopped) : records::EndWord(r.download.end);
        // Without an archive this is a mere placeholder. Each later use of its state therefore
        // tests inv.archive first.
        const Archived a = inv.archive ? ArchiveDownload(t, r.download, r.plan, *r.count, r.pointer, r.started, outcome, r.drift)
                                       : Archived{};
        r.archive = a.json;
        // The archive's fault named where the recorder's failure is, or on a line of its own.
        bool notArchivedLine = false;
        if (!inv.archive) {
            // --no-archive: nothing is kept.
        } else if (a.ok()) {
            // Set only after successful archiving. The report shows a negative value as "-" in the
            // table and as null in JSON.
            r.added = a.added;
        } else if (r.failure.isEmpty()) {
            r.fail(fleetrun::Outcome::NotArchived, QStringLiteral("the download was not archived: %1").arg(a.fault));
        } else {
            // The recorder's own failure stays in the result. The archive's fault waits until it
            // is known where the text was kept, and then gets its own line.
            notArchivedLine = true;
        }
        if (!inv.outDir.isEmpty()) {
            // A complete download gets its file; one cut short keeps what was read beside it.
            const QString path = QDir(inv.outDir).filePath(m.entry.name + u'.' + FormatName(inv.format));
            // For a recorder "cellar" and a format named csv this is cellar.csv, or
            // cellar.csv.partial when a failure is set. An earlier complete file is thus not
            // replaced by an incomplete one.
            const QString target = r.failure.isEmpty() ? path : path + QStringLiteral(".partial");
            Written w;
            QString why;
            if (!WriteRecords(one, r.text, limit, target, &w, &why)) {
                // As with the archive, only a result without a failure takes this one over;
                // otherwise the fault is just printed.
                if (r.failure.isEmpty()) {
                    r.fail(fleetrun::Outcome::NotWritten, QStringLiteral("cannot write %1: %2").arg(target, why));
                } else {
                    Error(QStringLiteral("%1: cannot write %2: %3").arg(m.entry.name, target, why));
                }
            } else {
                // Set only once the file is written. The step that keeps unarchived records reads
                // an empty value as "no file holds them".
                r.out = target;
                // A .partial left by an earlier run is removed only now, when the complete file is
                // in place.
                if (r.failure.isEmpty() && QFileInfo(path + QStringLiteral(".partial")).isFile())
                    QFile::remove(path + QStringLiteral(".partial"));
            }
        }
        // Records the archive could not take and no file of --out-dir holds
        // go into a file of their own, in page.txt's line form.
        QString kept;
        if (inv.archive && !a.ok() && r.out.isEmpty() && !r.text.isEmpty()) {
            // If an output folder was given, its file could not be written, yet the text is still
            // tried there; without one it goes to a folder below the data directory.
            const QString folder = inv.outDir.isEmpty() ? QDir(inv.dataDir).filePath(processing::kDataDirName.toString()) : inv.outDir;
            const fleetrun::Kept k = fleetrun::KeepDataText(folder, m.entry.name, r.text, QDateTime::currentDateTime(), true);
            if (k.ok()) {
                r.kept = k.path;
                kept = QStringLiteral("; kept in %1").arg(k.path);
            } else {
                kept = QStringLiteral("; nor could it be kept in %1: %2").arg(k.path, k.fault);
            }
            // The key is set even when keeping failed, with null as its value: its presence makes
            // the report show the field.
            r.archive[QStringLiteral("kept")] = k.ok() ? QJsonValue(k.path) : QJsonValue();
            // Cuts the leading "; ", which is only needed where the text is joined to another
            // sentence.
            if (!k.ok()) r.archive[QStringLiteral("keptError")] = kept.mid(2);
        }
        // The place of the kept file is told exactly once: on the separate line, or as the end of
        // the recorder's own failure.
        if (notArchivedLine) {
            Error(QStringLiteral("%1: the download was not archived: %2%3").arg(m.entry.name, a.fault, kept));
        } else if (r.outcome == fleetrun::Outcome::NotArchived) {
            r.failure += kept;
        }
    }

    // What this run leaves for the next: the recorders that failed, and
    // those that came through (their failure forgotten). One stopped by
    // Ctrl-C is left as it was.
    if (download && inv.archive) {
        QList<archive::FleetFailure> failed;
        QStringList succeeded;
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        for (qsizetype i = 0; i < members.size(); ++i) {
            const Result& r = results[i];
            // An empty word means no job gave a result. Such a recorder proved nothing either way
            // and is entered in neither list.
            if (r.word.isEmpty() || r.word == u"interrupted") continue;
            // The recorder answered all it was asked; the archive or the file failed.
            const bool answered = r.failure.isEmpty() || r.word == u"not archived" || r.word == u"not written";
            if (answered) {
                // Normally only a recorder with a stored failure needs clearing. If the archive
                // could not tell which failed, each one that answered is listed, since an old
                // failure may still be stored.
                if (members[i].failedBefore || !failuresKnown) succeeded << members[i].entry.name;
            } else {
                failed << archive::FleetFailure{members[i].entry.name, now, r.word, r.failure, 1};
            }
        }
        QString why;
        // With both lists empty the archive is not touched at all.
        if ((!failed.isEmpty() || !succeeded.isEmpty()) && !KeepFleetRun(inv.archivePath, inv.archiveDefault, failed, succeeded, &why))
            Error(QStringLiteral("the archive cannot keep which recorders failed this run (%1): the next run goes by what it held before")
                      .arg(why));
    }

    // Each failure named, then the table; with --json a line a recorder.
    const Output out(inv.json);
    // The header fixes the columns: every row added below must have the same eight cells in the
    // same order.
    QList<QStringList> rows{{QStringLiteral("NAME"), QStringLiteral("PORT"), QStringLiteral("STATION"), QStringLiteral("OUTCOME"),
                             QStringLiteral("READ"), QStringLiteral("NEW"), QStringLiteral("TIME"), QStringLiteral("DRIFT")}};
    bool anyOpened = false;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const Result& r = results[i];
        anyOpened = anyOpened || r.reached;
        if (!r.failure.isEmpty()) {
            // Counts failures of every kind, those of the archive and of the output file too, so a
            // single one is enough for a non-zero exit code.
            ++failedCount;
            Error(QStringLiteral("%1 (%2, station %3): %4").arg(m.entry.name, m.entry.port()).arg(m.entry.station).arg(r.failure));
        }
        const QString word = r.word.isEmpty() ? QStringLiteral("not run") : r.word;
        if (inv.fleetAction == FleetAction::Check && m.failedBefore)
            Stderr(QStringLiteral("%1: failed the last fleet download (%2, %3 run%4 in a row): %5; the next one tries it once before its retries\n")
                       .arg(m.entry.name, m.failedBefore->failedUtc)
                       .arg(m.failedBefore->runs)
                       .arg(m.failedBefore->runs == 1 ? QString() : QStringLiteral("s"))
                       .arg(m.failedBefore->outcome));
        rows << QStringList{m.entry.name,
                            m.entry.port(),
                            QString::number(m.entry.station),
                            m.failedBefore ? word + QStringLiteral(" (failed last run)") : word,
                            download && r.downloaded ? QString::number(r.decoded) : QStringLiteral("-"),
                            r.added >= 0 ? QString::number(r.added) : QStringLiteral("-"),
                            QStringLiteral("%1 s").arg(r.seconds, 0, 'f', 1),
                            r.drift ? Signed(*r.drift) + QStringLiteral(" s") : QStringLiteral("-")};
        const bool info = inv.fleetAction == FleetAction::Info;
        // The position in this list is the index into channel1, so the order must follow the
        // parameters' order there. The JSON keys are taken from it too, so a new spelling changes
        // what scripts read.
        static const char* kKeys[device::kParamCount] = {"coefficient", "offset",     "voltageMin", "voltageMax",
                                                         "lowValue",    "highValue", "pointType"};
        // Relies on an info result without a failure and with a count having channel1 as well, as
        // it is used below without a test.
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
            // Unknown values are given as null, so a script finds these keys in each object
            // whatever the outcome. "ok" needs both no failure and a word, so a recorder that was
            // not run is not ok. Seconds are rounded to milliseconds: 12.34567 becomes 12.346.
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
            if (download || inv.fleetAction == FleetAction::Check) {
                // null where the archive was left out or could not tell.
                o[QStringLiteral("failedLastRun")] = failuresKnown ? QJsonValue(bool(m.failedBefore)) : QJsonValue();
                if (m.failedBefore)
                    o[QStringLiteral("lastFailure")] = QJsonObject{{QStringLiteral("at"), m.failedBefore->failedUtc},
                                                                   {QStringLiteral("outcome"), m.failedBefore->outcome},
                                                                   {QStringLiteral("error"), m.failedBefore->reason},
                                                                   {QStringLiteral("runs"), m.failedBefore->runs}};
            }
            if (download) o[QStringLiteral("singleAttempt")] = r.singleAttempt;
            if (inv.fleetAction == FleetAction::Clock) {
                o[QStringLiteral("clock")] = r.clock.isValid() ? QJsonValue(processing::IsoTime(r.clock)) : QJsonValue();
                // Without setNow the two keys are left out; with it they are there, and null says
                // that the value is not known.
                if (inv.setNow) {
                    o[QStringLiteral("written")] = r.written.isValid() ? QJsonValue(processing::IsoTime(r.written)) : QJsonValue();
                    o[QStringLiteral("differenceBefore")] = r.driftBefore ? QJsonValue(*r.driftBefore) : QJsonValue();
                }
            }
            if (info) {
                o[QStringLiteral("interval")] = r.interval ? QJsonValue(*r.interval) : QJsonValue();
                o[QStringLiteral("clock")] = r.clock.isValid() ? QJsonValue(processing::IsoTime(r.clock)) : QJsonValue();
                QJsonObject params;
                // The null below depends on channel1 itself, so a script never meets an empty
                // object in its place.
                if (r.channel1)
                    for (int k = 0; k < device::kParamCount; ++k) params[QLatin1String(kKeys[k])] = (*r.channel1)[size_t(k)];
                o[QStringLiteral("channel1")] = r.channel1 ? QJsonValue(params) : QJsonValue();
            }
            if (download) {
                // Null says that nothing was downloaded, while 0 says that a download brought no
                // records.
                o[QStringLiteral("records")] = r.downloaded ? QJsonValue(r.decoded) : QJsonValue();
                o[QStringLiteral("new")] = r.added >= 0 ? QJsonValue(r.added) : QJsonValue();
                o[QStringLiteral("pointType")] = r.pointType ? QJsonValue(*r.pointType) : QJsonValue();
                o[QStringLiteral("out")] = r.out.isEmpty() ? QJsonValue() : QJsonValue(r.out);
                // Where the archive could not take the download: the file that keeps it, or null.
                if (r.archive.contains(QStringLiteral("kept"))) o[QStringLiteral("kept")] = r.archive[QStringLiteral("kept")];
                if (!r.archive.isEmpty()) o[QStringLiteral("archive")] = r.archive;
                if (inv.onlyNew && r.downloaded)
                    o[QStringLiteral("readMode")] = archive::ReadModeName(ReadModeOf(r.plan));
            }
            out.put(o, {});
        }
    }
    Table(rows);
    // A signal outranks the other results and follows the shell's convention: SIGINT, number 2,
    // gives 130. Next comes the case that no recorder was reached, and only then the count of
    // failures.
    if (signal) return 128 + signal;
    if (!anyOpened) return kExitPort;
    return failedCount > 0 ? kExitRecorder : kExitOk;
}

}  // namespace cli
