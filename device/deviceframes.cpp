#include "deviceframes.h"

#include <QGroupBox>

namespace device {

QWidget* BuildIntervalFrame() { return new QGroupBox(QStringLiteral("记录时间间隔")); }
QWidget* BuildClockFrame() { return new QGroupBox(QStringLiteral("设备时钟")); }
QWidget* BuildCalibrationFrame() { return new QGroupBox(QStringLiteral("温度校准")); }

DeviceController::DeviceController(const settings::Context& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}

}  // namespace device
