#pragma once
// The window's side of "设备列表": its one operation, its port, its outcome
// line and its files, for the dialog (fleetpage/). Owns the dialog and the
// archive it is given.
#include "context.h"
#include "fleethost.h"
#include "serialio.h"

#include <QObject>
#include <functional>
#include <memory>

namespace fleetpage {
class FleetArchive;
class FleetDialog;
}

namespace app {

class WindowFleetHost : public QObject, public fleetpage::FleetHost {
    Q_OBJECT
public:
    // `onlyNew`: whether the records page asks for the new records only;
    // none reads everything.
    // `ctx` is the window's own, read as each run starts.
    WindowFleetHost(const settings::Context& ctx, modbus::SerialIO& port, std::unique_ptr<fleetpage::FleetArchive> archive,
                    std::function<bool()> onlyNew = {}, QObject* parent = nullptr);
    ~WindowFleetHost() override;

    // The dialog (made on first use) shown, its list read afresh.
    fleetpage::FleetDialog* showDialog();
    fleetpage::FleetDialog* dialog() const { return dialog_; }
    // The archive the device list writes into.
    fleetpage::FleetArchive& archive() const { return *archive_; }

    modbus::Operation beginOperation() override;
    QString openPortDevice() const override;
    void closePort() override;
    bool reopenPort(QString* why) override;
    void reportOutcome(const QString& text, bool ok) override;
    QString fleetFilePath() const override;
    QString portsDir() const override;
    bool onlyNewRecords() const override;
    settings::RecorderProfile profile() const override;
    QString keptDataFolder() const override;

private:
    const settings::Context& ctx_;  // the window's, as it stands when asked
    modbus::SerialIO& port_;
    std::unique_ptr<fleetpage::FleetArchive> archive_;
    std::function<bool()> onlyNew_;
    fleetpage::FleetDialog* dialog_ = nullptr;
};

}  // namespace app
