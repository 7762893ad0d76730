/*
 * Converts the fast-link settings between their one-line file, the LinkSettings struct and the
 * values typed by the operator. The file and the input boxes go through the same WholeIn check
 * with the same limits, so both accept the same ranges. Reading falls back to the defaults, while
 * typed input is answered with a message.
 */
#include "linksettings.h"

#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace settings {
namespace {

// A whole decimal number in lo..hi, spaces around it allowed.
std::optional<int> WholeIn(const QString& text, int lo, int hi) {
    bool ok = false;
    // A number too large for int also clears `ok`, so overflow is refused like any other bad text.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
}

}  // namespace

QString FormatLinkSettings(const LinkSettings& s) {
    return QStringLiteral("%1,%2,%3").arg(s.fast ? 1 : 0).arg(s.timeoutMs).arg(s.retries);
}

std::optional<LinkSettings> ParseLinkSettings(const QString& text) {
    QString line = text;
    if (line.endsWith(QStringLiteral("\r\n"))) line.chop(2);
    else if (line.endsWith(u'\n')) line.chop(1);
    const QStringList f = line.split(u',');
    if (f.size() != 3) return std::nullopt;
    const auto fast = WholeIn(f[0], 0, 1);
    const auto timeout = WholeIn(f[1], kTimeoutMinMs, kTimeoutMaxMs);
    const auto retries = WholeIn(f[2], 0, kRetriesMax);
    // All or nothing: "1,20,2" is refused whole because 20 is below the minimum timeout, and the
    // valid fields are not kept.
    if (!fast || !timeout || !retries) return std::nullopt;
    return LinkSettings{*fast == 1, *timeout, *retries};
}

LinkSettings ReadLinkSet(const QString& programDir, QString* note) {
    // Never waits on a FIFO or device standing in the file's place.
    const fileio::ReadResult r = fileio::ReadRegularFile(QDir(programDir).filePath(LinkFileName()), 256, true);
    if (r.status == fileio::ReadResult::Status::Missing) return {};
    if (r.ok()) {
        if (const auto s = ParseLinkSettings(QString::fromLatin1(r.bytes))) return *s;
    }
    // The message states the default values in words, so it must change with the initialisers in
    // LinkSettings. A missing file has already returned above without a note.
    if (note)
        *note = QStringLiteral("%1 无法读取，快速通讯按默认设置（关闭，超时 1000 ms，重试 2 次）").arg(LinkFileName());
    return {};
}

bool WriteLinkSet(const QString& programDir, const LinkSettings& s, QString* error) {
    return fileio::WriteFileSafely(QDir(programDir).filePath(LinkFileName()),
                                   (FormatLinkSettings(s) + QStringLiteral("\r\n")).toLatin1(), error);
}

// The timeout is checked first, so when both boxes are wrong only the timeout is reported.
std::variant<LinkSettings, QString> ReadLinkInput(bool fast, const QString& timeoutText, const QString& retriesText) {
    const auto timeout = WholeIn(timeoutText, kTimeoutMinMs, kTimeoutMaxMs);
    if (!timeout)
        return QStringLiteral("“应答超时(ms)”必须是 %1 到 %2 之间的整数毫秒数").arg(kTimeoutMinMs).arg(kTimeoutMaxMs);
    const auto retries = WholeIn(retriesText, 0, kRetriesMax);
    if (!retries) return QStringLiteral("“重试次数”必须是 0 到 %1 之间的整数").arg(kRetriesMax);
    return LinkSettings{fast, *timeout, *retries};
}

}  // namespace settings
