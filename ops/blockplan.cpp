#include "blockplan.h"

#include "recordlayout.h"
#include "registermap.h"

#include <algorithm>

namespace ops {
namespace reg = modbus::reg;

QList<BlockSpan> PointerBlocks(qint64 bytes) { return RangeBlocks(0, bytes); }

QList<BlockSpan> RangeBlocks(qint64 from, qint64 to) {
    from = std::max<qint64>(from, 0);
    to = std::min<qint64>(to, qint64(records::kLastAddress) + 1);
    QList<BlockSpan> out;
    for (qint64 address = from; address < to; address += reg::kBlockBytes) {
        const qint64 left = std::min<qint64>(to - address, reg::kBlockBytes);
        out << BlockSpan{address, int((left + 1) / 2)};
    }
    return out;
}

QList<BlockSpan> PageLoopBlocks(qint64 last) {
    QList<BlockSpan> out;
    for (qint64 i = 0; i <= last && records::AddressFits(records::Layout::blockAddress(i)); ++i)
        out << BlockSpan{records::Layout::blockAddress(i), reg::kBlockRegisters};
    return out;
}

BlockSpan NextPiece(qint64 start, qint64 from, qint64 end, qint64 reach,
                    const std::function<bool(const BlockSpan&)>& clashes) {
    const BlockSpan rest{from, int((end - from + 1) / 2)};
    if (!clashes) return rest;
    // At the block's start, and in the last block, the rest of the block;
    // within a block that another follows, pieces reach on into the next
    // one, each of a block's length where that is free: a read of the length
    // the recorder is known for, and no request of its own for the rest.
    if ((from == start || reach <= end) && !clashes(rest)) return rest;
    const int most = int(std::min<qint64>(reg::kBlockRegisters, (std::max(reach, end) - from + 1) / 2));
    for (int n = most; n > 0; --n)
        if (const BlockSpan piece{from, n}; !clashes(piece)) return piece;
    return rest;
}

}  // namespace ops
