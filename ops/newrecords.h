#pragma once
// Only the new records. What is known of a recorder's record memory from its
// last download (the pointer then, the record at address 0 and the record
// just before that pointer) is compared, before a download, with the memory
// as it is now: two small reads of one record each. When the memory still
// begins with the same records, only the bytes from the old pointer to the
// new one are read; otherwise (the memory was cleared, the pointer went
// back, another recorder answers) everything is.
//
// Nothing here knows where the mark is kept: the caller passes it in, and
// takes the mark of what was read (MarkOf) to keep for the next time.
#include "blockplan.h"
#include "download.h"
#include "recordlayout.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <optional>

namespace ops {

// A record memory as a download found it.
struct MemoryMark {
    qint64 pointer = 0;  // the record pointer (bytes used)
    QByteArray first;    // the record at address 0, as stored (empty when the pointer is 0)
    QByteArray last;     // the record just before the pointer (empty when the pointer is 0)
    friend bool operator==(const MemoryMark&, const MemoryMark&) = default;
};

// Whether a mark can stand for a memory of `layout`: a pointer of 0 with no
// records, or a pointer on a record boundary with both records whole.
bool Usable(const MemoryMark& mark, const records::Layout& layout);

// The mark of a memory whose pointer is `pointer`, from the intact reads of
// `reads` (a download's blocks and any other reads of record memory).
// Nothing when the pointer is not on a record boundary or either record was
// not read whole.
std::optional<MemoryMark> MarkOf(qint64 pointer, const QList<BlockRead>& reads, const records::Layout& layout);

enum class NewBasis {
    Continued,     // the memory still begins with the marked records: the bytes after the old pointer
    NothingKnown,  // no usable mark: everything
    Changed,       // the pointer or the count went back, or a marked record differs: everything, a fresh start
    Unread,        // a record to compare did not come through: everything
};

struct NewRecordsPlan {
    NewBasis basis = NewBasis::NothingKnown;
    qint64 from = 0;               // the first byte the plan reads (the old pointer when continued)
    qint64 skipped = 0;            // records before it, not read again
    QList<BlockSpan> blocks;       // what the download reads
    QList<BlockRead> fingerprint;  // the reads made to compare, in order
    bool interrupted = false;      // the port was lost or the window closed during them
    bool continued() const { return basis == NewBasis::Continued; }
    // The bytes the fingerprint reads asked for.
    qint64 fingerprintBytes() const;
};

// The plan of a download of the new records of `station`, whose record
// information now gives `count` and `pointer`. `known`: the mark of the last
// download, if any; `whole`: the plan that reads everything (the pointer's
// blocks, or the page loop). The records to compare are read through
// `download` (its policy, without its pause), only when the pointer and the
// count have not gone back.
NewRecordsPlan PlanNewRecords(Download& download, uint8_t station, const std::optional<MemoryMark>& known, int count,
                              qint64 pointer, const records::Layout& layout, const QList<BlockSpan>& whole);

}  // namespace ops
