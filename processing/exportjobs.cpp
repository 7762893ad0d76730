#include "exportjobs.h"

#include "exportfile.h"
#include "recordseries.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace processing {

ExportBook OpenExportBook(const QString& path) {
    ExportBook b;
    if (QFileInfo::exists(path) && !IsBlankFile(path)) {
        std::optional<Workbook> earlier = ReadWorkbook(path, &b.why);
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
    auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    const QFileInfo target(path);
    if (target.isDir()) return fail(QStringLiteral("同名目录已存在"));

    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!part.open()) return fail(part.errorString());
    if (part.write(bytes) != bytes.size() || !part.flush()) return fail(part.errorString());
    if (::fsync(part.handle()) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const QString partName = part.fileName();
    part.close();

    // Same permissions as the file replaced; a new one readable by all.
    const QFileDevice::Permissions perms = target.exists()
        ? QFile::permissions(path)
        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(partName, perms);
    if (std::rename(QFile::encodeName(partName).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    part.setAutoRemove(false);  // it is the target now
    return true;
}

CsvOutcome RunCsvJob(const CsvJob& job) {
    CsvOutcome out;
    const RecordSeries series = DecodeSeries(job.text, job.limit, job.channelCount);
    out.rows = int(series.rows.size());
    out.ok = WriteExportFile(job.path, CsvText(series, job.titles), &out.why);
    return out;
}

}  // namespace processing
