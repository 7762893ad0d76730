#pragma once
// What the device list needs of the window, as a typed interface: the
// window's one operation, its own port, its outcome line, and where the
// files are. No widgets.
#include "link.h"
#include "recorderprofile.h"

#include <QString>

namespace fleetpage {

class FleetHost {
public:
    virtual ~FleetHost() = default;

    // The window's one operation for the whole run: the pages' buttons are
    // refused while it is held, as during any other exchange. Empty when
    // another operation runs (the refusal has been noted).
    virtual modbus::Operation beginOperation() = 0;
    // The device of the window's port while it is open; empty when closed.
    virtual QString openPortDevice() const = 0;
    // Closes the window's port, and opens it again; false with the reason.
    virtual void closePort() = 0;
    virtual bool reopenPort(QString* why) = 0;
    // A line on the window's outcome line, under "设备列表".
    virtual void reportOutcome(const QString& text, bool ok) = 0;

    // fleet.set, where the settings files are.
    virtual QString fleetFilePath() const = 0;
    // Where ports.set is read (the COM numbers of the fleet file).
    virtual QString portsDir() const = 0;
    // Only the records stored since each recorder's last download, when
    // the records page asks for that; else everything.
    virtual bool onlyNewRecords() const = 0;
    // The channels and the link's response timeout and retries.
    virtual settings::RecorderProfile profile() const = 0;
    // The folder of the window's exports (data/ in the data folder): a
    // download the archive could not take is kept there in a file of its own.
    virtual QString keptDataFolder() const = 0;
};

}  // namespace fleetpage
