#include "windowarchive.h"

#include "archive.h"

#include <QDir>
#include <QFileInfo>

namespace app {

WindowArchive::WindowArchive(const settings::FileLocations& files) : files_(files) {}
WindowArchive::~WindowArchive() = default;

archive::Archive* WindowArchive::archive(QString* why) {
    if (archive_ && archive_->isOpen()) return archive_.get();
    const QString path = archive::DefaultArchivePath(files_);
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<archive::Archive>();
    if (!file->open(path, why)) return nullptr;
    archive_ = std::move(file);
    return archive_.get();
}

}  // namespace app
