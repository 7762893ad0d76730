#include "windowarchive.h"

#include "archive.h"

#include <QDir>
#include <QFileInfo>

namespace app {

WindowArchive::WindowArchive(std::function<QString()> location) : location_(std::move(location)) {}
WindowArchive::~WindowArchive() = default;

archive::Archive* WindowArchive::archive(QString* why) {
    const QString path = location_();
    if (archive_ && archive_->isOpen() && opened_ == path) return archive_.get();
    archive_.reset();
    // A file's folder is made as the data files' is; a server has none.
    if (!archive::IsServerUrl(path)) QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<archive::Archive>();
    if (!file->open(path, why)) return nullptr;
    archive_ = std::move(file);
    opened_ = path;
    return archive_.get();
}

}  // namespace app
