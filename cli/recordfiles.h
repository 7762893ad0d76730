#pragma once
// Downloaded records into the files of the command line: the window's
// workbook layout (xlsx), CSV, the rows of "处理数据" (txt) and JSON Lines.
// A file is made complete under a temporary name and then renamed into
// place, so it is never seen half written.
#include "options.h"

#include <QByteArray>
#include <QString>

namespace cli {

// The data text held by a saved file: page.txt lines (each a data text
// between double quotes) joined in order, or a data text as it stands.
QString DataTextOfFile(const QByteArray& contents);

// Column titles of the channels, from their point types.
QStringList ColumnTitles(const Invocation& inv, int channelCount);

struct Written {
    int decoded = 0;  // records decoded (up to the limit)
    int kept = 0;     // of those, inside --from/--to and written
};

// Records of `dataText` up to `limit` (0: all) in the invocation's format,
// into `path`, or to standard output when `path` is empty.
bool WriteRecords(const Invocation& inv, const QString& dataText, double limit, const QString& path, Written* w,
                  QString* why);

// The number of records the text decodes into, up to `limit`.
int DecodedCount(const QString& dataText, double limit);

}  // namespace cli
