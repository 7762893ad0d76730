#pragma once
// archive.set: how the window keeps its downloads in the record archive, a
// settings file of its own beside link.set (UTF-8, one "key=value" a line,
// CR LF):
//   archive=1            archive every download (1) or not (0)
//   newonly=0            "只读新记录": read only the records stored since the
//                        recorder's last download (1) or everything (0)
//   recorder=北坡 3 号    the recorder chosen in "记录仪"; empty: none, the
//                        name is made from the port and the station
//   name=北坡 3 号        each name the list "记录仪" offers, in its order
//   location=/srv/soil/archive.sqlite
//                        "档案位置": the archive's file (a full path) or a
//                        PostgreSQL server's URL (postgresql://…, never with
//                        a password); empty or absent: archive.sqlite in the
//                        data folder
// A missing file means the defaults (archiving on, everything read, no
// recorder chosen, the archive in the data folder). Nothing here touches a
// widget.
#include <QString>
#include <QStringList>
#include <optional>

namespace archive {

inline QString ArchiveSetFileName() { return QStringLiteral("archive.set"); }

inline constexpr int kMaxRecorderNames = 500;

struct ArchiveSettings {
    bool archive = true;
    bool newOnly = false;
    QString recorder;      // the name chosen; empty: none
    QStringList names;     // the names offered, each once
    QString location;      // the archive's file or server URL; empty: the data folder's
    friend bool operator==(const ArchiveSettings&, const ArchiveSettings&) = default;
};

// Whether `location` can name the archive: empty (the default), a full
// path that is not a folder's, or a server URL this program can use (no
// password in it). Nothing when it can, else why; the reason never repeats
// a URL (it may hold a password).
std::optional<QString> ArchiveLocationProblem(const QString& location);
// The archive that `location` names: `defaultPath` when it is empty.
inline QString ArchiveLocationPath(const QString& location, const QString& defaultPath) {
    return location.isEmpty() ? defaultPath : location;
}

// The file's text.
QString FormatArchiveSettings(const ArchiveSettings& s);
// The settings of the file's text, or why not (naming the line). A
// location that cannot be used leaves the rest of the file in use: the
// location is then the default, and `locationNote` says why, naming the line.
std::optional<ArchiveSettings> ParseArchiveSettings(const QString& text, QString* why = nullptr,
                                                    QString* locationNote = nullptr);
// Whether `s` can be kept: every name 1-64 characters, no control
// character, none twice, at most kMaxRecorderNames, a location that
// ArchiveLocationProblem passes. Nothing when it can, else why.
std::optional<QString> ArchiveSettingsProblem(const ArchiveSettings& s);

// The settings in `dir`, or the defaults when the file is missing or cannot
// be used (`note`, when given, then says why, for the status bar). A
// location that cannot be used is left out (`locationNote` says why, for the
// outcome line); the rest of the file is used.
ArchiveSettings ReadArchiveSet(const QString& dir, QString* note = nullptr, QString* locationNote = nullptr);
// Creates or replaces the file through the checked write. False (and
// `error`) when the settings cannot be kept or the file cannot be written.
bool WriteArchiveSet(const QString& dir, const ArchiveSettings& s, QString* error = nullptr);

}  // namespace archive
