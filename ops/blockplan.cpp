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

}  // namespace ops
