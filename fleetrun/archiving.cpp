/*
 * Carries downloads and run outcomes into the archive and reads back what later runs build on: the
 * memory mark, the learned reply timeouts and the last failures. Functions taking a path open the
 * archive for that one call, while those taking an open Archive let a caller such as FleetRunner
 * reuse its own. Writing returns an Archived that holds the same outcome as JSON, as text lines
 * and as a fault. The mark stored with one download is what LastMemory returns for planning the
 * next.
 */
#include "archiving.h"

#include "recorddecoding.h"
#include "recordlayout.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace fleetrun {

// Opens the archive at t.path and hands over to the overload below. When it cannot be opened, the
// fault is returned in both the JSON and the fault field, so callers handle it like a failed
// write.
Archived ArchiveDownload(const ArchiveTarget& t, const ops::DownloadResult& result, const ops::NewRecordsPlan& plan,
                         int count, qint64 pointer, const QDateTime& started, const QString& outcome,
                         std::optional<qint64> clockDriftS) {
    if (t.makeFolder) QDir().mkpath(QFileInfo(t.path).absolutePath());
    archive::Archive file;
    QString why;
    if (!file.open(t.path, &why)) {
        Archived a;
        a.json = QJsonObject{{QStringLiteral("file"), t.path}, {QStringLiteral("recorder"), t.recorder}, {QStringLiteral("error"), why}};
        a.fault = why;
        return a;
    }
    return ArchiveDownload(file, t, result, plan, count, pointer, started, outcome, clockDriftS);
}

Archived ArchiveDownload(archive::Archive& file, const ArchiveTarget& t, const ops::DownloadResult& result,
                         const ops::NewRecordsPlan& plan, int count, qint64 pointer, const QDateTime& started,
                         const QString& outcome, std::optional<qint64> clockDriftS) {
    Archived a;
    // A caller with an already open archive may leave t.path empty, as FleetRunner does; the JSON
    // then names the path of the open file.
    a.json = QJsonObject{{QStringLiteral("file"), t.path.isEmpty() ? file.path() : t.path}, {QStringLiteral("recorder"), t.recorder}};
    // Returns the result as it stands, without setting added; FleetRunner goes by that to keep the
    // data in a file of its own.
    auto fault = [&](const QString& why) {
        a.json[QStringLiteral("error")] = why;
        a.fault = why;
        return a;
    };
    QString why;
    archive::RecorderInfo info;
    info.name = t.recorder;
    info.station = t.station;
    info.channels = t.profile.channelCount;
    info.pointTypes = archive::RecorderInfo::PointTypesOf(t.profile);
    info.port = t.portLabel;
    info.baud = t.baud;
    archive::DownloadFacts facts;
    facts.result = result;
    facts.count = count;
    facts.pointer = pointer;
    facts.started = started;
    // The end is the moment of archiving, in UTC, not the arrival of the last block.
    facts.ended = QDateTime::currentDateTimeUtc();
    facts.clockDriftS = clockDriftS;
    facts.programVersion = QStringLiteral(KM4706_VERSION);
    facts.outcome = outcome;
    // The plan decides the mode only when new records were asked for; otherwise the download is
    // recorded as whole.
    facts.mode = t.onlyNew ? ReadModeOf(plan) : archive::ReadMode::Whole;
    facts.readFrom = plan.from;
    // The blocks read for the plan's fingerprint go in front of the downloaded ones, so the mark
    // is made from both. It is stored with this download and comes back through LastMemory.
    facts.mark = ops::MarkOf(pointer, plan.fingerprint + result.blocks, records::Layout{info.channels});
    // An empty result means the write failed. Nothing after this line runs then, so learned
    // timeouts are not stored for a download the archive did not take.
    const auto r = file.write(info, facts, &why);
    if (!r) return fault(why);
    // The learned timeouts are not records: a fault keeping them is named,
    // and the download stays archived.
    if (t.turnaround && !file.setTurnaround(t.recorder, *t.turnaround, &why)) {
        a.json[QStringLiteral("turnaroundError")] = why;
        a.lines << QStringLiteral("the learned reply timeouts were not kept in the archive: %1").arg(why);
    }
    QJsonArray conflicts;
    a.lines << QStringLiteral("archived %1 records: %2 new, %3 conflicts").arg(r->archived).arg(r->added).arg(r->conflicts);
    // Each conflict is given twice, as numbers in the JSON and as formatted values in the text
    // lines. The archived value comes first and the downloaded one second in both.
    for (const archive::Conflict& c : r->conflictList) {
        conflicts.append(QJsonObject{{QStringLiteral("channel"), c.channel},
                                     {QStringLiteral("time"), c.localTime},
                                     {QStringLiteral("archived"), c.archivedValue},
                                     {QStringLiteral("downloaded"), c.newValue}});
        a.lines << QStringLiteral("conflict: channel %1 at %2: archived %3, downloaded %4")
                       .arg(c.channel)
                       .arg(c.localTime, processing::ValueText(float(c.archivedValue)), processing::ValueText(float(c.newValue)));
    }
    a.json[QStringLiteral("archived")] = r->archived;
    a.json[QStringLiteral("added")] = r->added;
    a.json[QStringLiteral("conflicts")] = r->conflicts;
    a.json[QStringLiteral("repeated")] = r->repeated;
    a.json[QStringLiteral("ambiguous")] = r->ambiguous;
    a.json[QStringLiteral("nonexistent")] = r->nonexistent;
    a.json[QStringLiteral("conflictList")] = conflicts;
    a.json[QStringLiteral("note")] = r->note();
    // Set only on the path where the write succeeded. Zero is a good result, meaning that the
    // archive already had what was read.
    a.added = r->added;
    return a;
}

