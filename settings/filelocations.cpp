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

bool IsWritableDir(const QString& dir) {
    if (!QFileInfo(dir).isDir()) return false;
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".km4706-write-probe-XXXXXX")));
    return probe.open();  // removed again when `probe` goes
}

FileLocations ChooseFileLocations(const QString& programDir) {
    return IsWritableDir(programDir) ? PortableLocations(programDir) : InstalledLocations(programDir);
}

bool PrepareFileLocations(const FileLocations& files, QString* error) {
    if (!files.installed()) return true;
    if (!MakeDir(files.settingsDir, error) || !MakeDir(files.dataDir, error)) return false;
    const QDir dir(files.settingsDir);
    QString why;
    if (!QFileInfo::exists(dir.filePath(CommFileName())) && !WriteCommSet(files.settingsDir, CommSettings{}, &why)) {
        if (error) *error = QStringLiteral("无法写入默认的 %1：%2").arg(QDir::toNativeSeparators(dir.filePath(CommFileName())), why);
        return false;
    }
    const ModSettings mod;
    if (!QFileInfo::exists(dir.filePath(ModSetFileName())) &&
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
    return QStringLiteral("文件位置（安装方式，程序文件夹 %1 不可写）：\n"
                          "设置文件 comm.set、ModSet.set、ports.set、link.set：%2\n"
                          "下载文件 page.txt、data.txt，excel.bz 和导出的 data 文件夹：%3")
        .arg(QDir::toNativeSeparators(files.programDir), settingsDir, dataDir);
}

}  // namespace settings
