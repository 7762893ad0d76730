/*
 * Passes the requests of an archivepage::ArchiveSource on to the session it was given; only the
 * default path is altered, to the platform's own separators.
 */
#include "dataarchive.h"

#include "archivesession.h"

#include <QDir>

namespace app {

archive::Archive* SessionArchiveSource::archive(QString* error) { return session_.reader(error); }
QString SessionArchiveSource::location() const { return session_.location(); }
QString SessionArchiveSource::defaultLocation() const { return QDir::toNativeSeparators(session_.defaultPath()); }
bool SessionArchiveSource::setLocation(const QString& location, QString* error) { return session_.setLocation(location, error); }

}  // namespace app
