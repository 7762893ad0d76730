#pragma once
// The window's record archive for the page "归档", until the window keeps
// an archive object of its own: archive.sqlite in the data folder, found
// as km4706 finds it (archive::DefaultArchivePath), opened only to be read
// from (never made: a missing file is no archive yet).
#include "archive.h"
#include "archivesource.h"
#include "filelocations.h"

#include <functional>
#include <memory>

namespace app {

class DataFolderArchive : public archivepage::ArchiveSource {
public:
    // `files`: the window's file locations, asked at every call (they are
    // chosen at start-up).
    explicit DataFolderArchive(std::function<settings::FileLocations()> files);
    archive::Archive* archive(QString* error) override;

private:
    std::function<settings::FileLocations()> files_;
    std::unique_ptr<archive::Archive> open_;
};

}  // namespace app
