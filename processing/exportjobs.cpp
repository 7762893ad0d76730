/*
 * Opens the workbook an export continues, or starts a new one, and runs a CSV export from record
 * text to file. RunCsvJob works on its job alone and returns the outcome by value.
 */
#include "exportjobs.h"

#include "exportfile.h"
#include "recordseries.h"

#include "safefile.h"

#include <QFileInfo>

namespace processing {

ExportBook OpenExportBook(const QString& path) {
    ExportBook b;
    // A file that can't be read doesn't count as blank, so it goes to ReadWorkbook and isn't
    // replaced by a new book.
    if (QFileInfo::exists(path) && !IsBlankFile(path)) {
        std::optional<Workbook> earlier = ReadWorkbook(path, &b.why, &b.failure);
        if (!earlier) {
            b.ok = false;
            return b;
        }
        b.book = std::move(*earlier);
    } else {
        b.book.sheets.emplace_back(QFileInfo(path).completeBaseName());
    }
    return b;
}

QString CsvFileName(const QDateTime& when) {
    QString name = ExportFileName(when);
    name.chop(QStringLiteral(".xls").size());
    return name + QStringLiteral(".csv");
}

bool WriteExportFile(const QString& path, const QByteArray& bytes, QString* why) {
    return fileio::WriteFileSafely(path, bytes, why);
}

CsvOutcome RunCsvJob(const CsvJob& job) {
    CsvOutcome out;
    const RecordSeries series = DecodeSeries(job.text, job.limit, job.channelCount);
    // Set before writing, so rows is filled even when ok is false.
    out.rows = int(series.rows.size());
    out.ok = WriteExportFile(job.path, CsvText(series, job.titles), &out.why);
    return out;
}

}  // namespace processing
