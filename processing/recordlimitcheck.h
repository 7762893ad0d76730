#pragma once
// "处理数据" and "处理并导出EXCEL" need a number in 条数 (txtRecord): the
// limit of the records to decode, 0 for all of them. A failed "读记录信息"
// leaves the box empty; a run then writes no row (an export no workbook),
// and its note on the outcome line says why and how to go on.
#include "recorddecoding.h"

#include <QString>
#include <optional>

namespace processing {

// The note for a 条数 box a run could not use; nothing when the box holds a
// number. `exporting`: the run of "处理并导出EXCEL". `rowsWritten`: the box
// was emptied during the run, after some rows.
inline std::optional<QString> UnusableRecordLimit(const QString& recordBox, bool exporting, bool rowsWritten = false) {
    if (RecordLimit(recordBox)) return std::nullopt;
    const QString box = recordBox.trimmed().isEmpty() ? QStringLiteral("条数为空")
                                                      : QStringLiteral("条数“%1”不是数字").arg(recordBox);
    const QString what = exporting ? QStringLiteral("导出") : QStringLiteral("处理");
    QString done = rowsWritten ? QStringLiteral("其后的记录未%1").arg(what) : QStringLiteral("未%1任何记录").arg(what);
    if (exporting) done += QStringLiteral("，EXCEL数据表未生成");
    return QStringLiteral("%1，%2。请先“读记录信息”，或在“条数”中填 0 以%3全部记录。").arg(box, done, what);
}

}  // namespace processing
