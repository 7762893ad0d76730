/*
 * Reads and writes the one-line port and device settings files. Text passes through two stages:
 * ParseNumbers extracts a fixed count of finite numbers, then CommSettingsFrom or ModSettingsFrom
 * checks them for whole values and ranges and builds the struct. The Parse functions start from
 * bytes in memory and the Read functions from a file, but both end in the same second stage. Each
 * stage hands its reason on through `why`, and the Read functions wrap it in a message with the
 * path and an example line.
 */
#include "settingsfiles.h"

#include "messagetext.h"
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <limits>

namespace settings {
namespace {

// Only the start of a settings file is read: one line is all it holds.
constexpr qint64 kReadLength = 4096;

// A field is quoted short, a file of junk is not echoed whole; a control
// character in it (a NUL) is written out.
QString Quoted(const QString& field) { return fileio::Quoted(field); }

// The first `count` numbers of a settings file's text, or nothing when it
// holds fewer.
std::optional<QList<double>> ParseNumbers(const QByteArray& bytes, int count, QString* why) {
    const QString text = QString::fromUtf8(bytes);
    // A run of separators counts as one and empty parts are dropped, so "4,,9600" and "4" above
    // "9600" both read as 4 and 9600.
    const QStringList fields = text.split(QRegularExpression(QStringLiteral("[,\\r\\n]+")), Qt::SkipEmptyParts);
    QList<double> out;
    for (const QString& field : fields) {
        // Stops before looking at further fields, so "4,9600,abc" is accepted when two numbers are
        // wanted.
        if (out.size() == count) break;
        bool ok = false;
        // The C locale keeps the decimal point a dot whatever the desktop's language.
        const double v = QLocale::c().toDouble(field.trimmed(), &ok);
        // The finite check matters most for the channel 1 type, which gets no range check later.
        if (!ok || !std::isfinite(v)) {
            *why = QStringLiteral("“%1”不是数字").arg(Quoted(field.trimmed()));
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

// The numbers of a settings file. A FIFO, directory or device in its place
// is reported at once, never waited on.
std::optional<QList<double>> ReadNumbers(const QString& path, int count, QString* why) {
    const fileio::ReadResult r = fileio::ReadRegularFile(path, kReadLength, true);
    if (!r.ok()) {
        *why = r.error;
        return std::nullopt;
    }
    return ParseNumbers(r.bytes, count, why);
}

// Must hold before a value is cast to int: 4.0 passes, 4.5 and anything outside lo..hi do not.
bool FitsInt(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

bool WriteLine(const QString& path, const QString& line, QString* error) {
    return fileio::WriteFileSafely(path, (line + QStringLiteral("\r\n")).toLatin1(), error);
}

}  // namespace

// An empty `n` means the earlier stage has already set `why`, which is then left alone. When `n`
// is set it holds at least the two numbers indexed here.
static std::optional<CommSettings> CommSettingsFrom(const std::optional<QList<double>>& n, QString* why) {
    if (n && FitsInt((*n)[0], -32768, 32767) && FitsInt((*n)[1], 1, std::numeric_limits<qint32>::max()))
        return CommSettings{int((*n)[0]), qint32((*n)[1])};
    if (n) *why = QStringLiteral("串口号或波特率不是整数");
    return std::nullopt;
}

// Channel 1's type stays a double and may have a fraction: "3.5,2,1" is valid, "3,2.5,1" is not.
static std::optional<ModSettings> ModSettingsFrom(const std::optional<QList<double>>& n, QString* why) {
    if (n && FitsInt((*n)[1], -32768, 32767) && FitsInt((*n)[2], -32768, 32767))
        return ModSettings{(*n)[0], int((*n)[1]), int((*n)[2])};
    if (n) *why = QStringLiteral("通道2类型或设备地址不是整数");
    return std::nullopt;
}

// `reason` serves both stages, so the caller's `why` may be null and is written only on failure.
std::optional<CommSettings> ParseCommSet(const QByteArray& text, QString* why) {
    QString reason;
    auto s = CommSettingsFrom(ParseNumbers(text, 2, &reason), &reason);
    if (!s && why) *why = reason;
    return s;
}

std::optional<ModSettings> ParseModSet(const QByteArray& text, QString* why) {
    QString reason;
    auto s = ModSettingsFrom(ParseNumbers(text, 3, &reason), &reason);
    if (!s && why) *why = reason;
    return s;
}

std::optional<CommSettings> ReadCommSet(const QString& programDir, QString* error) {
    const QString path = QDir(programDir).filePath(CommFileName());
    QString why;
    if (auto s = CommSettingsFrom(ReadNumbers(path, 2, &why), &why)) return s;
    // Path and reason go in through one arg call, so a percent sign in the path cannot be taken
    // for a placeholder.
    if (error)
        *error = QStringLiteral("无法读取串口设置文件 %1：%2。\n\n这个文件应有一行：串口号,波特率，例如 4,9600")
                     .arg(QDir::toNativeSeparators(path), why);
    return std::nullopt;
}

std::optional<ModSettings> ReadModSet(const QString& programDir, QString* error) {
    const QString path = QDir(programDir).filePath(ModSetFileName());
    QString why;
    if (auto s = ModSettingsFrom(ReadNumbers(path, 3, &why), &why)) return s;
    if (error)
        *error = QStringLiteral("无法读取设备设置文件 %1：%2。\n\n这个文件应有一行：通道1类型,通道2类型,设备地址，例如 3,2,1")
                     .arg(QDir::toNativeSeparators(path), why);
    return std::nullopt;
}

bool WriteCommSet(const QString& programDir, const CommSettings& s, QString* error) {
    return WriteLine(QDir(programDir).filePath(CommFileName()), QStringLiteral("%1,%2").arg(s.portNumber).arg(s.baudRate), error);
}

// All three values are whole numbers here, so the line written always passes the checks of
// ModSettingsFrom if the last two fit 16 bits.
bool WriteModSet(const QString& programDir, int sensor1Type, int sensor2Type, int address, QString* error) {
    return WriteLine(QDir(programDir).filePath(ModSetFileName()),
                     QStringLiteral("%1,%2,%3").arg(sensor1Type).arg(sensor2Type).arg(address), error);
}

}  // namespace settings
