#include "archivesettings.h"

#include "archiverecords.h"
#include "messagetext.h"
#include "safefile.h"

#include <QDir>
#include <QSet>

namespace archive {
namespace {

constexpr qint64 kMaxFileBytes = 256 * 1024;

std::optional<bool> Flag(const QString& v) {
    if (v == u"1") return true;
    if (v == u"0") return false;
    return std::nullopt;
}

}  // namespace

QString FormatArchiveSettings(const ArchiveSettings& s) {
    QString out;
    out += QStringLiteral("archive=%1\r\n").arg(s.archive ? 1 : 0);
    out += QStringLiteral("newonly=%1\r\n").arg(s.newOnly ? 1 : 0);
    out += QStringLiteral("recorder=%1\r\n").arg(s.recorder);
    for (const QString& n : s.names) out += QStringLiteral("name=%1\r\n").arg(n);
    return out;
}

std::optional<QString> ArchiveSettingsProblem(const ArchiveSettings& s) {
    if (s.names.size() > kMaxRecorderNames) return QStringLiteral("记录仪名称最多 %1 个").arg(kMaxRecorderNames);
    QSet<QString> seen;
    for (const QString& n : s.names) {
        if (const auto why = RecorderNameProblem(n)) return *why;
        if (seen.contains(n)) return QStringLiteral("记录仪名称“%1”重复").arg(n);
        seen.insert(n);
    }
    if (!s.recorder.isEmpty()) {
        if (const auto why = RecorderNameProblem(s.recorder)) return *why;
    }
    return std::nullopt;
}

std::optional<ArchiveSettings> ParseArchiveSettings(const QString& text, QString* why) {
    auto bad = [why](int line, const QString& what) -> std::optional<ArchiveSettings> {
        if (why) *why = QStringLiteral("第 %1 行%2").arg(line).arg(what);
        return std::nullopt;
    };
    ArchiveSettings s;
    s.names.clear();
    bool haveArchive = false, haveNew = false, haveRecorder = false;
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = body.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    int number = 0;
    for (const QString& line : lines) {
        ++number;
        if (line.isEmpty()) continue;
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
            if (s.names.size() >= kMaxRecorderNames)
                return bad(number, QStringLiteral("：记录仪名称最多 %1 个").arg(kMaxRecorderNames));
            s.names << value;
        } else {
            return bad(number, QStringLiteral("：不认识的名称 %1").arg(fileio::Quoted(key)));
        }
    }
    return s;
}

ArchiveSettings ReadArchiveSet(const QString& dir, QString* note) {
    const fileio::ReadResult r = fileio::ReadRegularFile(QDir(dir).filePath(ArchiveSetFileName()), kMaxFileBytes);
    if (r.status == fileio::ReadResult::Status::Missing) return {};
    QString why;
    if (r.ok()) {
        const QString text = QString::fromUtf8(r.bytes);
        if (text.toUtf8() != r.bytes) why = QStringLiteral("不是 UTF-8 文本");
        else if (const auto s = ParseArchiveSettings(text, &why)) return *s;
    } else {
        why = r.error;
    }
    if (note)
        *note = QStringLiteral("%1 无法使用（%2），归档按默认设置（归档下载的记录，不只读新记录）").arg(ArchiveSetFileName(), why);
    return {};
}

bool WriteArchiveSet(const QString& dir, const ArchiveSettings& s, QString* error) {
    if (const auto why = ArchiveSettingsProblem(s)) {
        if (error) *error = *why;
        return false;
    }
    return fileio::WriteFileSafely(QDir(dir).filePath(ArchiveSetFileName()), FormatArchiveSettings(s).toUtf8(), error);
}

}  // namespace archive
