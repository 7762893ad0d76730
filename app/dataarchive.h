#pragma once
// The page "归档" reads the window's own record archive: the session that
// the downloads write into (records::ArchiveSession), opened only to be
// read from (never made: a missing file is no archive yet). Its
// "档案位置" is the session's.
#include "archivesource.h"

namespace records {
class ArchiveSession;
}

namespace app {

class SessionArchiveSource : public archivepage::ArchiveSource {
public:
    explicit SessionArchiveSource(records::ArchiveSession& session) : session_(session) {}
    archive::Archive* archive(QString* error) override;
    QString location() const override;
    QString defaultLocation() const override;
    bool setLocation(const QString& location, QString* error) override;

private:
    records::ArchiveSession& session_;
};

}  // namespace app
