#include "defaultsinput.h"

#include "operatorinput.h"

#include <cmath>
#include <optional>

namespace settings {
namespace {

constexpr int kHighestType = 11;   // the point type table ends at 11
constexpr int kLowestAddress = 1;  // station 0 is the broadcast address
constexpr int kHighestAddress = 250;

// ModSet.set keeps each field as a 16-bit integer; start-up refuses a file
// holding anything larger, so such a value must never be written.
std::optional<double> ReadBox(const QString& text) {
    const auto v = modbus::ParseNumber(text);
    if (!v) return std::nullopt;
    const double f = std::floor(*v);
    if (f < -32768 || f > 32767) return std::nullopt;
    return v;
}

}  // namespace

DefaultsInput ReadDefaultsInput(const QString& sensor1Text, const QString& sensor2Text, const QString& addressText) {
    DefaultsInput in;
    const auto t1 = ReadBox(sensor1Text);
    if (!t1) {
        in.refusal = QStringLiteral("“通道1类型”必须是一个数字（测点类型代码 0 到 11），请检查后再保存");
        return in;
    }
    const auto t2 = ReadBox(sensor2Text);
    if (!t2) {
        in.refusal = QStringLiteral("“通道2类型”必须是一个数字（测点类型代码 0 到 11），请检查后再保存");
        return in;
    }
    const auto a = ReadBox(addressText);
    if (!a) {
        in.refusal = QStringLiteral("“默认操作设备地址”必须是一个数字（设备地址 1 到 250），请检查后再保存");
        return in;
    }
    const QString typeWarning = QStringLiteral("测点类型数最大为11， 请检查后再保存");
    if (*t1 > kHighestType) in.warnings << typeWarning;
    if (*t2 > kHighestType) in.warnings << typeWarning;
    // Whatever goes below 1 once its fraction is dropped (0, 0.5, -3) would
    // send every request to the broadcast address or nowhere.
    if (std::floor(*a) < kLowestAddress || *a > kHighestAddress)
        in.warnings << QStringLiteral("设备地址最小值为1，最大为250，请检查后再保存");
    in.sensor1Type = int(std::floor(*t1));
    in.sensor2Type = int(std::floor(*t2));
    in.address = int(std::floor(*a));
    return in;
}

}  // namespace settings
