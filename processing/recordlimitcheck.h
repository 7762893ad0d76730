#pragma once
// "处理数据" and "处理并导出EXCEL" need a number in 条数 (txtRecord): the
// limit of the records to decode, 0 for all of them. A failed "读记录信息"
// leaves the box empty; the runs then say so before they write anything.
#include "recorddecoding.h"

#include <QString>
#include <optional>

namespace processing {

// The message for a 条数 box the runs cannot use, naming what is missing and
// how to go on; nothing when the box holds a number. `what` is the run:
// "处理" or "导出".
inline std::optional<QString> UnusableRecordLimit(const QString& recordBox, const QString& what) {
    if (RecordLimit(recordBox)) return std::nullopt;
    const QString shown = recordBox.trimmed().isEmpty() ? QStringLiteral("是空的") : QStringLiteral("“%1”不是数字").arg(recordBox);
    return QStringLiteral("“条数”%1，没有%2任何数据。请先点“读记录信息”读出记录条数，或在“条数”中填 0 以%2全部记录，然后再试。")
        .arg(shown, what);
}

}  // namespace processing
