#pragma once
// Measurement point types: what a channel measures, by code.
#include <QString>
#include <optional>

namespace pointtypes {

struct PointType {
    QString name;     // shown over the real-time value
    QString unit;     // shown after it
    int divisor = 1;  // raw register value / divisor = displayed value
};

// The entry of a code 0..11; nothing for any other code. Lookup is by exact
// code: there is no default entry and no range mapping.
std::optional<PointType> Lookup(int typeid_);
// The same for a code held as a number: only the whole numbers 0..11 match
// (3.7 is no code).
std::optional<PointType> LookupCode(double code);

// The unit text of a code; empty for a code outside the table.
QString GetUnit(int typeid_);

}  // namespace pointtypes
