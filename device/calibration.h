#pragma once
// The two-point calibration behind "计数参数": from the voltages read at the
// low and high points and the values the channel should show there, the
// correction coefficient and the offset of the parameter block.
#include <QString>
#include <optional>

namespace device {

struct CalibrationInput {
    double displayLow;   // txtDisplayH: value shown at the low point
    double displayHigh;  // txtDisplayL: value shown at the high point
    double voltageMin;   // txtVoltageH: voltage read at the low point
    double voltageMax;   // txtVoltageL: voltage read at the high point
};

struct CalibrationResult {
    double coefficient;  // whole number, for txtVoltageA
    double offset;       // whole number, for txtVoltageB
};

inline QString DivisorMessage() { return QStringLiteral("除数不能为零"); }

// k = (high value - low value) / (voltage max - voltage min) in double
// precision; coefficient = floor(1000000 k); the offset high value -
// voltage max x k passes through single precision and is then taken as
// floor(offset x 100). This order decides the last digit and is fixed.
// Nothing when the voltage difference is not above 0.
std::optional<CalibrationResult> Calibrate(const CalibrationInput& in);

// floor(offset x 100) with the offset first rounded to single precision
// (1.15 gives 114, -1.234 gives -124).
double OffsetCode(double offset);

}  // namespace device
