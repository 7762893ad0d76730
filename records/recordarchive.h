#pragma once
// What the page "记录操作" asks of the record archive, as data: a download
// that ended (完成, 已停止, 串口断开) handed over as its typed result, and
// what the archive made of it. The page knows nothing of where the archive
// lives or how it is written; the window gives it an implementation
// (archivesession.h).
#include "download.h"
#include "downloadnote.h"
#include "newrecords.h"
#include "recorderprofile.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace records {

// What the recorder's record information said, as the page last read it.
struct KnownRecordInfo {
    uint8_t station = 0;
    int count = 0;        // 条数
    qint64 pointer = 0;   // the record pointer (bytes used)
};

// A download as the archive takes it.
struct FinishedDownload {
    QString operation;                  // the button: "按页读取所有记录"
    ops::DownloadResult result;         // every block read, at its address; only intact replies carry bytes
    std::optional<KnownRecordInfo> info;  // the record information the recorder gave; nothing: not known
    QDateTime started;                  // in UTC
    DownloadEnd end = DownloadEnd::Completed;
    uint8_t station = 1;
    settings::RecorderProfile profile;  // the channels and their point types
    std::optional<ops::NewRecordsPlan> plan;  // "只读新记录": how the memory was read
};

// What the archive made of a download: the line for the download's note, or
// the fault for the outcome line. Both empty: archiving is off.
struct ArchiveNote {
    QString line;   // "已归档 n 条，新增 m 条，冲突 k 条"
    QString fault;  // why it was not archived
};

class RecordArchive {
public:
    virtual ~RecordArchive() = default;
    // Whether downloads are archived at all.
    virtual bool archiving() const = 0;
    // Nothing when the recorder's name for a download from `station` can be
    // used; else why (said before anything is sent).
    virtual std::optional<QString> nameProblem(uint8_t station) const = 0;
    // The mark of the recorder's last download that left one, for
    // "只读新记录": nothing when there is none, nothing and `why` when the
    // archive cannot tell.
    virtual std::optional<ops::MemoryMark> lastMemory(uint8_t station, QString* why) = 0;
    // Keeps what was read. Never loses it: a fault only comes back in words.
    virtual ArchiveNote archive(const FinishedDownload& download) = 0;
};

// `result` with the bytes of every block whose reply did not come through
// intact removed (the fixed waits keep whatever arrived, for the data
// source; the archive takes only what the recorder verifiably sent).
ops::DownloadResult IntactOnly(ops::DownloadResult result);

}  // namespace records
