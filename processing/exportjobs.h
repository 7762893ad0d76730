#pragma once
// The file work of the exports, done away from the window: reading back the
// workbook of an earlier export, and writing the CSV file. No widgets here;
// each function may run on a worker thread (it touches nothing shared).
#include "workbook.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace processing {

// The workbook an export writes its cells into: a new one of one sheet
// named after the file when there is no file yet or only the seed a new
// export leaves, else the earlier export's workbook with its cells. `ok`
// false, with the reason, when the file is there but no workbook this
// program can carry on.
struct ExportBook {
    bool ok = true;
    Workbook book;
    QString why;
    ReadFailure failure = ReadFailure::None;  // why it is no workbook to carry on
};
ExportBook OpenExportBook(const QString& path);

// month-day-hour-minute.csv, the name rule of the workbook.
QString CsvFileName(const QDateTime& when);

// Every file an export or the chart writes goes through here. Writes
// `bytes` as the file `path`, whole or not at all (fileio::WriteFileSafely:
// a temporary file beside it, every write and the sync checked, then renamed
// over it; a link's target gets it, the mode is kept, a read-only file or
// one that is no regular file is refused). False, with the reason in `why`,
// when it could not; an earlier file then stays as it was.
bool WriteExportFile(const QString& path, const QByteArray& bytes, QString* why = nullptr);

// "导出CSV": the records of `text` up to `limit`, at `channelCount`
// channels with their `titles`, decoded and written to `path`.
struct CsvJob {
    QString text;
    double limit = 0;
    int channelCount = 1;
    QStringList titles;
    QString path;
};
struct CsvOutcome {
    bool ok = false;
    int rows = 0;
    QString why;
};
CsvOutcome RunCsvJob(const CsvJob& job);

}  // namespace processing
