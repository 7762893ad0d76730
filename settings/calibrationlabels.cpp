/*
 * Picks the calibration frame's titles, hints and button flag from one point type code, building
 * fresh lists on each call and keeping no state, so what an absent list leaves on screen depends
 * on the codes applied before it.
 */
#include "calibrationlabels.h"

namespace settings {
namespace {

QStringList ResistanceTitles() {
    return {QStringLiteral("校正系数"), QStringLiteral("偏移量"),     QStringLiteral("电压最小值"),
            QStringLiteral("电压最大值"), QStringLiteral("低温电阻值"), QStringLiteral("高温电阻值")};
}
QStringList ResistanceHints() {
    return {QStringLiteral("两个参数由计算得出，不要手工输入"), QStringLiteral("放置0度时，读电压"),
            QStringLiteral("放置60度时，读电压"),               QStringLiteral("比如0度时，此值为100"),
            QStringLiteral("比如60度时，此值为123.24"),         QStringLiteral("温度时，类型代码为13")};
}
QStringList DisplayTitles() {
    return {QStringLiteral("校正系数"), QStringLiteral("偏移量"),     QStringLiteral("电压最小值"),
            QStringLiteral("电压最大值"), QStringLiteral("显示最小值"), QStringLiteral("显示最大值")};
}
QStringList DisplayHints() {
    return {QStringLiteral("1000-65000   0-2000"), QStringLiteral("放置低值环境时读"), QStringLiteral("放置高值环境时读"),
            QStringLiteral("显示低值"),            QStringLiteral("显示高值"),         QString()};
}

}  // namespace

CalibrationLabels CalibrationLabelsFor(double code) {
    // The code is compared as a double, exactly, so 0.5 is not taken for 0.
    if (code == 0) return {ResistanceTitles(), ResistanceHints(), true};
    if (code == 1 || code == 2 || code == 3) return {DisplayTitles(), DisplayHints(), false};
    // 4..11 take the titles only: the hints stay as the previous type left them.
    for (int c = 4; c <= 11; ++c)
        if (code == c) return {DisplayTitles(), std::nullopt, false};
    // Both lists are absent and the flag is false: 12 or 2.5 ends here.
    return {};
}

}  // namespace settings
