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

    // "档案位置": where the archive is, as the operator writes it (empty: the
    // default), and the default, as the box shows it when empty. A source
    // without a choice of location keeps the default.
    virtual QString location() const { return QString(); }
    virtual QString defaultLocation() const { return QString(); }
    // Takes `location` (checked, kept) and reads from it from now on; false
    // with the reason when it cannot be used (the archive in use stays).
    virtual bool setLocation(const QString& location, QString* error) {
        (void)location;
        if (error) *error = QStringLiteral("档案位置不能更改");
        return false;
    }
};

}  // namespace archivepage
