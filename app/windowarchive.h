#pragma once
// The record archive of the device list: the one the window's downloads go
// into (archive.sqlite in the data folder, where km4706 keeps it, or the
// file or server of "档案位置"), opened on first use and kept open while
// the location stays the same.
#include "fleetarchive.h"

#include <QString>
#include <functional>
#include <memory>

namespace app {

class WindowArchive : public fleetpage::FleetArchive {
public:
    // `location` gives the archive in use, a file's path or a server's URL,
    // as it stands at each use.
    explicit WindowArchive(std::function<QString()> location);
    ~WindowArchive() override;
    archive::Archive* archive(QString* why) override;

private:
    std::function<QString()> location_;
    QString opened_;
    std::unique_ptr<archive::Archive> archive_;
};

}  // namespace app