// Nothing is returned both when no timeouts are known and on a fault; only why tells them apart,
// so a caller that needs the difference should pass it in empty.
std::optional<modbus::Turnaround> LearnedTurnaround(const QString& archivePath, const QString& recorder, QString* why) {
    // A file not made yet knows nothing; a server's database is asked.
    if (!archive::IsServerUrl(archivePath) && !QFileInfo::exists(archivePath)) return std::nullopt;
    archive::Archive file;
    archive::Archive::Options o;
    o.create = false;
    std::optional<QString> text;
    // The archive is asked only if it opened. A fault that left why empty gets a general word, so
    // that it cannot pass for "nothing known".
    if (!file.open(archivePath, o, why) || !file.turnaround(recorder, &text, why)) {
        if (why && why->isEmpty()) *why = QStringLiteral("unreadable");
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    return modbus::Turnaround::fromText(*text);  // one this program cannot read is learned anew
}

std::optional<ops::MemoryMark> LastMemory(const QString& archivePath, const QString& recorder, QString* why) {
    // A file not made yet knows nothing; a server's database is asked (and
    // its archive made when it holds none yet).
    const bool server = archive::IsServerUrl(archivePath);
    // Only a file can be checked for beforehand. Returning here keeps a mere question from
    // creating an archive file, while a server address goes on to be opened.
    if (!server && !QFileInfo::exists(archivePath)) return std::nullopt;
    archive::Archive file;
    archive::Archive::Options o;
    o.create = server;
    if (!file.open(archivePath, o, why)) {
        if (why && why->isEmpty()) *why = QStringLiteral("unreadable");
        return std::nullopt;
    }
    return LastMemory(file, recorder, why);
}

// Returns nothing without a word when the recorder has no mark yet, and nothing with why filled in
// when reading failed.
std::optional<ops::MemoryMark> LastMemory(const archive::Archive& file, const QString& recorder, QString* why) {
    std::optional<archive::LastMemory> last;
    if (!file.lastMemory(recorder, &last, why)) {
        if (why && why->isEmpty()) *why = QStringLiteral("unreadable");
        return std::nullopt;
    }
    if (!last) return std::nullopt;
    return last->mark;
}

// Unlike the lookups above, an archive file that does not exist gives an empty map, meaning no
// failures, and only a fault gives nothing. The map is keyed by recorder, so if a name came twice
// the later entry would stay.
std::optional<std::map<QString, archive::FleetFailure>> FleetFailures(const QString& archivePath, QString* why) {
    std::map<QString, archive::FleetFailure> out;
    if (!archive::IsServerUrl(archivePath) && !QFileInfo::exists(archivePath)) return out;
    archive::Archive file;
    archive::Archive::Options o;
    o.create = false;
    QList<archive::FleetFailure> failures;
    if (!file.open(archivePath, o, why) || !file.fleetFailures(&failures, why)) {
        if (why && why->isEmpty()) *why = QStringLiteral("unreadable");
        return std::nullopt;
    }
    for (const archive::FleetFailure& f : failures) out[f.recorder] = f;
    return out;
}

// Failed and succeeded recorders go to the archive in one call. A folder is made only for a file
// path, as a server address has none; if it cannot be made, the open that follows reports the
// fault. False means that opening or writing failed, with the reason in why.
bool KeepFleetRun(const QString& archivePath, bool makeFolder, const QList<archive::FleetFailure>& failed,
                  const QStringList& succeeded, QString* why) {
    if (makeFolder && !archive::IsServerUrl(archivePath)) QDir().mkpath(QFileInfo(archivePath).absolutePath());
    archive::Archive file;
    return file.open(archivePath, why) && file.keepFleetRun(failed, succeeded, why);
}

}  // namespace fleetrun
