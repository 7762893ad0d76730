#pragma once
// The device frames of the page "仪器设置": recording interval, clock and
// the calibration frame "温度校准".
#include "context.h"

#include <QObject>

class QWidget;

namespace device {

QWidget* BuildIntervalFrame();
QWidget* BuildClockFrame();
QWidget* BuildCalibrationFrame();

// Wires the buttons of the three frames.
class DeviceController : public QObject {
    Q_OBJECT
public:
    DeviceController(const settings::Context& ctx, QObject* parent);

private:
    settings::Context ctx_;
};

}  // namespace device
