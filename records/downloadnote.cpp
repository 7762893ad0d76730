/*
 * Words the end of a download for the status bar and the outcome line, and judges whether records
 * remain past the address limit. Both texts take their word from EndWord and finish with
 * AddressLimitWords, which is empty for every other kind of end.
 */
#include "downloadnote.h"


namespace records {

QString EndWord(DownloadEnd end) {
    switch (end) {
    case DownloadEnd::Completed: return QStringLiteral("完成");
    case DownloadEnd::Stopped: return QStringLiteral("已停止");
    case DownloadEnd::PortLost: return QStringLiteral("串口断开");
    // Reads as completed on purpose: the limit itself is told by the suffix from
    // AddressLimitWords.
    case DownloadEnd::AddressLimit: return QStringLiteral("完成");
    }
    return {};
}

namespace {

QString Seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); }

QString AddressLimitWords(const DownloadSummary& s) {
    if (s.end != DownloadEnd::AddressLimit) return {};
    return s.firstUnreadBlock >= 0
               ? QStringLiteral("；记录存储器的地址只到 65535，第 %1 块起的记录没有读取").arg(s.firstUnreadBlock)
               : QStringLiteral("；记录存储器的地址只到 65535，其后的记录没有读取");
}

}  // namespace

QString DownloadNote(const DownloadSummary& s) {
    return QStringLiteral("%1 %2：%3 %4，%5 字节，用时 %6 秒")
               .arg(s.what, EndWord(s.end))
               .arg(s.count)
               .arg(s.blocks ? QStringLiteral("块") : QStringLiteral("条记录"))
               .arg(s.bytes)
               .arg(Seconds(s.elapsedMs)) +
           AddressLimitWords(s);
}

QString DownloadEnding(const DownloadSummary& s) {
    return QStringLiteral("%1，%2 字节，用时 %3 秒").arg(EndWord(s.end)).arg(s.bytes).arg(Seconds(s.elapsedMs)) +
           AddressLimitWords(s);
}

bool RecordsLeftBeyond(qint64 firstUnread, const QString& recordCountBox, const Layout& layout) {
    const qint64 count = IntegerPartOrZero(recordCountBox);
    if (count <= 0) return false;
    // Blocks 0 to firstUnread - 1 were read, so its address equals the bytes read. With 10-byte
    // records and firstUnread 328 that is 65600: 6560 records fit, 6561 leave one unread.
    const qint64 bytesRead = Layout::blockAddress(firstUnread);
    return count * layout.recordBytes() > bytesRead;
}

}  // namespace records
