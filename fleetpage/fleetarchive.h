#pragma once
// Where the device list finds the record archive: the window gives it one.
// No widgets.
#include <QString>

namespace archive {
class Archive;
}

namespace fleetpage {

class FleetArchive {
public:
    virtual ~FleetArchive() = default;
    // The archive, open, on the calling (the window's) thread; nullptr with
    // the reason, naming the file, when it cannot be opened. The archive
    // stays the giver's: the device list never closes or deletes it.
    virtual archive::Archive* archive(QString* why) = 0;
};

}  // namespace fleetpage
