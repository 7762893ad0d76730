#pragma once
// The column titles and hints of the calibration frame "温度校准" follow the
// kind of sensor on channel 1: a temperature probe (code 0) is calibrated by
// two resistances and has the "计数参数" button, the others by two display
// values.
#include <QStringList>
#include <optional>

namespace settings {

struct CalibrationLabels {
    std::optional<QStringList> titles;  // lblTitle(0..5); nothing = keep what they show
    std::optional<QStringList> hints;   // lblShow(0..5);  nothing = keep what they show
    bool showCatalute = false;          // make "计数参数" visible (it is never hidden again)
};

// What applying channel 1's point type `code` does to the frame. Codes
// outside 0..11 (and numbers that are not whole) change nothing.
CalibrationLabels CalibrationLabelsFor(double code);

}  // namespace settings
