#pragma once
// The record archive of the device list: archive.sqlite in the data folder,
// where km4706 keeps it, opened on first use and kept open.
#include "fleetarchive.h"
#include "filelocations.h"

#include <memory>

namespace app {

class WindowArchive : public fleetpage::FleetArchive {
public:
    // `files` is the window's own, as it stands when the archive is first opened.
    explicit WindowArchive(const settings::FileLocations& files);
    ~WindowArchive() override;
    archive::Archive* archive(QString* why) override;

private:
    const settings::FileLocations& files_;
    std::unique_ptr<archive::Archive> archive_;
};

}  // namespace app
