#include "pointtypes.h"

namespace pointtypes {

std::optional<PointType> Lookup(int) { return std::nullopt; }
QString GetUnit(int) { return {}; }

}  // namespace pointtypes
