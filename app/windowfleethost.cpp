/*
 * Answers the requests of the device list from the window's context, its serial port and the
 * archive handed over at construction. showDialog makes the dialog once, gives it this object as
 * its host and reuses it afterwards. The context and the port are held by reference, so they must
 * outlive this object, and the context's current values are read at each call.
 */
#include "windowfleethost.h"

#include "fleetdialog.h"
#include "fleetfile.h"
#include "filelocations.h"
#include "exportfile.h"

#include <QDir>

namespace app {

WindowFleetHost::WindowFleetHost(const settings::Context& ctx, modbus::SerialIO& port,
                                 std::unique_ptr<fleetpage::FleetArchive> archive, std::function<bool()> onlyNew,
                                 QObject* parent)
    : QObject(parent), ctx_(ctx), port_(port), archive_(std::move(archive)), onlyNew_(std::move(onlyNew)) {}

// The dialog goes first: a run it holds gives back the window's operation.
WindowFleetHost::~WindowFleetHost() { delete dialog_; }

fleetpage::FleetDialog* WindowFleetHost::showDialog() {
    // A dialog made just now is not reloaded here; one kept from earlier is told to read its list
    // again.
    if (!dialog_) dialog_ = new fleetpage::FleetDialog(*this, *archive_, ctx_.window);
    else dialog_->reload();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return dialog_;
}

modbus::Operation WindowFleetHost::beginOperation() { return ctx_.link->begin(); }

QString WindowFleetHost::openPortDevice() const { return port_.isOpen() ? port_.portName() : QString(); }

void WindowFleetHost::closePort() { port_.close(); }

bool WindowFleetHost::reopenPort(QString* why) {
    if (!port_.open(why)) return false;
    // Set once the port is open; a failed open returns before it.
    port_.setReceiveThreshold(1);
    return true;
}

void WindowFleetHost::reportOutcome(const QString& text, bool ok) { ctx_.link->reportWork(QStringLiteral("设备列表"), text, ok); }

QString WindowFleetHost::fleetFilePath() const {
    return QDir(settings::SettingsFileDir(ctx_.files, settings::FleetFileName())).filePath(settings::FleetFileName());
}

QString WindowFleetHost::portsDir() const { return ctx_.settingsDir(); }

bool WindowFleetHost::onlyNewRecords() const { return onlyNew_ && onlyNew_(); }

settings::RecorderProfile WindowFleetHost::profile() const { return ctx_.state ? ctx_.state->profile : settings::RecorderProfile{}; }

QString WindowFleetHost::keptDataFolder() const { return QDir(ctx_.dataDir()).absoluteFilePath(processing::kDataDirName.toString()); }

}  // namespace app
