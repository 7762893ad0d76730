#pragma once
// A download into the record archive, under the recorder's name: what
// km4706 download, km4706 fleet download and the window's device list do
// once the records are read. The archive is written on the calling thread:
// opened and closed there by path, or one the caller holds open.
#include "archive.h"
#include "download.h"
#include "newrecords.h"
#include "recorderprofile.h"
#include "turnaround.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace fleetrun {

// Whose download it is, and where it goes.
struct ArchiveTarget {
    QString path;             // the archive file
    bool makeFolder = false;  // the data folder's archive: its folder is made when missing
    QString recorder;         // the name in the archive
    uint8_t station = 1;
    QString portLabel;
    qint32 baud = 9600;
    settings::RecorderProfile profile;  // the channels and their point types
    bool onlyNew = false;     // --new: the plan says how the memory was read
    // What the link learned of the recorder's reply times, kept with it
    // once the download is archived (nothing: left as it is).
    std::optional<QString> turnaround;
};

// What went into the archive.
struct Archived {
    QJsonObject json;         // "file", "recorder", then the counts, or "error"
    QStringList lines;        // its note and its conflicts, for standard error
    QString fault;            // why the archive could not take it; empty when it did
    int added = 0;            // records new to the archive
    bool ok() const { return fault.isEmpty(); }
};

Archived ArchiveDownload(const ArchiveTarget& target, const ops::DownloadResult& result, const ops::NewRecordsPlan& plan,
                         int count, qint64 pointer, const QDateTime& started, const QString& outcome,
                         std::optional<qint64> clockDriftS = std::nullopt);
// The same into an archive the caller holds open (named by target.path, or by its own path).
Archived ArchiveDownload(archive::Archive& file, const ArchiveTarget& target, const ops::DownloadResult& result,
                         const ops::NewRecordsPlan& plan, int count, qint64 pointer, const QDateTime& started,
                         const QString& outcome, std::optional<qint64> clockDriftS = std::nullopt);

// What the archive knows of the recorder's memory: the mark of its last
// download that left one. Nothing when the archive holds none; nothing and
// `why` when it cannot be read.
std::optional<ops::MemoryMark> LastMemory(const QString& archivePath, const QString& recorder, QString* why);
std::optional<ops::MemoryMark> LastMemory(const archive::Archive& file, const QString& recorder, QString* why);

// The recorders whose last fleet run failed, by name: none when there is no
// archive yet; nothing and `why` when the archive cannot tell.
std::optional<std::map<QString, archive::FleetFailure>> FleetFailures(const QString& archivePath, QString* why);

// What a fleet run leaves for the next one: the failed recorders kept, the
// succeeded ones taken out. False and `why` on a fault.
bool KeepFleetRun(const QString& archivePath, bool makeFolder, const QList<archive::FleetFailure>& failed,
                  const QStringList& succeeded, QString* why);

// What the archive keeps of the recorder's reply times: the learned
// timeouts the link starts from. Nothing when the archive holds none (or
// none this program can read, or there is no archive yet); nothing and
// `why` when the archive cannot be read.
std::optional<modbus::Turnaround> LearnedTurnaround(const QString& archivePath, const QString& recorder, QString* why);

// How --new read the memory, in the archive's terms.
using archive::ReadModeOf;

}  // namespace fleetrun
