/*
 * Fits a straight line through two calibration points and scales its slope and offset to whole
 * numbers, rounding down.
 */
#include "calibration.h"

#include <cmath>

namespace device {

double OffsetCode(double offset) {
    const float single = float(offset);
    return std::floor(double(single) * 100) + 0.0;  // + 0.0: never "-0"
}

std::optional<CalibrationResult> Calibrate(const CalibrationInput& in) {
    const double dR = in.displayHigh - in.displayLow;
    const double dV = in.voltageMax - in.voltageMin;
    // Written as a negation so that a NaN difference is refused along with zero and negative ones.
    if (!(dV > 0)) return std::nullopt;
    const double k = dR / dV;
    const double coefficient = std::floor(1000000 * k) + 0.0;
    const double offset = in.displayHigh - in.voltageMax * k;
    return CalibrationResult{coefficient, OffsetCode(offset)};
}

}  // namespace device
