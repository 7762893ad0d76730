#pragma once
// The main window: four pages, the serial settings, the command display,
// and the start-up sequence.
#include "adapters.h"
#include "context.h"
#include "filelocations.h"
#include "link.h"

#include <QElapsedTimer>
#include <QTimer>
#include "messenger.h"
#include "serialio.h"
#include "trafficlog.h"

#include <QDateTime>
#include <QMainWindow>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;

namespace device {
class SettingsPage;
}
namespace realtime {
class RealtimePage;
}
namespace archivepage {
class ArchiveSource;
class ArchivePage;
}
namespace records {
class ArchiveSession;
}

namespace app {

class ArchiveControls;
class TrafficLogWindow;
class WindowFleetHost;

struct Deps {
    QString programDir;                  // the program's folder
    // Where comm.set, ModSet.set, ports.set, page.txt ... live. Left empty:
    // all in programDir (the portable layout).
    settings::FileLocations files;
    modbus::SerialIO* port = nullptr;    // the serial port (the window does not own it)
    modbus::Messenger* messenger = nullptr;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The serial adapters present, asked each time the list opens.
    std::function<QList<modbus::SerialAdapter>()> adapters = modbus::ListSerialAdapters;
};

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(const Deps& deps, QWidget* parent = nullptr);
    ~frmMain() override;

    // The start-up sequence. False when comm.set or ModSet.set cannot be
    // read: the message has been shown and the program ends.
    bool Load();

    const settings::Context& context() const { return ctx_; }
    modbus::ModbusLink& link() { return link_; }
    settings::WindowState& state() { return state_; }
    // The recorder's profile: station, channels, point types, link settings.
    const settings::RecorderProfile& profile() const { return state_.profile; }

    // The port selection of the list: close, switch to entry `index`, reopen.
    void selectPort(int index);

    // Every frame of the link, whether "通讯记录" is open or not.
    modbus::TrafficLog& trafficLog() { return *log_; }
    // The record archive of the window's downloads, and its settings.
    records::ArchiveSession& archiveSession() { return *archive_; }
    ArchiveControls& archiveControls() { return *archiveControls_; }
    // The window "通讯记录" (made on first use) shown and raised.
    TrafficLogWindow* showTrafficLog();

    // Assigns the adapter of entry `index` of the adapter list to the
    // selected COM number in ports.set, then selects that COM number again
    // so that the port opens on it. comm.set is not touched.
    void chooseAdapter(int index);

    // Fits the window onto its screen: centred, no larger than the screen,
    // title bar on the screen; the pages scroll inside.
    void placeOnScreen();
    // Shows the window as the program starts it: fitted onto its screen, and
    // fitted again once the window manager has put its frame around it.
    void showOnScreen();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QWidget* buildSerialFrame();
    QWidget* buildCommandFrame();
    // The point types of the profile on the pages that show them.
    void applyPointTypes();
    void onSave();
    void showOutcome(const modbus::Outcome& o);
    void saveLearned();
    void showStep(const QString& operation, int step, int steps);
    bool openPort();
    void updatePortTip();
    void updateFilesTip();  // the serial frame's tooltip: the files in use
    void refreshAdapters();
    void setBoxText(const QString& name, const QString& text);
    int selectedIndex(const QComboBox* c) const;

    Deps deps_;
    settings::WindowState state_;
    // What the verified exchange learned of each station's reply times
    // (learned.set), kept after every operation that taught it something.
    modbus::TurnaroundBook learned_;
    bool learnedFaultShown_ = false;  // a learned.set that cannot be written is named once
    // learned.set is written at most every kLearnedSaveMs (实时采集 reports
    // an outcome every tick); what is left is written later, and on closing.
    static constexpr int kLearnedSaveMs = 30000;
    QElapsedTimer learnedSaved_;
    QTimer* learnedLater_ = nullptr;
    void writeLearned();
    modbus::ModbusLink link_;
    settings::Context ctx_;
    int portOnPort_ = 4;  // the number the port was last given
    QComboBox* combo1_ = nullptr;
    QComboBox* combo2_ = nullptr;
    modbus::TrafficLog* log_ = nullptr;
    TrafficLogWindow* logWindow_ = nullptr;
    QLabel* outcome_ = nullptr;
    QComboBox* adapterList_ = nullptr;
    QWidget* serialFrame_ = nullptr;  // "串口设置"
    device::SettingsPage* settingsPage_ = nullptr;  // "仪器设置"
    realtime::RealtimePage* realtimePage_ = nullptr;
    std::unique_ptr<archivepage::ArchiveSource> archiveSource_;  // for "归档"
    archivepage::ArchivePage* archivePage_ = nullptr;
    QList<modbus::SerialAdapter> adapters_;  // as the list last showed them
    WindowFleetHost* fleet_ = nullptr;  // "设备列表"
    records::ArchiveSession* archive_ = nullptr;
    ArchiveControls* archiveControls_ = nullptr;
};

}  // namespace app
