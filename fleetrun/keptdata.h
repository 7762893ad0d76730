#pragma once
// A download the archive could not take, kept in a file of its own: the
// data text read, in page.txt's line form (one line, the text between
// double quotes, CR LF), in `<name>-<yyyyMMdd-HHmmss>.txt`. Written through
// the checked write (fileio); `km4706 archive import FILE --recorder NAME`
// brings it into the archive later. No widgets.
#include <QDateTime>
#include <QString>

namespace fleetrun {

// The recorder's name made safe as a file name: a character that is unsafe
// in a file name on Linux or Windows (a control character, / \ : * ? " < > |)
// becomes "_", and so does a leading dot.
QString FileSafeName(const QString& name);

// `<safe name>-<yyyyMMdd-HHmmss>.txt` for the local time `when`.
QString KeptFileName(const QString& recorder, const QDateTime& when);

struct Kept {
    QString path;   // the file written, or the one that could not be
    QString fault;  // why it could not be written; empty when it was
    bool ok() const { return fault.isEmpty(); }
};

// Writes `dataText` as one page.txt line into a new file of `folder` (made
// when missing), named for `recorder` and the local time `when`; "-2",
// "-3" … before ".txt" when that name is taken, so no file is replaced.
// English messages when `english`, else the operator's Chinese.
Kept KeepDataText(const QString& folder, const QString& recorder, const QString& dataText, const QDateTime& when,
                  bool english);

}  // namespace fleetrun
