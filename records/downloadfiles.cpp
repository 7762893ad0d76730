#include "downloadfiles.h"

#include "recordlayout.h"

#include <QDir>
#include <QFile>

namespace records {

bool AppendQuotedEntry(const QString& dir, const QString& name, const QString& text, QString* error) {
    QFile f(QDir(dir).filePath(name));
    // Append never truncates: what earlier downloads wrote stays.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error) *error = f.errorString();
        return false;
    }
    const QByteArray line = QuotedLine(text);
    if (f.write(line) != line.size() || !f.flush()) {
        if (error) *error = f.errorString();
        return false;
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace records
