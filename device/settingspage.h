#pragma once
// The page "仪器设置": the window's frame "串口设置", then "记录时间间隔",
// "设备时钟", "温度校准" and "软件设置".
#include "clockcodec.h"
#include "paramcodec.h"
#include "recorderprofile.h"

#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace settings {
class DefaultsFrame;
}

namespace device {

// Channels with a column of calibration boxes on the page ("温度校准" is
// channel 1's, index 0).
inline constexpr int kCalibrationChannels = 1;

// The page with all its controls (object names as the operator and the
// tests know them). The controllers reach its controls through these
// accessors and its buttons through its signals.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // `serialFrame` is the window's "串口设置", set in at the top left.
    explicit SettingsPage(QWidget* serialFrame, QWidget* parent = nullptr);

    // "时间间隔" (txtRecInt).
    QLineEdit* intervalBox() const { return txtRecInt_; }
    // The clock box txtTime(i), by the index of clockcodec.h (0 second ..
    // 6 year; 3 the hidden weekday).
    QLineEdit* clockBox(int i) const;
    // The box of register +k (paramcodec.h) of channel `channel`'s
    // parameter block: txtVoltageA(n) .. txtUnit(n).
    QLineEdit* paramBox(int k, int channel = 0) const;
    // The column title over register +k's box (lblTitle(k)).
    QLabel* paramTitle(int k) const;
    // "软件设置".
    settings::DefaultsFrame* defaultsFrame() const { return defaults_; }

    // The column titles, the hints and "计数参数" of "温度校准", from the
    // point type of the profile's channel 1.
    void showPointTypes(const settings::RecorderProfile& profile);

signals:
    void readIntervalClicked();               // cmdReadInterv "读参数"
    void writeIntervalClicked();              // cmdSetRecInt "写参数"
    void readClockClicked();                  // cmdTimeRead "读时钟"
    void currentTimeClicked();                // cmdCurrent "当前时间"
    void writeClockClicked();                 // cmdTimeWrite "写时钟"
    void syncClockClicked();                  // cmdTimeSync "同步时钟"
    void readParamsClicked(int channel);      // cmdRead(n) "读参数"
    void writeParamsClicked(int channel);     // CmdWrite(n) "写参数"
    void readVoltageMinClicked(int channel);  // cmdReadV(n) "读" beside 电压最小值
    void readVoltageMaxClicked(int channel);  // cmdReadV2(n) "读" beside 电压最大值
    void resetParamsClicked(int channel);     // cmdReset(n) "参数复位"
    void calculateClicked();                  // cmdCatalute "计数参数"

private:
    static constexpr int kHints = 6;

    QLineEdit* txtRecInt_;
    std::array<QLineEdit*, kClockBoxes> txtTime_{};
    std::array<std::array<QLineEdit*, kParamCount>, kCalibrationChannels> params_{};
    std::array<QLabel*, kParamCount> lblTitle_{};
    std::array<QLabel*, kHints> lblShow_{};
    QPushButton* cmdCatalute_;
    settings::DefaultsFrame* defaults_;
};

}  // namespace device
