#pragma once
// The command line: subcommands, options, and every check on them. All of
// it runs before the port is opened, so a bad argument never sends a frame.
#include "fleetfile.h"
#include "recorderprofile.h"
#include "session.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

enum class Command { Ports, Info, Clock, Interval, Download, Live, Decode, Archive, Fleet };
// What "fleet" does with each recorder of the fleet file.
enum class FleetAction { Check, Info, Clock, Download };
// What "archive" lists, or Import: files brought into it.
enum class ArchiveList { Recorders, Downloads, Gaps, Conflicts, Import, Export };
enum class Format { Csv, Xlsx, Txt, Json };

struct Invocation {
    Command command = Command::Info;
    bool json = false;
    bool verbose = false;
    QString programDir;  // where ports.set and link.set are read
    QString commDir;     // where comm.set is read
    QString modSetDir;   // where ModSet.set is read
    LinkSettings link;   // filled for the commands that talk to the recorder
    // The recorder: its default station and point types (ModSet.set, or its
    // defaults), link.set, the channels of a record.
    settings::RecorderProfile profile = settings::ProfileOf({});

    // clock
    bool setNow = false;
    std::optional<QDateTime> setTime;
    // interval
    std::optional<int> newInterval;
    // download, decode
    QString input;       // decode: the file
    QString out;         // empty: standard output
    Format format = Format::Csv;
    QString raw;         // download: page.txt lines appended here
    QDateTime from, to;  // invalid: open
    // download, archive: the record archive
    bool archive = true;     // download: archived (--no-archive: not)
    bool onlyNew = false;    // download --new: only the records after the archive's last download
    QString archivePath;     // archive.sqlite in the data folder, or --archive
    bool archiveDefault = true;  // the path is the data folder's (made when missing)
    QString dataDir;         // the data folder (page.txt, data/): the window's, or --dir
    QString recorder;        // download: the recorder's name (default: port and station); archive: only this one
    ArchiveList archiveList = ArchiveList::Recorders;
    int gapIntervalS = 0;    // archive gaps --interval; 0: the most common spacing
    bool unique = false; // decode: each record once, where first seen
    QStringList inputs;      // archive import: the files
    // live
    int liveIntervalMs = 1000;
    int liveCount = 0;   // 0: until Ctrl-C
    // fleet
    FleetAction fleetAction = FleetAction::Check;
    QString fleetFile;                       // fleet.set where the settings are, or --fleet
    QList<settings::FleetEntry> fleet;       // its recorders, in the file's order
    QString outDir;                          // fleet download --out-dir: <name>.<format> there
};

struct Parsed {
    std::optional<Invocation> invocation;
    int exitCode = 0;    // when there is no invocation
    QString text;        // help or version (standard output), or the error
};

Parsed ParseCommandLine(const QStringList& arguments);

QString FormatName(Format f);
bool Wanted(const Invocation& inv, const QDateTime& t);  // inside --from/--to

}  // namespace cli
