/*
 * Plans the blocks of a fast download, counts the whole records in what arrived and words the
 * report when something is missing. The position of a block in the list is its only link to record
 * memory: entry i stands at byte i * kBlockBytes, so a lost block must keep its empty entry or
 * everything after it shifts. The count from RecordsRead is handed to FastShortfallText by the
 * caller, together with the same plan the blocks were read by.
 */
#include "fastdownload.h"

#include "registermap.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace records {
namespace {

constexpr int kBlockBytes = modbus::reg::kBlockBytes;
constexpr int kListedBlocks = 10;  // lost blocks named one by one in the report

}  // namespace

QList<FastBlock> FastBlocks(qint64 bytes) {
    QList<FastBlock> out;
    for (qint64 address = 0; address < bytes; address += kBlockBytes) {
        const qint64 left = std::min<qint64>(bytes - address, kBlockBytes);
        // Rounds an odd byte count up to a whole register: 451 bytes give blocks of 100, 100 and
        // 26 registers, the last for 51 bytes.
        out << FastBlock{address, int((left + 1) / 2)};
    }
    return out;
}

int RecordsRead(const FastRead& read, const Layout& layout) {
    qint64 total = 0;
    for (qsizetype i = 0; i < read.blocks.size(); ++i)
        total = std::max<qint64>(total, qint64(i) * kBlockBytes + read.blocks[i].size());
    QByteArray memory(total, '\0');
    // Kept apart from the bytes because a zero in memory may be real data or the gap of a lost
    // block.
    std::vector<bool> arrived(size_t(total), false);
    for (qsizetype i = 0; i < read.blocks.size(); ++i) {
        const QByteArray& b = read.blocks[i];
        const qint64 at = qint64(i) * kBlockBytes;
        // A block longer than 200 bytes cannot come from the plan; its bytes
        // past the next block's start are not taken.
        const qint64 n = std::min<qint64>(b.size(), kBlockBytes);
        for (qint64 k = 0; k < n; ++k) {
            memory[at + k] = b[k];
            arrived[size_t(at + k)] = true;
        }
    }
    const int r = layout.recordBytes();
    int found = 0;
    // Records ignore block borders. With 12-byte records the one at 192 needs bytes 192 to 203, so
    // it drops out when either block 0 or block 1 is lost.
    for (qint64 start = 0; start + r <= total; start += r) {
        bool whole = true;
        for (qint64 k = start; k < start + r && whole; ++k) whole = arrived[size_t(k)];
        if (whole && uint8_t(memory[start]) == 0x5B && uint8_t(memory[start + 1]) == 0x5D) ++found;
    }
    return found;
}

QString FastShortfallText(const FastRead& read, const QList<FastBlock>& plan, int recordsRead, qint64 expected) {
    const bool shortOfCount = expected > 0 && recordsRead < expected;
    if (!shortOfCount && read.lost.isEmpty()) return {};
    QString text = QStringLiteral("快速读取结束：读到 %1 条记录").arg(recordsRead);
    if (shortOfCount) text += QStringLiteral("，比“条数”中的 %1 条少 %2 条").arg(expected).arg(expected - recordsRead);
    text += QStringLiteral("。");
    if (read.lost.isEmpty()) {
        qint64 bytes = 0;
        // Counts what was requested, so an odd pointer shows as one byte more: 451 is reported as
        // 452.
        for (const FastBlock& b : plan) bytes += 2 * b.registers;
        text += QStringLiteral("每个数据块都已读到并校验无误：记录指针所指的 %1 字节中没有更多的记录"
                               "（指针不对时，请先“读记录信息”再读取）。")
                    .arg(bytes);
        return text;
    }
    QStringList names;
    for (int i : read.lost.mid(0, kListedBlocks)) {
        // An index outside the plan still gets an address, from the fixed block size.
        const qint64 address = i < plan.size() ? plan[i].address : qint64(i) * kBlockBytes;
        names << QStringLiteral("第 %1 块（地址 %2）").arg(i + 1).arg(address);
    }
    QString list = names.join(QStringLiteral("、"));
    if (read.lost.size() > kListedBlocks) list += QStringLiteral(" 等共 %1 块").arg(read.lost.size());
    text += QStringLiteral("%1 块重试后仍未读到：%2。已读到的数据都已保留在“数据源”和 page.txt 中；"
                           "请检查连接后再读取一次。")
                .arg(read.lost.size())
                .arg(list);
    return text;
}

}  // namespace records
