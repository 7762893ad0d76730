/*
 * Runs the chosen recorders by polling: port threads do the serial work, and a timer on the
 * runner's own thread collects what they finished. A run goes from start, which takes the window's
 * operation and begins opening the ports, through repeated ticks, which queue work on opened ports
 * and pass each finished result to the archive, to end once each member is reported. The lists
 * describing members share one index, the member's place in the run. Worker jobs touch only copies
 * and the shared stop flag and progress cells, so archive access and signals stay on the runner's
 * side.
 */
#include "fleetrunner.h"

#include "archiving.h"
#include "downloadnote.h"
#include "fleetlist.h"
#include "keptdata.h"
#include "portthread.h"
#include "recorddecoding.h"

#include <QFileInfo>

namespace fleetpage {
namespace {

// One device whatever name it is opened by (a link in /dev/serial/by-id).
QString SameDevice(const QString& path) {
    // canonicalFilePath is empty for a path that does not resolve to an existing file; the name as
    // given is then compared instead, so that two unresolved names do not both become empty and
    // match.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The records the data text holds within `limit`, as km4706 counts them.
int DecodedCount(const QString& text, double limit, int channels) {
    // Counts by position: pieces are numbered from 1 and counting ends at the first one beyond the
    // limit. A skipped piece uses up its number without being counted, so 120 pieces with 2
    // skipped give 118.
    const QStringList pieces = processing::SplitRecords(text);
    const processing::DecodeRules rules = processing::ProcessRules(channels);
    int decoded = 0;
    for (int n = 1; n <= int(pieces.size()); ++n) {
        if (processing::BeyondLimit(n, limit)) break;
        if (!processing::DecodeRecord(pieces[n - 1], rules).skipped) ++decoded;
    }
    return decoded;
}

}  // namespace

FleetRunner::FleetRunner(FleetHost& host, FleetArchive& archive, QObject* parent)
    : QObject(parent), host_(host), archive_(archive) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &FleetRunner::tick);
}

FleetRunner::~FleetRunner() {
    // The flag is set before the port threads are destroyed, so that work in progress can end
    // early instead of running to completion first.
    if (stop_) stop_->store(true);
    ports_.clear();
}

// The checks that can refuse come before any state of the run is changed or the window's port is
// closed, so a false return leaves nothing to undo. The first tick runs before this returns, so
// progressed is emitted during the call and the caller's slots must be ready for it.
bool FleetRunner::start(const QList<fleetrun::Member>& members, QString* why) {
    if (running_) {
        *why = QStringLiteral("正在读取");
        return false;
    }
    if (members.isEmpty()) {
        *why = QStringLiteral("没有要读取的记录仪");
        return false;
    }
    operation_ = host_.beginOperation();
    if (!operation_) {
        *why = QStringLiteral("另一项操作正在进行，未开始读取");
        return false;
    }
    running_ = true;
    profile_ = host_.profile();
    settings_ = {};
    settings_.action = fleetrun::Action::Download;
    settings_.exchange.policy = ops::Policy::Verified;
    settings_.exchange.timeout = std::chrono::milliseconds(profile_.link.timeoutMs);
    settings_.exchange.retries = profile_.link.retries;
    settings_.onlyNew = host_.onlyNewRecords();
    settings_.channels = profile_.channelCount;
    // Each recorder's reply times are learned as km4706 learns them, from
    // what the archive kept of it; the timeout of the settings is the ceiling.
    settings_.learn = true;
    members_ = members;
    {
        QString fault;
        archive::Archive* file = archive_.archive(&fault);
        // What the archive knows is optional here: without an archive, or after a fault reading
        // it, the members go on without a known mark or learned times, and the run still starts.
        for (fleetrun::Member& m : members_) {
            if (!file) break;
            if (settings_.onlyNew) m.known = fleetrun::LastMemory(*file, m.entry.name, &fault);
            std::optional<QString> learned;
            QString why;
            if (file->turnaround(m.entry.name, &learned, &why) && learned) m.learned = modbus::Turnaround::fromText(*learned);
        }
    }
    // A fresh flag for each run, shared with the jobs by pointer: a job keeps its flag and
    // progress cell alive by itself, and a stop from an earlier run cannot reach this one.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    progress_.clear();
    for (qsizetype i = 0; i < members_.size(); ++i) progress_.push_back(std::make_shared<fleetrun::Advance>());
    // These futures are default-made and not valid until a job is queued, which is how tick tells
    // a member still waiting for its port from one at work.
    futures_ = QList<QFuture<fleetrun::Result>>(members_.size());
    reported_ = QList<bool>(members_.size(), false);
    failed_ = 0;
    notes_.clear();

    // The window's own port, when a recorder is on it: closed for the run.
    windowDevice_.clear();
    // Has to come before the ports are opened below, as the run opens the same device itself. Both
    // names are resolved first, so a link and its target count as one device.
    if (const QString own = host_.openPortDevice(); !own.isEmpty())
        for (const fleetrun::Member& m : members_)
            if (SameDevice(m.device) == SameDevice(own)) {
                windowDevice_ = own;
                host_.closePort();
                break;
            }
    // One thread a port, every port opened before any recorder is asked.
    std::map<QString, qint32> baudOf;
    // The first member on a device sets its baud rate. That is enough because LoadFleetList
    // refuses a file that gives one device two rates.
    for (const fleetrun::Member& m : members_)
        if (!baudOf.count(m.device)) baudOf[m.device] = m.entry.baud;
    for (const auto& [device, baud] : baudOf) {
        ports_[device] = std::make_unique<ops::PortThread>();
        opening_[device] = ports_[device]->open(device, baud);
    }
    timer_.start();
    tick();
    return true;
}

