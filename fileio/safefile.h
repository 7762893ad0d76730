#pragma once
// Reading and replacing the program's own files so that nothing is lost and
// nothing hangs.
//
// Reading: a FIFO, a directory or a device standing where a settings file
// belongs is reported, never waited on.
//
// Replacing: the new contents go into a temporary file beside the target;
// every write, the sync to disk and the close are checked, and only then is
// the temporary file renamed over the target. On any failure the old file
// is left exactly as it was and `error` says which step failed and why.
// A symbolic link is followed (its target gets the new contents and the
// link stays), the file's mode is kept, and a read-only file or anything
// that is not a regular file is refused.
//
// Any file the program writes goes through WriteFileSafely (the whole
// contents at once) or ReplaceFileSafely (for a library that writes the
// file itself under a name it is given).
#include <QByteArray>
#include <QString>
#include <functional>

namespace fileio {

// The language of the messages below: Chinese for the window's operator
// (the default), English for the command line. Chosen once, at start-up.
enum class MessageLanguage { Chinese, English };
void SetMessageLanguage(MessageLanguage language);

struct ReadResult {
    enum class Status { Ok, Missing, NotRegular, TooLarge, Failed };
    Status status = Status::Failed;
    QByteArray bytes;  // Ok: the contents (at most the bytes asked for)
    QString error;     // otherwise: why, for the operator
    bool ok() const { return status == Status::Ok; }
};

// The contents of the regular file at `path`, without ever blocking on it.
// A file larger than `maxBytes` gives TooLarge, unless `truncate`: then its
// first `maxBytes` bytes are returned.
ReadResult ReadRegularFile(const QString& path, qint64 maxBytes, bool truncate = false);

// What a file at `path` is, in words ("目录", "命名管道(FIFO)", "设备文件", ...),
// or empty when it is a regular file or there is none.
QString NonRegularKind(const QString& path);

// Whether `path` may be replaced: true when nothing is there yet, or a
// regular file (links followed) that is not read-only. `resolved` gets the
// path that will actually be written.
bool CheckReplaceable(const QString& path, QString* error = nullptr, QString* resolved = nullptr);

// Replaces (or creates) the file at `path` with `contents`.
bool WriteFileSafely(const QString& path, const QByteArray& contents, QString* error = nullptr);

// Replaces (or creates) the file at `path` with what `fill` writes at the
// temporary path it is given. `fill` returns false, with its reason, when it
// could not write the complete file; the target is then untouched.
using FillFunction = std::function<bool(const QString& tempPath, QString* error)>;
bool ReplaceFileSafely(const QString& path, const FillFunction& fill, QString* error = nullptr);

}  // namespace fileio
