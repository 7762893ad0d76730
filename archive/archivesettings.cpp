/*
 * Turns the archive settings into lines of key=value text and back, and keeps that text in one
 * file. Writing runs ArchiveSettingsProblem first and FormatArchiveSettings after it; reading
 * decodes the bytes, and ParseArchiveSettings applies the same name and location checks line by
 * line. A bad line makes the reader fall back to the defaults for everything, while an unusable
 * location costs only the location. Reasons travel back as text, through optional results or
 * through pointers that may be null.
 */
#include "archivesettings.h"

#include "archive.h"
#include "archiverecords.h"
#include "messagetext.h"
#include "safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace archive {
namespace {

// Leaves room for the largest valid settings: 500 name lines of 64 three-byte characters take 500
// × (5 + 192 + 2) = 99,500 bytes, well below the 262,144 given here.
constexpr qint64 kMaxFileBytes = 256 * 1024;
// Counted in UTF-16 units, as QString::size gives them. The location box of the archive page has
// the same 4096 as its maximum length, so change both together.
constexpr int kMaxLocationChars = 4096;

// Takes exactly "0" or "1"; "true", "01" or " 1" give nothing, which the parser turns into an
// error for the whole text.
std::optional<bool> Flag(const QString& v) {
    if (v == u"1") return true;
    if (v == u"0") return false;
    return std::nullopt;
}

}  // namespace

// Nothing is escaped: a line break inside a name would be read back as an extra line. Settings
// therefore have to pass ArchiveSettingsProblem first, as WriteArchiveSet sees to.
QString FormatArchiveSettings(const ArchiveSettings& s) {
    QString out;
    out += QStringLiteral("archive=%1\r\n").arg(s.archive ? 1 : 0);
    out += QStringLiteral("newonly=%1\r\n").arg(s.newOnly ? 1 : 0);
    out += QStringLiteral("recorder=%1\r\n").arg(s.recorder);
    for (const QString& n : s.names) out += QStringLiteral("name=%1\r\n").arg(n);
    // Only when one is chosen: a file of the default location stays as it was.
    if (!s.location.isEmpty()) out += QStringLiteral("location=%1\r\n").arg(s.location);
    return out;
}

std::optional<QString> ArchiveLocationProblem(const QString& location) {
    if (location.isEmpty()) return std::nullopt;
    if (std::any_of(location.begin(), location.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }))
        return QStringLiteral("档案位置中不能有控制字符");
    if (location.size() > kMaxLocationChars) return QStringLiteral("档案位置最多 %1 个字符").arg(kMaxLocationChars);
    if (location.trimmed() != location) return QStringLiteral("档案位置的前后不能有空格");
    if (IsServerUrl(location)) {
        QString why;
        if (!ParseServerUrl(location, &why)) return why;
        return std::nullopt;
    }
    if (!QDir::isAbsolutePath(location))
        return QStringLiteral("档案位置应为档案文件的完整路径（如 /srv/soil/archive.sqlite）或 postgresql://[用户@]主机[:端口]/数据库");
    // isDir looks at the disk, so the answer can change: a path accepted when saved is refused at
    // a later read if a folder has that name by then.
    if (location.endsWith(u'/') || location.endsWith(u'\\') || QFileInfo(location).isDir())
        return QStringLiteral("档案位置 %1 是文件夹，应为文件").arg(QDir::toNativeSeparators(location));
    return std::nullopt;
}

std::optional<QString> ArchiveSettingsProblem(const ArchiveSettings& s) {
    if (const auto why = ArchiveLocationProblem(s.location)) return *why;
    if (s.names.size() > kMaxRecorderNames) return QStringLiteral("记录仪名称最多 %1 个").arg(kMaxRecorderNames);
    QSet<QString> seen;
    for (const QString& n : s.names) {
        if (const auto why = RecorderNameProblem(n)) return *why;
        if (seen.contains(n)) return QStringLiteral("记录仪名称“%1”重复").arg(n);
        seen.insert(n);
    }
    // The chosen recorder is checked by itself; it need not be among the names.
    if (!s.recorder.isEmpty()) {
        if (const auto why = RecorderNameProblem(s.recorder)) return *why;
    }
    return std::nullopt;
}

