#include "savedtext.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

namespace records {
namespace {

std::nullopt_t Refuse(QString* why, const QString& reason) {
    if (why) *why = reason;
    return std::nullopt;
}
std::nullopt_t Refuse(QString* why, SavedTextFault* fault, SavedTextFault f, const QString& reason) {
    if (fault) *fault = f;
    return Refuse(why, reason);
}

// Tab, line feed, form feed and carriage return are the only control bytes
// a text file holds.
bool IsTextByte(unsigned char b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

// The data texts of the lines when every line that is not empty is one
// quoted text (a quote inside is not doubled in page.txt, so a line holds
// exactly two). Nothing when any line is something else.
std::optional<SavedText> QuotedLines(const QString& text) {
    SavedText out;
    out.quotedLines = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        QStringView line = QStringView(text).sliced(start, end - start);
        start = end + 1;
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty()) continue;
        if (line.size() < 2 || line.front() != u'"' || line.back() != u'"' || line.count(u'"') != 2)
            return std::nullopt;
        out.text += line.sliced(1, line.size() - 2);
        ++out.quotedLines;
    }
    if (out.quotedLines == 0) return std::nullopt;
    return out;
}

constexpr QStringView kMark = u"5B 5D ";

// The pieces of the text after each mark, as the decoding splits it.
QList<QStringView> Pieces(const QString& text) {
    QList<QStringView> pieces = QStringView(text).split(kMark);
    pieces.removeFirst();
    return pieces;
}

// The first `bytes` bytes of a piece, one space between them; nothing when
// the piece has fewer.
std::optional<QString> RecordKey(QStringView piece, int bytes) {
    QString key;
    int n = 0;
    for (QStringView field : piece.split(u' ', Qt::SkipEmptyParts)) {
        if (n == bytes) break;
        if (n++) key += u' ';
        key += field;
    }
    if (n < bytes) return std::nullopt;
    return key;
}

}  // namespace

RecordRepeats CountRecordRepeats(const QString& dataText, int channels) {
    RecordRepeats r;
    QSet<QString> seen;
    for (QStringView piece : Pieces(dataText)) {
        const auto key = RecordKey(piece, 6 + 2 * channels);
        if (!key) continue;
        ++r.records;
        if (seen.contains(*key)) ++r.repeated;
        else seen.insert(*key);
    }
    return r;
}

QString WithoutRepeatedRecords(const QString& dataText, int channels) {
    QString out;
    QSet<QString> seen;
    for (QStringView piece : Pieces(dataText)) {
        if (const auto key = RecordKey(piece, 6 + 2 * channels)) {
            if (seen.contains(*key)) continue;
            seen.insert(*key);
        }
        // A data text spells a space before each byte.
        if (!out.endsWith(u' ')) out += u' ';
        out += kMark;
        out += piece;
    }
    return out;
}

std::optional<SavedText> SavedTextFromBytes(const QByteArray& bytes, QString* why, SavedTextFault* fault) {
    using F = SavedTextFault;
    if (bytes.isEmpty()) return Refuse(why, fault, F::Empty, QStringLiteral("文件是空的"));
    for (const char c : bytes)
        if (!IsTextByte(static_cast<unsigned char>(c)))
            return Refuse(why, fault, F::NotText, QStringLiteral("文件中有文本以外的字节，不是文本文件"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return Refuse(why, fault, F::NotUtf8, QStringLiteral("文件不是 UTF-8 编码的文本"));
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    if (auto quoted = QuotedLines(text)) {
        if (quoted->text.isEmpty())
            return Refuse(why, fault, F::OnlyEmptyData, QStringLiteral("文件中的各行都是空的数据（读取时没有收到数据）"));
        return quoted;
    }
    if (text.trimmed().isEmpty()) return Refuse(why, fault, F::OnlyBlanks, QStringLiteral("文件中只有空白"));
    return SavedText{text, -1};
}

std::optional<SavedText> ReadSavedText(const QString& path, QString* why) {
    if (!QFileInfo(path).isFile()) return Refuse(why, QStringLiteral("不是普通文件"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Refuse(why, f.errorString());
    const QByteArray bytes = f.read(kSavedTextMaxBytes + 1);
    if (f.error() != QFileDevice::NoError) return Refuse(why, f.errorString());
    if (bytes.size() > kSavedTextMaxBytes)
        return Refuse(why, QStringLiteral("文件大于 %1 MB").arg(kSavedTextMaxBytes / (1024 * 1024)));
    return SavedTextFromBytes(bytes, why);
}

}  // namespace records
