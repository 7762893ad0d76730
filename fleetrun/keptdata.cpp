/*
 * Saves a recorder's data text as a file in a folder, which is made when missing, under a name
 * built from the recorder's name and a time. Failures come back as text in the result's fault,
 * next to the path that was tried.
 */
#include "keptdata.h"

#include "recordlayout.h"
#include "safefile.h"

#include <QDir>
#include <QFileInfo>

namespace fleetrun {

QString FileSafeName(const QString& name) {
    static const QString unsafe = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(name.size());
    // Replaced one for one, so "A/B:1" becomes "A_B_1"; two recorders' names can therefore end up
    // the same.
    for (const QChar c : name) out += c.category() == QChar::Other_Control || unsafe.contains(c) ? QChar(u'_') : c;
    // A leading dot would hide the file on Unix.
    if (out.startsWith(u'.')) out[0] = u'_';
    return out;
}

QString KeptFileName(const QString& recorder, const QDateTime& when) {
    return QStringLiteral("%1-%2.txt").arg(FileSafeName(recorder), when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

Kept KeepDataText(const QString& folder, const QString& recorder, const QString& dataText, const QDateTime& when,
                  bool english) {
    Kept k;
    const QDir dir(folder);
    const QString name = KeptFileName(recorder, when);
    k.path = dir.absoluteFilePath(name);
    if (!QDir().mkpath(dir.absolutePath())) {
        const bool there = QFileInfo(dir.absolutePath()).exists();
        k.fault = (english ? there ? QStringLiteral("%1 is no folder") : QStringLiteral("cannot make the folder %1")
                   : there ? QStringLiteral("%1 不是文件夹") : QStringLiteral("无法建立文件夹 %1"))
                      .arg(dir.absolutePath());
        return k;
    }
    // A name taken already (another run in the same second): the next free one.
    for (int n = 2; QFileInfo::exists(k.path) || QFileInfo(k.path).isSymLink(); ++n)
        k.path = dir.absoluteFilePath(name.chopped(4) + QStringLiteral("-%1.txt").arg(n));
    QString why;
    // An empty reason still gets a text, since an empty fault would pass for success.
    if (!fileio::WriteFileSafely(k.path, records::QuotedLine(dataText), &why)) k.fault = why.isEmpty() ? english ? QStringLiteral("not written") : QStringLiteral("未写入") : why;
    return k;
}

}  // namespace fleetrun
