#pragma once
// Which blocks of record memory a download reads. Record memory is read in
// blocks of 100 registers (200 bytes) from address 0; the 16-bit address
// field of the request reaches the first 65 536 bytes only.
#include <QList>
#include <QtGlobal>
#include <functional>

namespace ops {

struct BlockSpan {
    qint64 address = 0;  // byte address in record memory
    int registers = 0;   // 16-bit registers to read
    friend bool operator==(const BlockSpan&, const BlockSpan&) = default;
};

// The blocks that cover the first `bytes` bytes of record memory (what the
// record pointer says is used), the last one only as long as needed: an odd
// count ends in a whole register. A pointer of 0 or less gives none; one past
// the address range covers the whole range.
QList<BlockSpan> PointerBlocks(qint64 bytes);

// The blocks that cover the bytes from `from` up to `to` (not included),
// from `from` on in blocks of 100 registers, the last one only as long as
// needed, as far as the address range reaches. None when `to` is not past
// `from`.
QList<BlockSpan> RangeBlocks(qint64 from, qint64 to);

// The blocks 0 .. `last` of the page loop, each a whole block, as far as
// their addresses reach: a plan shorter than last + 1 blocks stopped at the
// end of the address range.
QList<BlockSpan> PageLoopBlocks(qint64 last);

// The next read of the block from `start` to `end` (not included), whose
// bytes are in up to `from`; `reach` is the end of the block after it when
// that one follows on, else `end`. At the block's start, and in the last
// block: what is left of the block, unless `clashes` says its reply could be
// taken for one still owed. Otherwise the longest read of at most a block's
// registers, from `from` and no further than `reach`, that does not clash
// (its bytes past `end` belong to the next block). When every read clashes:
// what is left of the block.
BlockSpan NextPiece(qint64 start, qint64 from, qint64 end, qint64 reach,
                    const std::function<bool(const BlockSpan&)>& clashes);

}  // namespace ops
