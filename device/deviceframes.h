#pragma once
// The device frames of the page "仪器设置": recording interval, clock and
// the calibration frame "温度校准".
//
// The frames only lay out their controls; DeviceController finds them by
// object name in the window and runs their buttons. Indexed controls carry
// their index in the name ("txtTime(3)", "txtVoltageA(0)").
#include "context.h"

#include <QObject>
#include <optional>

class QWidget;
class QLineEdit;

namespace device {

QWidget* BuildIntervalFrame();
QWidget* BuildClockFrame();
QWidget* BuildCalibrationFrame();

// Wires the buttons of the three frames.
class DeviceController : public QObject {
    Q_OBJECT
public:
    DeviceController(const settings::Context& ctx, QObject* parent);

    // Recording interval.
    void onReadInterval();
    void onSetInterval();
    // Clock.
    void onTimeRead();
    void onCurrent();
    void onTimeWrite();
    // Channel parameters and calibration of channel n (the frame uses 0).
    void onReadParams(int n);
    void onWriteParams(int n);
    void onReadVoltage(int n, const QString& box);
    void onCalculate();
    void onReset(int n);

private:
    QLineEdit* paramBox(int k, int n) const;
    // The caption the operator sees over register +k's box.
    QString paramTitle(int k) const;
    // The number in a box, or a message naming it (by `title`) and nothing.
    std::optional<double> numberIn(QLineEdit* box, const QString& title) const;
    void refuse(const QString& text) const;

    settings::Context ctx_;
};

}  // namespace device
