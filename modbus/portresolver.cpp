#include "portresolver.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace modbus {
namespace {

QString PortsFile(const QString& programDir) {
    return QDir(programDir).filePath(QString::fromLatin1(kPortsFileName));
}

// Lines of ports.set, as they stand (without their line ends).
QStringList ReadLines(const QString& programDir) {
    QFile f(PortsFile(programDir));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QStringList lines;
    while (!f.atEnd()) {
        QString line = QString::fromUtf8(f.readLine());
        while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
        lines << line;
    }
    return lines;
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
    QSaveFile f(PortsFile(programDir));
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    for (const QString& l : lines) f.write((l + QStringLiteral("\r\n")).toUtf8());
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace

QString ResolveComPort(int number, const QString& programDir) {
#ifdef Q_OS_WIN
    Q_UNUSED(programDir);
    return QStringLiteral("COM%1").arg(number);
#else
    for (const QString& line : ReadLines(programDir)) {
        QString path;
        if (LineNumber(line, &path) == number && !path.isEmpty()) return path;
    }
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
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
