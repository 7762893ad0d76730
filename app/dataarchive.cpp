#include "dataarchive.h"

#include "archivesession.h"

namespace app {

archive::Archive* SessionArchiveSource::archive(QString* error) { return session_.reader(error); }

}  // namespace app
