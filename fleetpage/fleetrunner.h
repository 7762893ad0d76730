#pragma once
// The device list's run: the chosen recorders of the fleet file read, each
// port on a thread of its own (ops::PortThread), those of one port one
// after another, as km4706 fleet download reads them; each result goes into
// the archive under its name as it comes in. The run holds the window's one
// operation throughout; a recorder on the window's own open port is read
// with that port closed for the run and opened again after it. No widgets:
// the dialog shows what this reports.
#include "fleetarchive.h"
#include "fleethost.h"
#include "fleetwork.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace ops {
class PortThread;
}

namespace fleetpage {

class FleetRunner : public QObject {
    Q_OBJECT
public:
    FleetRunner(FleetHost& host, FleetArchive& archive, QObject* parent = nullptr);
    // Stops a run still going and closes its ports (as the window closes:
    // the window's port is not opened again).
    ~FleetRunner() override;

    // Starts reading `members`. False, with why, when nothing was started:
    // another operation runs, or there is nothing to read.
    bool start(const QList<fleetrun::Member>& members, QString* why);
    // Every recorder stops at its next step; what each read is archived.
    void stop();
    bool running() const { return running_; }

    // How far member `i` of the run has come: its blocks read and to read
    // (-1 before its download began), and whether it is done.
    int blocksRead(int i) const;
    int blocksToRead(int i) const;
    bool done(int i) const;

signals:
    // Member `i` of the run ended: its result (archived), in words.
    void recorderFinished(int i, const fleetrun::Result& result, const QString& text);
    // Every member ended, the ports are closed and the window's port is open again.
    void runFinished(const QString& summary, bool ok);
    // A turn of the run's timer: the blocks read may have moved on.
    void progressed();

private:
    void tick();
    void finish(int i, fleetrun::Result r, const QString& openFault = {});
    void end();

    FleetHost& host_;
    FleetArchive& archive_;
    QTimer timer_;
    bool running_ = false;
    modbus::Operation operation_;
    fleetrun::Settings settings_;
    settings::RecorderProfile profile_;
    QList<fleetrun::Member> members_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::vector<std::shared_ptr<fleetrun::Advance>> progress_;
    std::map<QString, std::unique_ptr<ops::PortThread>> ports_;
    std::map<QString, QFuture<QString>> opening_;
    QList<QFuture<fleetrun::Result>> futures_;
    QList<bool> reported_;
    int failed_ = 0;
    QStringList notes_;     // each archive fault, and the file that keeps that download
    QString windowDevice_;  // the window's port, closed for the run; empty when it was not
};

}  // namespace fleetpage
