/*
 * Plans a download that continues from an earlier mark instead of reading the whole record memory.
 * PlanNewRecords starts from the full plan and narrows it to the bytes past the old pointer only
 * once the pointer, the count and the marked records have all passed their checks, so an early
 * return leaves the full plan in place. MarkOf builds the mark for the next time out of blocks
 * already read and sends nothing itself.
 */
#include "newrecords.h"

#include <vector>

namespace ops {

bool Usable(const MemoryMark& mark, const records::Layout& layout) {
    const qint64 rb = layout.recordBytes();
    if (mark.pointer == 0) return mark.first.isEmpty() && mark.last.isEmpty();
    return mark.pointer >= rb && mark.pointer % rb == 0 && mark.first.size() == rb && mark.last.size() == rb;
}

namespace {

// The `length` bytes at `address`, when an intact read holds every one of them.
std::optional<QByteArray> BytesAt(qint64 address, qint64 length, const QList<BlockRead>& reads) {
    QByteArray out(length, '\0');
    std::vector<bool> have(size_t(length), false);
    for (const BlockRead& b : reads) {
        if (!b.ok()) continue;
        // Bytes beyond the registers asked for are ignored, and a short block fills only what it
        // holds. A record split over two blocks is still pieced together, since each byte is
        // placed by its own address.
        const qint64 n = std::min<qint64>(b.data.size(), 2 * qint64(b.span.registers));
        for (qint64 k = 0; k < n; ++k) {
            const qint64 at = b.span.address + k - address;
            if (at < 0 || at >= length) continue;
            out[at] = b.data[k];
            have[size_t(at)] = true;
        }
    }
    for (bool h : have)
        if (!h) return std::nullopt;
    return out;
}

}  // namespace

std::optional<MemoryMark> MarkOf(qint64 pointer, const QList<BlockRead>& reads, const records::Layout& layout) {
    const qint64 rb = layout.recordBytes();
    MemoryMark m;
    m.pointer = pointer;
    // An empty memory has no records to find, so its mark is valid with both left empty.
    if (pointer == 0) return m;
    if (pointer < rb || pointer % rb != 0) return std::nullopt;
    const auto first = BytesAt(0, rb, reads);
    const auto last = BytesAt(pointer - rb, rb, reads);
    if (!first || !last) return std::nullopt;
    m.first = *first;
    m.last = *last;
    return m;
}

qint64 NewRecordsPlan::fingerprintBytes() const {
    qint64 n = 0;
    for (const BlockRead& b : fingerprint) n += 2 * qint64(b.span.registers);
    return n;
}

NewRecordsPlan PlanNewRecords(Download& download, uint8_t station, const std::optional<MemoryMark>& known, int count,
                              qint64 pointer, const records::Layout& layout, const QList<BlockSpan>& whole) {
    NewRecordsPlan plan;
    plan.blocks = whole;
    const qint64 rb = layout.recordBytes();
    if (!known || !Usable(*known, layout)) return plan;
    const qint64 before = known->pointer / rb;  // the records the mark covers
    // With 20-byte records, a mark at pointer 100 covers 5 records; a pointer now at 80, or a
    // count of 4, means the memory was restarted, and no comparison read is spent on it.
    if (pointer < known->pointer || count < before) {
        plan.basis = NewBasis::Changed;
        return plan;
    }
    if (known->pointer > 0) {
        // The first record, and the one just before the old pointer (the same
        // record when there was only one).
        QList<qint64> addresses{0};
        // With a single record this address would be 0 again, so it is read once.
        if (known->pointer - rb > 0) addresses << known->pointer - rb;
        for (qint64 address : addresses) {
            bool interrupted = false;
            const BlockRead b = download.read(station, BlockSpan{address, layout.recordRegisters()}, &interrupted);
            if (interrupted) {
                plan.interrupted = true;
                return plan;
            }
            if (b.sent) plan.fingerprint << b;
            if (!b.ok() || b.data.size() < rb) {
                plan.basis = NewBasis::Unread;
                return plan;
            }
            const QByteArray& marked = address == 0 ? known->first : known->last;
            if (b.data.left(rb) != marked) {
                plan.basis = NewBasis::Changed;
                return plan;
            }
        }
    }
    // An empty mark also arrives here, without any read, and continues from byte 0.
    plan.basis = NewBasis::Continued;
    plan.from = known->pointer;
    plan.skipped = before;
    plan.blocks = RangeBlocks(known->pointer, pointer);
    return plan;
}

}  // namespace ops
