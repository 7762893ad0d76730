#pragma once
// How a download ended, told in one line for the status bar: what was read,
// how many bytes, how long it took and why it ended. Nothing here touches a
// widget.
#include "recordlayout.h"

#include <QString>

namespace records {

enum class DownloadEnd {
    Completed,      // every block or record asked for was read
    Stopped,        // "停止"
    PortLost,       // the adapter was unplugged or the port broke
    AddressLimit,   // records beyond the 65535 address limit were left unread
};

struct DownloadSummary {
    QString what;          // the button's caption: "按页读取所有记录"
    bool blocks = true;    // counted in blocks (pages) or in records
    qint64 count = 0;      // blocks or records read
    qint64 bytes = 0;      // bytes of record memory received
    qint64 elapsedMs = 0;
    DownloadEnd end = DownloadEnd::Completed;
    qint64 firstUnreadBlock = -1;  // with AddressLimit
};

// "按页读取所有记录 完成：3 块，600 字节，用时 3.3 秒"
QString DownloadNote(const DownloadSummary& s);

// The same facts after what the outcome line says of the replies: "完成，600
// 字节，用时 3.3 秒".
QString DownloadEnding(const DownloadSummary& s);

// The word for how it ended: 完成, 已停止, 串口断开.
QString EndWord(DownloadEnd end);

// Whether the page loop, stopped by the address limit before block
// `firstUnread`, left stored records unread: the record count says more
// records than the blocks read hold. A count that is unknown (an empty or
// non-numeric box) or 0 says nothing is left.
bool RecordsLeftBeyond(qint64 firstUnread, const QString& recordCountBox, const Layout& layout);

}  // namespace records
