#include "paramcodec.h"

#include "operatorinput.h"

namespace device {

std::optional<int> DecodeInterval(uint16_t raw) {
    if (raw >= 0x8000) return std::nullopt;
    return int(raw);
}

int DecodeParam(int k, uint16_t raw) {
    // The offset (+1) is written signed by "计数参数", so it reads back signed.
    if (k == 0 || k == 2) return raw;
    return raw >= kSignedFrom ? int(raw) - kNegativeBias : int(raw);
}

std::optional<uint16_t> EncodeParam(double v) {
    if (v < 0) v += kNegativeBias;
    const double r = modbus::RoundHalfEven(v);
    if (!(r >= 0 && r <= 0xFFFF)) return std::nullopt;
    return uint16_t(r);
}

QStringList ParamWarnings(const std::array<double, kParamCount>& v) {
    QStringList out;
    if (v[0] < 1 || v[0] > 65530)
        out << QStringLiteral("电压系数范围为1-65530，对应系数为0.001-6.553，您设置的系数不在范围内");
    // The offset warning is raised outside the range its message names.
    if (v[1] < -20000 || v[1] > 20000) out << QStringLiteral("电压系数范围为-20000-20000，  您设置的参数不在范围内");
    if (v[2] > 50000) out << QStringLiteral("电压系数范围为0-50000，  您设置的参数不在范围内");
    if (v[3] > 60000) out << QStringLiteral("电压系数范围为0-60000，  您设置的参数不在范围内");
    return out;
}

}  // namespace device
