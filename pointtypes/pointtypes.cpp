/*
 * Maps point type codes to their name, unit and number through one fixed table. Both lookups end
 * in the same range check, and an unknown code gives nothing rather than a default entry.
 */
#include "pointtypes.h"

#include <array>

namespace pointtypes {
namespace {

// Codes 0..11. The names are shown as written, inner and trailing spaces
// included; the unit of code 7 is a single space.
const std::array<PointType, 12>& Table() {
    // The position in the table is the code, so inserting or reordering entries would change what
    // existing codes mean.
    static const std::array<PointType, 12> table{{
        {QStringLiteral("土壤温度"), QStringLiteral("℃"), 100},
        {QStringLiteral("环境温度"), QStringLiteral("℃"), 100},
        {QStringLiteral("环境湿度"), QStringLiteral("%RH"), 100},
        {QStringLiteral("土壤水分"), QStringLiteral("%"), 100},
        {QStringLiteral("光 照 度"), QStringLiteral("LUX"), 1},
        {QStringLiteral("电 压 值"), QStringLiteral("V"), 1000},
        {QStringLiteral("电 流 值"), QStringLiteral("A"), 1000},
        {QStringLiteral("酸 碱 度 "), QStringLiteral(" "), 100},
        {QStringLiteral("NH3 含量"), QStringLiteral("ppm"), 100},
        {QStringLiteral("H2S 含量"), QStringLiteral("ppm"), 100},
        {QStringLiteral("氧气含量"), QStringLiteral("%"), 100},
        {QStringLiteral("PM2.5 值"), QStringLiteral("ug/m3"), 1},
    }};
    return table;
}

}  // namespace

std::optional<PointType> Lookup(int typeid_) {
    if (typeid_ < 0 || typeid_ >= int(Table().size())) return std::nullopt;
    return Table()[size_t(typeid_)];
}

std::optional<PointType> LookupCode(double code) {
    // The range test is negated so that NaN fails it too, and it runs before the cast, which is
    // undefined for values an int cannot hold. 2.5 is refused because it casts to 2.
    if (!(code >= 0 && code <= 11) || code != double(int(code))) return std::nullopt;
    return Lookup(int(code));
}

QString GetUnit(int typeid_) {
    const auto t = Lookup(typeid_);
    return t ? t->unit : QString();
}

}  // namespace pointtypes
