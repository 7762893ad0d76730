#include "learnedset.h"

#include "safefile.h"

#include <QDir>

namespace settings {
namespace {
// Far more than 255 stations of every kind of request take.
constexpr qint64 kMaxBytes = 1 << 20;
}  // namespace

modbus::TurnaroundBook ReadLearnedSet(const QString& programDir, QString* note) {
    // Never waits on a FIFO or device standing in the file's place.
    const fileio::ReadResult r = fileio::ReadRegularFile(QDir(programDir).filePath(modbus::LearnedFileName()), kMaxBytes);
    if (r.status == fileio::ReadResult::Status::Missing) return {};
    if (!r.ok()) {
        if (note) *note = QStringLiteral("%1 无法读取，应答超时重新学习").arg(modbus::LearnedFileName());
        return {};
    }
    return modbus::TurnaroundBook::fromText(QString::fromLatin1(r.bytes));
}

bool WriteLearnedSet(const QString& programDir, const modbus::TurnaroundBook& book, QString* error) {
    return fileio::WriteFileSafely(QDir(programDir).filePath(modbus::LearnedFileName()), book.toText().toLatin1(), error);
}

}  // namespace settings
