/*
 * Decides which folders hold the settings and the downloads, and makes them ready.
 * ChooseFileLocations picks between the program's own folder and the per-user folders;
 * PrepareFileLocations then creates the per-user ones and fills in default files, and belongs
 * before the first write there. In the installed layout a settings file may still be read from the
 * program folder, and SettingsFileDir makes that choice per file. Preparing and describing both
 * ask it, so they agree on the file in use.
 */
#include "filelocations.h"

#include "settingsfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace settings {
namespace {

// QStandardPaths' AppConfigLocation / AppDataLocation for an application
// named km4706-soil with no organisation, whatever this program is called.
QString PerUserDir(QStandardPaths::StandardLocation generic) {
    return QDir(QStandardPaths::writableLocation(generic)).filePath(FileLocationsAppName());
}

bool MakeDir(const QString& dir, QString* error) {
    // mkpath also succeeds when the folder is already there, so later starts pass through here
    // unchanged.
    if (QDir().mkpath(dir) && QFileInfo(dir).isDir()) return true;
    if (error) *error = QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(dir));
    return false;
}

}  // namespace

FileLocations PortableLocations(const QString& programDir) {
    return {FileLocations::Layout::Portable, programDir, programDir, programDir};
}

FileLocations InstalledLocations(const QString& programDir) {
    return {FileLocations::Layout::Installed, programDir, PerUserDir(QStandardPaths::GenericConfigLocation),
            PerUserDir(QStandardPaths::GenericDataLocation)};
}

// Tries to create a real file, because permission flags alone can mislead, for instance with
// access control lists or a read-only mount. The X's are replaced by a unique ending, so two
// programs probing at once do not collide.
bool IsWritableDir(const QString& dir) {
    if (!QFileInfo(dir).isDir()) return false;
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".km4706-write-probe-XXXXXX")));
    return probe.open();  // removed again when `probe` goes
}

// The macro has to be defined as a string literal by the build. A relative path is resolved
// against the program folder.
QString InstalledMarkerFromProgramDir() { return QStringLiteral(KM4706_INSTALLED_MARKER); }

bool IsInstalledProgramDir(const QString& programDir) {
    // The empty check matters: QDir takes an empty path as the current directory, and the marker
    // would be looked for there.
    return !programDir.isEmpty() && QFileInfo(QDir(programDir).filePath(InstalledMarkerFromProgramDir())).isFile();
}

FileLocations ChooseFileLocations(const QString& programDir) {
    // The marker is tested before writability, so an installed program run by an account that can
    // write to its folder still uses the per-user folders.
    if (IsInstalledProgramDir(programDir)) return InstalledLocations(programDir);
    return IsWritableDir(programDir) ? PortableLocations(programDir) : InstalledLocations(programDir);
}

QString SettingsFileDir(const FileLocations& files, const QString& name) {
    if (!files.installed()) return files.settingsDir;
    // A FIFO or directory of that name counts as there: reading it reports
    // it, as beside the program.
    const auto there = [&name](const QString& dir) { return QFileInfo(QDir(dir).filePath(name)).exists(); };
    // The per-user copy wins, then the program folder's. With ModSet.set only beside the program,
    // that one is read until a save creates the per-user copy; with neither, the per-user folder
    // is returned, and that is where a default belongs.
    if (there(files.settingsDir) || files.programDir.isEmpty() || !there(files.programDir)) return files.settingsDir;
    return files.programDir;
}

bool PrepareFileLocations(const FileLocations& files, QString* error) {
    if (!files.installed()) return true;
    if (!MakeDir(files.settingsDir, error) || !MakeDir(files.dataDir, error)) return false;
    const QDir dir(files.settingsDir);
    // Written only where the per-user folder is the one read.
    auto missing = [&](const QString& name) {
        // Without the first test, a default written to the per-user folder would hide the program
        // folder's file from then on, since the per-user copy wins.
        return SettingsFileDir(files, name) == files.settingsDir && !QFileInfo::exists(dir.filePath(name));
    };
    QString why;
    // The write runs only when the file is missing, so existing settings are never overwritten. If
    // comm.set succeeds and ModSet.set then fails, comm.set stays and the next start skips it.
    if (missing(CommFileName()) && !WriteCommSet(files.settingsDir, CommSettings{}, &why)) {
        if (error) *error = QStringLiteral("无法写入默认的 %1：%2").arg(QDir::toNativeSeparators(dir.filePath(CommFileName())), why);
        return false;
    }
    const ModSettings mod;
    if (missing(ModSetFileName()) &&
        !WriteModSet(files.settingsDir, int(mod.sensor1Type), mod.sensor2Type, mod.defaultAddress, &why)) {
        if (error) *error = QStringLiteral("无法写入默认的 %1：%2").arg(QDir::toNativeSeparators(dir.filePath(ModSetFileName())), why);
        return false;
    }
    return true;
}

QString DescribeFileLocations(const FileLocations& files) {
    const QString settingsDir = QDir::toNativeSeparators(files.settingsDir);
    const QString dataDir = QDir::toNativeSeparators(files.dataDir);
    if (!files.installed())
        return QStringLiteral("文件位置（便携方式，程序所在文件夹）：%1\n"
                              "comm.set、ModSet.set、ports.set、link.set、page.txt、data.txt、excel.bz 和导出的 data 文件夹都在这里")
            .arg(settingsDir);
    // Each of the two files the window reads at start-up, where it is read
    // now, and where a save puts it when that is elsewhere.
    auto inUse = [&files](const QString& name, const QString& save) {
        const QString dir = SettingsFileDir(files, name);
        const QString path = QDir::toNativeSeparators(QDir(dir).filePath(name));
        if (dir == files.settingsDir) return QStringLiteral("%1：%2").arg(name, path);
        return QStringLiteral("%1：%2（程序文件夹中的；“%3”时写入 %4，此后使用它）")
            .arg(name, path, save, QDir::toNativeSeparators(QDir(files.settingsDir).filePath(name)));
    };
    // The marker is looked up again, so the reason reflects the disk at this moment. Without it,
    // ChooseFileLocations can only have come to this layout through an unwritable folder.
    const QString why = IsInstalledProgramDir(files.programDir) ? QStringLiteral("属于安装") : QStringLiteral("不可写");
    // All six values go into one arg call, which replaces them together: a folder name that
    // contains %2 is not substituted again. The reason is the last argument, %6, though it appears
    // in the first line.
    return QStringLiteral("文件位置（安装方式，程序文件夹 %1 %6）：\n"
                          "使用中的 %2\n"
                          "使用中的 %3\n"
                          "设置文件 ports.set、link.set：%4\n"
                          "下载文件 page.txt、data.txt，excel.bz 和导出的 data 文件夹：%5")
        .arg(QDir::toNativeSeparators(files.programDir), inUse(CommFileName(), QStringLiteral("保存")),
             inUse(ModSetFileName(), QStringLiteral("保存设置")), settingsDir, dataDir, why);
}

}  // namespace settings
