#pragma once
// The export's files and cells: where the workbook goes, what it is called,
// and what each decoded record puts into it. No widgets here.
#include "recorddecoding.h"
#include "workbook.h"

#include <QDateTime>
#include <QString>

namespace processing {

inline constexpr QStringView kDataDirName = u"data";
// While this file lies in the program's directory the export refuses to run;
// the program never makes or removes it.
inline constexpr QStringView kBusyMarkerName = u"excel.bz";

// month-day-hour-minute.xls, no leading zeros: 7 March 14:05 is 3-7-14-5.xls.
QString ExportFileName(const QDateTime& when);

// Makes every missing level of `path` below its first three characters
// (a root such as "/" or "C:/" is never made); `path` ends with "/" on
// return. Levels that cannot be made are passed over silently.
void CreateNewDirectory(QString& path);

// True for an empty file or one holding only line breaks and spaces, as the
// file seeded for a new export is: it holds no cells to keep.
bool IsBlankFile(const QString& path);

// "1#土壤温度", "1#土壤水分", "2#土壤温度", ... for channel index 0, 1, 2, ...
QString ChannelHeader(int channel);

// A1 title, A2 "日期", and the channel headers from B2 on.
void WriteHeaderCells(Sheet& sheet, int channelCount);

// Record n on row n + 2: its time stamp and one space in column A (a text
// cell), each computed value from column B on as the number its "00.00"
// text holds (a number cell, no number format). A value whose cell cannot
// be set ends the record's values there: `rec` keeps only those before it.
void PutRecordCells(Sheet& sheet, int n, DecodedRecord& rec);

}  // namespace processing
