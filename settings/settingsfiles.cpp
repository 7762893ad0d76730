#include "settingsfiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <cmath>
#include <limits>

namespace settings {
namespace {

// The numbers of a settings file, or nothing when it cannot be read or holds
// fewer than `count` numbers.
std::optional<QList<double>> ReadNumbers(const QString& path, int count, QString* why) {
    QFile f(path);
    if (!f.exists()) {
        *why = QStringLiteral("文件不存在");
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(f.read(4096));
    const QStringList fields = text.split(QRegularExpression(QStringLiteral("[,\\r\\n]+")), Qt::SkipEmptyParts);
    QList<double> out;
    for (const QString& field : fields) {
        if (out.size() == count) break;
        bool ok = false;
        const double v = QLocale::c().toDouble(field.trimmed(), &ok);
        if (!ok || !std::isfinite(v)) {
            *why = QStringLiteral("“%1”不是数字").arg(field.trimmed());
            return std::nullopt;
        }
        out << v;
    }
    if (out.size() < count) {
        *why = QStringLiteral("数字不足 %1 个").arg(count);
        return std::nullopt;
    }
    return out;
}

bool FitsInt(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

bool WriteLine(const QString& path, const QString& line, QString* error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write((line + QStringLiteral("\r\n")).toLatin1()) < 0 || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace

std::optional<CommSettings> ReadCommSet(const QString& programDir, QString* error) {
    const QString path = QDir(programDir).filePath(CommFileName());
    QString why;
    const auto n = ReadNumbers(path, 2, &why);
    if (n && FitsInt((*n)[0], -32768, 32767) && FitsInt((*n)[1], 1, std::numeric_limits<qint32>::max()))
        return CommSettings{int((*n)[0]), qint32((*n)[1])};
    if (n) why = QStringLiteral("串口号或波特率不是整数");
    if (error)
        *error = QStringLiteral("无法读取串口设置文件 %1：%2。\n\n这个文件应有一行：串口号,波特率，例如 4,9600")
                     .arg(QDir::toNativeSeparators(path), why);
    return std::nullopt;
}

std::optional<ModSettings> ReadModSet(const QString& programDir, QString* error) {
    const QString path = QDir(programDir).filePath(ModSetFileName());
    QString why;
    const auto n = ReadNumbers(path, 3, &why);
    if (n && FitsInt((*n)[1], -32768, 32767) && FitsInt((*n)[2], -32768, 32767))
        return ModSettings{(*n)[0], int((*n)[1]), int((*n)[2])};
    if (n) why = QStringLiteral("通道2类型或设备地址不是整数");
    if (error)
        *error = QStringLiteral("无法读取设备设置文件 %1：%2。\n\n这个文件应有一行：通道1类型,通道2类型,设备地址，例如 3,2,1")
                     .arg(QDir::toNativeSeparators(path), why);
    return std::nullopt;
}

bool WriteCommSet(const QString& programDir, const CommSettings& s, QString* error) {
    return WriteLine(QDir(programDir).filePath(CommFileName()), QStringLiteral("%1,%2").arg(s.portNumber).arg(s.baudRate), error);
}

bool WriteModSet(const QString& programDir, int sensor1Type, int sensor2Type, int address, QString* error) {
    return WriteLine(QDir(programDir).filePath(ModSetFileName()),
                     QStringLiteral("%1,%2,%3").arg(sensor1Type).arg(sensor2Type).arg(address), error);
}

}  // namespace settings
