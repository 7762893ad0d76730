#include "exportfile.h"

#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace processing {

QString ExportFileName(const QDateTime& when) {
    return QStringLiteral("%1-%2-%3-%4.xls")
        .arg(when.date().month())
        .arg(when.date().day())
        .arg(when.time().hour())
        .arg(when.time().minute());
}

void CreateNewDirectory(QString& path) {
    if (!path.endsWith(u'/')) path += u'/';
    for (qsizetype p = path.indexOf(u'/', 3); p >= 0; p = path.indexOf(u'/', p + 1)) {
        QDir().mkdir(path.left(p));  // exists already or cannot be made: go on
    }
}

bool IsBlankFile(const QString& path) {
    constexpr qint64 kMostBlank = 4096;
    // Read without blocking: a FIFO at the path is no blank file.
    const fileio::ReadResult r = fileio::ReadRegularFile(path, kMostBlank);
    if (!r.ok()) return false;
    const QByteArray& bytes = r.bytes;
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
}

QString ChannelHeader(int channel) {
    return QString::number(channel / 2 + 1) + (channel % 2 == 0 ? QStringLiteral("#土壤温度") : QStringLiteral("#土壤水分"));
}

void WriteHeaderCells(Sheet& sheet, int channelCount) {
    sheet.setText(1, 1, QStringLiteral("KM4702记录数据表"));
    sheet.setText(2, 1, QStringLiteral("日期"));
    for (int c = 0; c < channelCount; ++c) sheet.setText(2, c + 2, ChannelHeader(c));
}

void PutRecordCells(Sheet& sheet, int n, DecodedRecord& rec) {
    const int row = n + 2;
    sheet.setText(row, 1, rec.timeStamp + u' ');  // a stamp that does not fit is passed over
    for (size_t i = 0; i < rec.values.size(); ++i) {
        if (!rec.values[i].computed) continue;
        // The number the value's text holds: 23.45 for "23.45", 5.3 for
        // "05.30", so that a spreadsheet sums and charts it. No number
        // format: the cell shows the number as the spreadsheet does.
        if (!sheet.set(row, int(i) + 2, Cell::fromNumber(ValueText(rec.values[i].value).toDouble()))) {
            rec.values.resize(i);
            break;
        }
    }
}

}  // namespace processing
