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
// A missing file means the defaults (archiving on, everything read, no
// recorder chosen). Nothing here touches a widget.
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
    friend bool operator==(const ArchiveSettings&, const ArchiveSettings&) = default;
};

// The file's text.
QString FormatArchiveSettings(const ArchiveSettings& s);
// The settings of the file's text, or why not (naming the line).
std::optional<ArchiveSettings> ParseArchiveSettings(const QString& text, QString* why = nullptr);
// Whether `s` can be kept: every name 1-64 characters, no control
// character, none twice, at most kMaxRecorderNames. Nothing when it can,
// else why.
std::optional<QString> ArchiveSettingsProblem(const ArchiveSettings& s);

// The settings in `dir`, or the defaults when the file is missing or cannot
// be used (`note`, when given, then says why, for the status bar).
ArchiveSettings ReadArchiveSet(const QString& dir, QString* note = nullptr);
// Creates or replaces the file through the checked write. False (and
// `error`) when the settings cannot be kept or the file cannot be written.
bool WriteArchiveSet(const QString& dir, const ArchiveSettings& s, QString* error = nullptr);

}  // namespace archive