void FleetRunner::stop() {
    if (stop_) stop_->store(true);
}

// An index outside the run reads as 0 blocks here, as -1 in blocksToRead and as not done in done,
// so callers need no check of their own.
int FleetRunner::blocksRead(int i) const { return i >= 0 && size_t(i) < progress_.size() ? progress_[size_t(i)]->done.load() : 0; }
int FleetRunner::blocksToRead(int i) const {
    return i >= 0 && size_t(i) < progress_.size() ? progress_[size_t(i)]->blocks.load() : -1;
}
bool FleetRunner::done(int i) const { return i >= 0 && i < reported_.size() && reported_[i]; }

void FleetRunner::tick() {
    if (!running_) return;
    // Ports that have opened get their recorders, in the file's order.
    for (auto it = opening_.begin(); it != opening_.end();) {
        if (!it->second.isFinished()) {
            ++it;
            continue;
        }
        // Device and fault are copied out because erasing the entry destroys the key and the
        // future they come from.
        const QString device = it->first;
        const QString fault = it->second.result();
        it = opening_.erase(it);
        for (qsizetype i = 0; i < members_.size(); ++i) {
            const fleetrun::Member& m = members_[i];
            if (m.device != device) continue;
            // One failed port ends each of its members at once with the same fault. No job is
            // queued for them, so their futures stay invalid and the loop below passes them by.
            if (!fault.isEmpty()) {
                fleetrun::Result r;
                r.fail(fleetrun::Outcome::NotOpened, QStringLiteral("cannot open %1: %2").arg(m.portLabel, fault));
                progress_[size_t(i)]->finished = true;
                finish(int(i), r, fault);
                continue;
            }
            const fleetrun::Settings s = settings_;
            const auto stop = stop_;
            const auto cell = progress_[size_t(i)];
            // The job runs on the port's thread and captures copies, never the runner, so later
            // changes to members_ or settings_ do not reach it.
            futures_[i] = ports_[device]->run([m, s, stop, cell](modbus::ModbusLink& link) {
                return fleetrun::Work(link, m, s, stop, cell);
            });
        }
    }
    for (qsizetype i = 0; i < members_.size(); ++i) {
        if (reported_[i] || !futures_[i].isValid() || !futures_[i].isFinished()) continue;
        // A future can finish without holding a result, and result() must not be called on it
        // then; a default Result stands in, so the member is still reported.
        fleetrun::Result r = futures_[i].resultCount() > 0 ? futures_[i].result() : fleetrun::Result{};
        finish(int(i), r);
    }
    emit progressed();
    // Ending waits for both: no port still opening and no member unreported. It comes after
    // progressed, so listeners get a last turn before runFinished.
    if (opening_.empty() && !reported_.contains(false)) end();
}

