#pragma once
// Files the program wrote, read back as stored records for the archive:
// page.txt (the data texts of the page downloads), data.txt (the snapshots
// of the record-by-record download), the export's workbook and its CSV
// file. Years of such files come in once: a record a file holds more than
// once (page.txt and data.txt gather every download) is taken once, and the
// archive adds nothing it holds already. Nothing here touches a database or
// a widget, and no file is ever written.
//
// The kind is told by the contents, never by the name:
//   workbook  an Office Open XML file (the export's .xls) whose first sheet
//             has "KM4702记录数据表" in A1 and "日期" in A2; each row from 3
//             on holds a record's time stamp and its values
//   page.txt  every line one quoted data text; the records are those after
//             each mark 5B 5D, one record's bytes apart
//   CSV       the first line a header beginning with "时间"; each line a
//             record's ISO time (with or without its offset from UTC) and
//             its values
//   data.txt  lines of the record-by-record download
//             ("19年03月07日08时00分00秒：23.45  "), or rows of "处理数据"
//             ("2019年03月07日08时00分00秒 23.45 @1")
// A text file is checked as "打开…" checks it (records/savedtext.h: size,
// UTF-8, no binary bytes), a workbook as the export reads one back.
//
// A value comes back as the word the recorder stored: from the hex of a
// page.txt, from the hundredths of a data.txt line, and from a value of the
// processing's rule (a high byte above 0x30 is negative) in the workbook,
// the CSV and the rows. A file does not know the record pointer, nor where
// in memory a record lay: every record in it is taken, and its memory
// offset is -1.
#include "archiverecords.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace archive {

enum class ImportKind { PageText, DataText, Workbook, Csv };
// "page.txt", "data.txt", "workbook", "CSV"
QString ImportKindName(ImportKind kind);

struct ImportedFile {
    ImportKind kind = ImportKind::PageText;
    qint64 bytes = 0;          // the file's size
    ExtractedRecords records;  // in the file's order, each once, repeats numbered; `unreadable` counted
    int duplicates = 0;        // records the file holds more than once, taken once
};

// The records of a file's contents at `channels` channels; nothing, with
// the reason, for anything that is none of the four kinds or holds no
// record.
std::optional<ImportedFile> ImportFromBytes(const QByteArray& bytes, int channels, QString* why);
// The same for the file at `path`, read without blocking (a FIFO or a
// device is refused).
std::optional<ImportedFile> ReadImportFile(const QString& path, int channels, QString* why);

// The stored word of a value the processing's rule gives (hundredths; a
// high byte above 0x30 negative): 23.45 is 0x0929, -0.01 0xFFFF. Nothing
// for a value no word gives.
std::optional<int> RawOfValue(double value);

}  // namespace archive
