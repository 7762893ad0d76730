#pragma once
// The device frames of the page "仪器设置": recording interval, clock and
// the calibration frame "温度校准".
//
// The frames only lay out their controls; the page SettingsPage
// (settingspage.h) is made of them and gives their controls to
// DeviceController, which runs their buttons. Indexed controls carry their
// index in the name ("txtTime(3)", "txtVoltageA(0)").
#include "clock.h"
#include "clockcodec.h"
#include "context.h"
#include "outcome.h"

#include <QObject>
#include <array>
#include <functional>
#include <optional>

class QWidget;
class QLineEdit;

namespace device {

class SettingsPage;

QWidget* BuildIntervalFrame();
QWidget* BuildClockFrame();
QWidget* BuildCalibrationFrame();

// Wires the buttons of the three frames of `page`.
class DeviceController : public QObject {
    Q_OBJECT
public:
    DeviceController(const settings::Context& ctx, SettingsPage& page, QObject* parent);

    // Recording interval.
    void onReadInterval();
    void onSetInterval();
    // Clock.
    void onTimeRead();
    void onCurrent();
    void onTimeWrite();
    // Fills the boxes from the PC's clock, writes them as "写时钟" does, timed
    // so that the written second begins as the recorder takes it, then reads
    // the clock back and reports the difference left.
    void onTimeSync();
    // Channel parameters and calibration of channel n (the frame uses 0).
    void onReadParams(int n);
    void onWriteParams(int n);
    // Into the box of register +k (the voltage minimum or maximum).
    void onReadVoltage(int n, int k);
    void onCalculate();
    void onReset(int n);

private:
    QLineEdit* paramBox(int k, int n) const;
    // The caption the operator sees over register +k's box.
    QString paramTitle(int k) const;
    // The number in a box, or a message naming it (by `title`) and nothing.
    std::optional<double> numberIn(QLineEdit* box, const QString& title) const;
    void refuse(const QString& text) const;

    // Empties the command and reply boxes; with the port closed reports it
    // and gives nothing (no message), otherwise the station or its message.
    std::optional<uint8_t> stationToRead(const QString& operation);
    // How one read went: true when its reply answers the request; otherwise
    // the outcome says why. What arrived is left in lastReply_ for display.
    bool readDone(const QString& operation, const ops::Exchange& e);
    // The window's exchanges: as the link is set now (快速通讯 off or on).
    ops::ExchangeOptions windowExchange() const;
    ops::ClockOptions windowClock() const;
    void reportWrites(const QString& operation, const QList<modbus::Step>& steps);
    // The clock boxes as bytes, or the message naming the first bad one.
    std::optional<std::array<uint8_t, kClockBoxes>> clockBoxBytes() const;
    // The writes of a clock write show their requests and replies, and the
    // outcome line the step under way ("写时钟 3/5") of `steps`.
    void showWrites(ops::Clock& clock, const QString& operation, int steps);
    // The steps of a clock write, named for the outcome line.
    static QList<modbus::Step> clockSteps(const ops::ClockWrite& w);
    // A clock read into the boxes: the outcome words and whether it
    // succeeded, or nothing when no usable reply came (already reported).
    std::optional<std::pair<QString, bool>> showClock(const QString& operation, const ops::ClockReading& c);

    settings::Context ctx_;
    SettingsPage& page_;
    std::optional<QByteArray> lastReply_;  // what the last read took, to show in the reply box
    std::optional<qint64> lastDrift_;   // of the last clock read
};

}  // namespace device
