#pragma once
// Saved data brought back into the data source ("打开…"): a page.txt written
// by the downloads, or any other text file. Nothing here touches a widget.
//
// A page.txt holds one quoted data text a line (see downloadfiles.h): the
// data texts are taken one after the other, in the order of the lines, as
// the page loops append them. Any other text is taken as it stands. A file that is empty, too large, or not text (NUL or other
// control bytes, or not UTF-8) gives nothing and the reason.
#include <QByteArray>
#include <QString>
#include <optional>

namespace records {

// Files above this size are refused: a full record memory is a few hundred
// thousand characters, and page.txt grows by that much a download.
inline constexpr qint64 kSavedTextMaxBytes = 64LL * 1024 * 1024;

struct SavedText {
    QString text;
    int quotedLines = -1;  // the lines of a page.txt taken; -1 for a text taken as it stands
};

std::optional<SavedText> SavedTextFromBytes(const QByteArray& bytes, QString* why = nullptr);
// Reads the file at `path` and does the same.
std::optional<SavedText> ReadSavedText(const QString& path, QString* why = nullptr);

}  // namespace records
