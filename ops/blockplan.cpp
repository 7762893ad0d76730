#include "blockplan.h"

#include "recordlayout.h"
#include "registermap.h"

#include <algorithm>

namespace ops {
namespace reg = modbus::reg;

QList<BlockSpan> PointerBlocks(qint64 bytes) {
    bytes = std::clamp<qint64>(bytes, 0, qint64(records::kLastAddress) + 1);
    QList<BlockSpan> out;
    for (qint64 address = 0; address < bytes; address += reg::kBlockBytes) {
        const qint64 left = std::min<qint64>(bytes - address, reg::kBlockBytes);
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