std::optional<ArchiveSettings> ParseArchiveSettings(const QString& text, QString* why, QString* locationNote) {
    auto bad = [why](int line, const QString& what) -> std::optional<ArchiveSettings> {
        if (why) *why = QStringLiteral("第 %1 行%2").arg(line).arg(what);
        return std::nullopt;
    };
    ArchiveSettings s;
    s.names.clear();
    bool haveArchive = false, haveNew = false, haveRecorder = false, haveLocation = false;
    QString note;
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = body.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    int number = 0;
    for (const QString& line : lines) {
        // Blank lines count too, so the number in a message is the one a text editor shows.
        ++number;
        if (line.isEmpty()) continue;
        // Only the first = separates: "name=a=b" gives the name "a=b". Nothing is trimmed, so
        // "archive =1" has an unknown key.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) return bad(number, QStringLiteral("不是“名称=值”：%1").arg(fileio::Quoted(line)));
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == u"archive" || key == u"newonly") {
            bool& have = key == u"archive" ? haveArchive : haveNew;
            const auto f = Flag(value);
            if (have) return bad(number, QStringLiteral("：%1 出现了两次").arg(key));
            if (!f) return bad(number, QStringLiteral("：%1 只能是 0 或 1，而不是 %2").arg(key, fileio::Quoted(value)));
            have = true;
            (key == u"archive" ? s.archive : s.newOnly) = *f;
        } else if (key == u"recorder") {
            if (haveRecorder) return bad(number, QStringLiteral("：recorder 出现了两次"));
            haveRecorder = true;
            if (!value.isEmpty())
                if (const auto w = RecorderNameProblem(value)) return bad(number, QStringLiteral("：%1").arg(*w));
            s.recorder = value;
        } else if (key == u"name") {
            if (const auto w = RecorderNameProblem(value)) return bad(number, QStringLiteral("：%1").arg(*w));
            if (s.names.contains(value)) return bad(number, QStringLiteral("：记录仪名称“%1”重复").arg(value));
            // Compared with >= because the value is not in the list yet: with 499 names the 500th
            // goes in, with 500 the next is refused.
            if (s.names.size() >= kMaxRecorderNames)
                return bad(number, QStringLiteral("：记录仪名称最多 %1 个").arg(kMaxRecorderNames));
            s.names << value;
        } else if (key == u"location") {
            if (haveLocation) return bad(number, QStringLiteral("：location 出现了两次"));
            // Set before the value is judged, so a second location line is an error even after an
            // unusable first one.
            haveLocation = true;
            // Never kept when it cannot be used: the archive stays in the data folder.
            if (const auto w = ArchiveLocationProblem(value))
                note = QStringLiteral("%1 第 %2 行的档案位置无法使用（%3），档案用数据文件夹中的 %4")
                           .arg(ArchiveSetFileName())
                           .arg(number)
                           .arg(*w, ArchiveFileName());
            else
                s.location = value;
        } else {
            return bad(number, QStringLiteral("：不认识的名称 %1").arg(fileio::Quoted(key)));
        }
    }
    if (locationNote) *locationNote = note;
    return s;
}

ArchiveSettings ReadArchiveSet(const QString& dir, QString* note, QString* locationNote) {
    // Emptied first, because the missing-file return and a failed parse leave it as it is.
    if (locationNote) locationNote->clear();
    const fileio::ReadResult r = fileio::ReadRegularFile(QDir(dir).filePath(ArchiveSetFileName()), kMaxFileBytes);
    if (r.status == fileio::ReadResult::Status::Missing) return {};
    QString why;
    if (r.ok()) {
        const QString text = QString::fromUtf8(r.bytes);
        // fromUtf8 replaces invalid bytes instead of failing, so encoding the text again and
        // comparing is what finds them.
        if (text.toUtf8() != r.bytes) why = QStringLiteral("不是 UTF-8 文本");
        else if (const auto s = ParseArchiveSettings(text, &why, locationNote)) return *s;
    } else {
        why = r.error;
    }
    if (note)
        *note = QStringLiteral("%1 无法使用（%2），归档按默认设置（归档下载的记录，不只读新记录）").arg(ArchiveSetFileName(), why);
    return {};
}

bool WriteArchiveSet(const QString& dir, const ArchiveSettings& s, QString* error) {
    // Checked before the file is touched, so refused settings leave the stored ones in place.
    if (const auto why = ArchiveSettingsProblem(s)) {
        if (error) *error = *why;
        return false;
    }
    return fileio::WriteFileSafely(QDir(dir).filePath(ArchiveSetFileName()), FormatArchiveSettings(s).toUtf8(), error);
}

}  // namespace archive
