#pragma once
// Where the program keeps its files. Two layouts, chosen once at start-up:
//
// - portable: the program's directory is writable (an unpacked folder, the
//   build tree). comm.set, ModSet.set, ports.set, link.set, page.txt,
//   data.txt, excel.bz and data/ all live beside the program, as they always
//   have.
// - installed: the program's directory is not writable (/usr/bin). The
//   settings files live in the per-user configuration folder
//   ($XDG_CONFIG_HOME/km4706-soil, ~/.config/km4706-soil), the downloads,
//   the busy marker and data/ in the per-user data folder
//   ($XDG_DATA_HOME/km4706-soil, ~/.local/share/km4706-soil). A read-only
//   program folder that holds comm.set or ModSet.set of its own (set up by
//   whoever installed it) still gives them: each is read from there until
//   the operator saves it, which writes the per-user copy used from then on.
//
// A program in the bin/ folder of an install (cmake --install, the .deb)
// always takes the installed layout, even where it could write beside
// itself (root, sudo): an install leaves a marker file in its share/ folder
// for this, so the build tree and a program folder outside an install stay
// portable.
//
// Both layouts use the same file formats. The window, the simulated recorder
// and the command-line program all ask here, so that they find each other's
// ports.set and settings whatever their own program names are.
#include <QString>

namespace settings {

// The folder name under the per-user folders: the window's application
// name, so these are its QStandardPaths AppConfigLocation and
// AppDataLocation.
inline QString FileLocationsAppName() { return QStringLiteral("km4706-soil"); }

struct FileLocations {
    enum class Layout { Portable, Installed };
    Layout layout = Layout::Portable;
    QString programDir;   // the folder of the program
    QString settingsDir;  // comm.set, ModSet.set, ports.set, link.set
    QString dataDir;      // page.txt, data.txt, excel.bz, data/

    bool installed() const { return layout == Layout::Installed; }
};

// Everything beside the program.
FileLocations PortableLocations(const QString& programDir);
// The per-user folders of the installed layout (not created here).
FileLocations InstalledLocations(const QString& programDir);

// True when a file can be created in `dir` right now. Tried for real (and
// removed again), so read-only mounts and access lists count as well as the
// permission bits.
bool IsWritableDir(const QString& dir);

// The marker file an install puts beside the programs' folder, relative to
// that folder (../share/km4706-soil/installed).
QString InstalledMarkerFromProgramDir();
// True when `programDir` is the programs' folder of an install: the marker
// lies beside it.
bool IsInstalledProgramDir(const QString& programDir);

// The layout for a program in `programDir`: installed when it is the
// folder of an install or not writable, portable otherwise. Nothing is
// written into the folder of an install, not even the write probe.
FileLocations ChooseFileLocations(const QString& programDir);

// The folder whose comm.set or ModSet.set (`name`) is read: in the
// installed layout the per-user copy where there is one, else the program
// folder's own where it holds one, else the per-user folder (where
// PrepareFileLocations puts the defaults). Saving always writes the
// per-user copy, so the choice moves there with the first save. The
// portable layout reads everything beside the program.
QString SettingsFileDir(const FileLocations& files, const QString& name);

// Makes the installed layout usable: creates both folders and writes the
// default comm.set (4,9600) and ModSet.set (3,2,1) where neither the
// per-user folder nor the program's folder has one.
// A file that is there is never touched, even when it is malformed: reading
// it reports it as usual. The portable layout is left as it is. False, with
// the reason for the operator in `error`, when a folder or a default file
// cannot be made.
bool PrepareFileLocations(const FileLocations& files, QString* error = nullptr);

// For the operator: which folders hold the settings and the downloads, and
// which comm.set and ModSet.set are in use.
QString DescribeFileLocations(const FileLocations& files);

}  // namespace settings
