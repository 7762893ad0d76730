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

// Why a file's bytes are refused, for a caller that words it itself.
enum class SavedTextFault { Empty, NotText, NotUtf8, OnlyEmptyData, OnlyBlanks };

std::optional<SavedText> SavedTextFromBytes(const QByteArray& bytes, QString* why = nullptr,
                                            SavedTextFault* fault = nullptr);
// Reads the file at `path` and does the same.
std::optional<SavedText> ReadSavedText(const QString& path, QString* why = nullptr);

// Records seen again. page.txt marks no boundary between downloads, so a
// file appended to by several downloads holds each record once a download.
// A record is the mark 5B 5D and the bytes after it up to the next mark; it
// is the same record as an earlier one when its first 6 + 2 × `channels`
// bytes (the time stamp and a value per channel; at one channel, with the
// mark, ten bytes) are the same. A piece after a mark with fewer bytes is no
// record here and is never taken for a repeat.
struct RecordRepeats {
    int records = 0;   // records in the text
    int repeated = 0;  // of those, the ones seen before
};
RecordRepeats CountRecordRepeats(const QString& dataText, int channels = 1);
// The text with each record once, where it is first seen (the text before
// the first mark dropped, every piece that is no record kept as it is).
QString WithoutRepeatedRecords(const QString& dataText, int channels = 1);

}  // namespace records
