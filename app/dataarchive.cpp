#include "dataarchive.h"

#include <QFileInfo>

namespace app {

DataFolderArchive::DataFolderArchive(std::function<settings::FileLocations()> files) : files_(std::move(files)) {}

archive::Archive* DataFolderArchive::archive(QString* error) {
    const QString path = archive::DefaultArchivePath(files_());
    if (open_ && open_->isOpen() && open_->path() == path && QFileInfo::exists(path)) return open_.get();
    open_.reset();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        if (error) error->clear();
        return nullptr;  // nothing archived yet
    }
    auto file = std::make_unique<archive::Archive>();
    archive::Archive::Options options;
    options.create = false;  // reading never makes a file
    // The page reads on the window's thread: a file that another program
    // holds locked is reported after a short wait, not after the writers' one.
    options.busyTimeout = std::chrono::milliseconds(2000);
    QString why;
    if (!file->open(path, options, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    open_ = std::move(file);
    return open_.get();
}

}  // namespace app
