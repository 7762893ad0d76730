#include "portresolver.h"

#include "messagetext.h"
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace modbus {
namespace {

QString PortsFile(const QString& programDir) {
    return QDir(programDir).filePath(QString::fromLatin1(kPortsFileName));
}

// ports.set holds a line for each of a few ports; anything longer is no
// ports.set of ours.
constexpr qint64 kMostBytes = 64 * 1024;

// Lines of ports.set, as they stand (without their line ends). A file that
// cannot be read, or is no regular file (a FIFO is never waited on), holds
// no lines.
QStringList ReadLines(const QString& programDir) {
    const fileio::ReadResult r = fileio::ReadRegularFile(PortsFile(programDir), kMostBytes, true);
    return r.ok() ? SplitPortsLines(r.bytes) : QStringList();
}

// The port number a line stands for, or -1 for a line that is not "n,path".
int LineNumber(const QString& line, QString* path = nullptr) {
    const int comma = line.indexOf(u',');
    if (comma < 0) return -1;
    bool ok = false;
    const int n = line.left(comma).trimmed().toInt(&ok);
    if (!ok) return -1;
    if (path) *path = line.mid(comma + 1).trimmed();
    return n;
}

bool WriteLines(const QString& programDir, const QStringList& lines, QString* error) {
    QByteArray text;
    for (const QString& l : lines) text += (l + QStringLiteral("\r\n")).toUtf8();
    return fileio::WriteFileSafely(PortsFile(programDir), text, error);
}

}  // namespace

QStringList SplitPortsLines(const QByteArray& contents) {
    // CR LF, LF and CR all end a line; a last line may have no end.
    QStringList lines = QString::fromUtf8(contents).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}

QString PortFromLines(const QStringList& lines, int number) {
    for (const QString& line : lines) {
        QString path;
        if (LineNumber(line, &path) == number && !path.isEmpty()) return path;
    }
    return {};
}

QString ShownDevicePath(const QString& path) {
    // PATH_MAX and NAME_MAX of Linux, in bytes with the terminating NUL.
    constexpr qsizetype kMostPathBytes = 4095, kMostNameBytes = 255;
    bool possible = path.toUtf8().size() <= kMostPathBytes && fileio::Printable(path) == path;
    for (const QString& name : path.split(u'/'))
        possible = possible && name.toUtf8().size() <= kMostNameBytes;
    return possible ? path : fileio::Quoted(path);
}

QString PortsFileProblem(const QString& programDir) {
    const QString path = PortsFile(programDir);
    const fileio::ReadResult r = fileio::ReadRegularFile(path, kMostBytes, true);
    // A link to a file not made yet counts as missing: choosing an adapter
    // makes the file it names.
    if (r.ok() || r.status == fileio::ReadResult::Status::Missing) return {};
    QString why = r.error;
    if (r.status == fileio::ReadResult::Status::NotRegular) why = QStringLiteral("：%1").arg(r.error);
    else if (QFileInfo(path).isSymLink()) why = QStringLiteral("是成环的符号链接（%1）").arg(r.error);
    else why = QStringLiteral("无法读取（%1）").arg(r.error);
    return QStringLiteral("%1（%2）%3，未使用；各串口号按 /dev/ttyS(n-1) 使用")
        .arg(QString::fromLatin1(kPortsFileName), QDir::toNativeSeparators(path), why);
}

QString ResolveComPort(int number, const QString& programDir) {
#ifdef Q_OS_WIN
    Q_UNUSED(programDir);
    return QStringLiteral("COM%1").arg(number);
#else
    const QString path = PortFromLines(ReadLines(programDir), number);
    return path.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(number - 1) : path;
#endif
}

bool RegisterComPort(const QString& programDir, int number, const QString& path, QString* error) {
    QStringList lines;
    for (const QString& line : ReadLines(programDir))
        if (LineNumber(line) != number && !line.trimmed().isEmpty()) lines << line;
    lines << QStringLiteral("%1,%2").arg(number).arg(path);
    return WriteLines(programDir, lines, error);
}

bool UnregisterComPort(const QString& programDir, int number, QString* error) {
    const QStringList old = ReadLines(programDir);
    QStringList lines;
    for (const QString& line : old)
        if (LineNumber(line) != number && !line.trimmed().isEmpty()) lines << line;
    if (lines.size() == old.size()) return true;
    return WriteLines(programDir, lines, error);
}

}  // namespace modbus
