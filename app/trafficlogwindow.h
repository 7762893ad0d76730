#pragma once
// The window "通讯记录": every frame of the link, newest at the bottom, with a
// filter by outcome and "保存…" as text or CSV. The log itself lives in the
// main window and records whether this window is open or not.
#include "messenger.h"
#include "trafficlog.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QTableView;

namespace app {

class TrafficLogWindow : public QWidget {
    Q_OBJECT
public:
    enum class Format { Text, Csv };
    TrafficLogWindow(modbus::TrafficLog* log, modbus::Messenger& messenger, QWidget* parent = nullptr);

    // Writes the rows shown (as filtered) to `path`; false and `error` when
    // the file cannot be written.
    bool saveTo(const QString& path, Format format, QString* error = nullptr) const;
    // Asks where to save ("保存…"); tests put their own chooser in its place.
    // It returns the path (empty: cancelled) and the format picked.
    std::function<QString(Format* format)> chooseFile;

    modbus::TrafficLogFilter* filter() const { return filter_; }

protected:
    // Opens at the newest frame.
    void showEvent(QShowEvent* e) override;

private:
    void onSave();

    modbus::TrafficLog* log_;
    modbus::Messenger& messenger_;
    modbus::TrafficLogFilter* filter_;
    QTableView* view_;
    QComboBox* show_;
    // The view stands at the newest frame and follows the new ones; scrolled
    // up, it stays where the operator put it.
    bool atBottom_ = true;
};

}  // namespace app
