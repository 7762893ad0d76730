#pragma once
// "设备列表": the recorders of fleet.set (name, port, station, baud rate)
// with their last download from the archive; "读取所选" and "全部读取" read
// the chosen ones or all of them, a progress bar a recorder and its outcome
// in the list; "停止" stops them all and keeps what each read.
//
// Object names: tblFleet (the list; its progress bars barFleet(row)),
// lblFleetStatus (the file's fault, or how the run went), cmdFleetReadSelected,
// cmdFleetReadAll, cmdFleetStop, cmdFleetReload, cmdFleetClose.
#include "fleetarchive.h"
#include "fleethost.h"
#include "fleetlist.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace fleetpage {

class FleetRunner;

class FleetDialog : public QDialog {
    Q_OBJECT
public:
    FleetDialog(FleetHost& host, FleetArchive& archive, QWidget* parent = nullptr);
    ~FleetDialog() override;

    // Reads fleet.set and the archive afresh (not while a run goes on).
    void reload();
    bool running() const;
    const FleetList& list() const { return list_; }
    // Closing during a run stops it; the list closes once it has ended.
    void reject() override;

    // Column of the list.
    enum Column { ColName, ColPort, ColStation, ColBaud, ColLast, ColProgress, ColResult, Columns };

private:
    void readRows(const QList<int>& rows);
    void showProgress();
    void setButtons();
    void setStatus(const QString& text, bool ok);

    FleetHost& host_;
    FleetArchive& archive_;
    FleetList list_;
    FleetRunner* runner_ = nullptr;
    QList<int> runRows_;  // the list's row of each member of the run
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* readSelected_ = nullptr;
    QPushButton* readAll_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* reload_ = nullptr;
    QList<QProgressBar*> bars_;
};

}  // namespace fleetpage
