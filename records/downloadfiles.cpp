#include "downloadfiles.h"

#include "recordlayout.h"
#include "safefile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace records {

bool AppendQuotedEntry(const QString& dir, const QString& name, const QString& text, QString* error) {
    // Append never truncates: what earlier downloads wrote stays. Opened
    // without blocking, so a FIFO nobody reads is refused instead of
    // waited on; the writes themselves block as usual.
    const QByteArray path = QFile::encodeName(QDir(dir).filePath(name));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        if (error) {
            const QString kind = fileio::NonRegularKind(QFile::decodeName(path));
            *error = kind.isEmpty() ? QString::fromLocal8Bit(std::strerror(e))
                                    : QStringLiteral("它是%1，不是普通文件").arg(kind);
        }
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile f;
    if (!f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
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
