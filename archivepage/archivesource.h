#pragma once
// Where the page "归档" gets the record archive from. The page never knows
// a file's path: the window gives it a source, and the source opens the
// archive (or keeps it open) as it sees fit.
#include <QString>

namespace archive {
class Archive;
}

namespace archivepage {

class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    // The archive to read, owned by the source and valid until the next
    // call. Nothing when there is none: `error` is left empty when no
    // archive has been made yet (nothing was archived so far), and holds the
    // reason, naming the file, when there is one that cannot be used.
    virtual archive::Archive* archive(QString* error) = 0;
};

}  // namespace archivepage