// Called once for each member, since reported_ is set first and tick skips reported ones. Only a
// download with a known count is archived; other results are just counted and announced.
void FleetRunner::finish(int i, fleetrun::Result r, const QString& openFault) {
    reported_[i] = true;
    const fleetrun::Member& m = members_[i];
    if (r.downloaded && r.count) {
        // As km4706 fleet download keeps it: the records below the pointer
        // and within the count, into the archive under the recorder's name.
        settings::RecorderProfile one = profile_;
        // The point type the recorder itself gave replaces the first one of the settings, in a
        // copy, so the next recorder starts from the unchanged profile.
        if (r.pointType && !one.pointTypes.isEmpty()) one.pointTypes[0] = *r.pointType;
        const bool continued = r.plan.continued();
        // A continued download is measured against the new records only: a count of 500 with 380
        // skipped expects 120, and decoding 118 is a shortfall. With 500 skipped nothing is
        // expected and the text is dropped. A whole download is measured against the full count.
        const int expected = std::max<int>(0, *r.count - int(r.plan.skipped));
        if (continued && expected == 0) r.text.clear();
        const int limit = continued ? expected : *r.count;
        r.decoded = DecodedCount(r.text, limit, one.channelCount);
        if (r.failure.isEmpty() && r.decoded < limit)
            r.fail(fleetrun::Outcome::Shortfall, QStringLiteral("%1 of the %2 records the recorder holds were read").arg(r.decoded).arg(limit));
        QString why;
        archive::Archive* file = archive_.archive(&why);
        if (file) {
            fleetrun::ArchiveTarget t;
            t.recorder = m.entry.name;
            t.station = uint8_t(m.entry.station);
            t.portLabel = m.portLabel;
            t.baud = m.entry.baud;
            t.profile = one;
            t.onlyNew = settings_.onlyNew;
            if (const modbus::Turnaround* learned = r.turnaround.find(t.station); learned && !learned->empty())
                t.turnaround = learned->toText();
            const QString outcome = stop_->load() ? records::EndWord(records::DownloadEnd::Stopped) : records::EndWord(r.download.end);
            const fleetrun::Archived a = fleetrun::ArchiveDownload(*file, t, r.download, r.plan, *r.count, r.pointer, r.started,
                                                                   outcome, r.drift);
            r.archive = a.json;
            if (a.ok()) r.added = a.added;
            else why = a.fault;
        }
        // A negative added means the archive did not take the download. An earlier failure keeps
        // its outcome and wording; only a result that was good until now becomes NotArchived.
        if (r.added < 0) {
            // What the archive could not take goes into a file of its own in
            // the exports' folder, and the outcome line names both.
            const bool notArchived = r.failure.isEmpty();
            if (notArchived) r.fail(fleetrun::Outcome::NotArchived, QStringLiteral("not archived: %1").arg(why));
            QString note = QStringLiteral("%1 未归档：%2").arg(m.entry.name, why);
            if (!r.text.isEmpty()) {
                const fleetrun::Kept k = fleetrun::KeepDataText(host_.keptDataFolder(), m.entry.name, r.text, QDateTime::currentDateTime(), false);
                if (k.ok()) {
                    r.kept = k.path;
                    note += QStringLiteral("；已存入 %1").arg(k.path);
                    if (notArchived) r.failure += QStringLiteral("; kept in %1").arg(k.path);
                } else {
                    note += QStringLiteral("；也无法存入 %1：%2").arg(k.path, k.fault);
                    if (notArchived) r.failure += QStringLiteral("; nor could it be kept in %1: %2").arg(k.path, k.fault);
                }
            }
            notes_ << note;
        }
    }
    if (!r.failure.isEmpty() || r.outcome == fleetrun::Outcome::NotRun) ++failed_;
    emit recorderFinished(i, r, OutcomeText(r, openFault));
}

void FleetRunner::end() {
    timer_.stop();
    // The threads end and their ports close before the window's opens again.
    ports_.clear();
    // Read before the summary is made: a stopped run is not ok even when no member failed. With 5
    // members and 2 failed, the summary counts 3 as read.
    const bool stopped = stop_ && stop_->load();
    QString summary = stopped ? QStringLiteral("已停止：%1 台中 %2 台读取成功").arg(members_.size()).arg(members_.size() - failed_)
                              : QStringLiteral("%1 台中 %2 台读取成功").arg(members_.size()).arg(members_.size() - failed_);
    bool ok = failed_ == 0 && !stopped;
    for (const QString& note : notes_) summary += u'；' + note;
    ok = ok && notes_.isEmpty();
    if (!windowDevice_.isEmpty()) {
        QString why;
        if (host_.reopenPort(&why)) {
            summary += QStringLiteral("；窗口的串口 %1 读取期间关闭，已重新打开").arg(windowDevice_);
        } else {
            summary += QStringLiteral("；窗口的串口 %1 读取期间关闭，无法重新打开：%2").arg(windowDevice_, why);
            ok = false;
        }
        windowDevice_.clear();
    }
    // The run is over and the operation released before anyone is told, so a slot of runFinished
    // may start the next run. The operation is still held while the window's port reopens above.
    running_ = false;
    operation_ = modbus::Operation();
    host_.reportOutcome(summary, ok);
    emit runFinished(summary, ok);
}

}  // namespace fleetpage
