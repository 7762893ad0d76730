#pragma once
// A download of record memory: the blocks of a plan (blockplan.h) read one
// after the other over the link, with one of two policies.
//
//   FixedWaits  each request waits the recorder's time for its size, and
//               whatever arrived then is the reply; a pause follows every
//               block. What a reply that failed its checks gives is the
//               caller's choice (keepUnverified).
//   Verified    each reply is checked against its request and asked for
//               again when it is missing or damaged; the next block goes out
//               as soon as the reply is in. Only an intact reply gives data.
//
// Nothing here touches a widget. A caller shows the download from the
// signals (a block about to be read, a block read, progress) and keeps its
// result: every block with its address, its bytes and its verdict.
#include "blockplan.h"
#include "downloadnote.h"
#include "exchange.h"
#include "recordlayout.h"
#include "replycheck.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace modbus {
class ModbusLink;
}

namespace ops {

struct DownloadOptions {
    Policy policy = Policy::FixedWaits;
    // Verified: the response timeout and the further attempts of one block.
    std::chrono::milliseconds timeout{1000};
    int retries = 2;
    // FixedWaits: the pause after each block, and whether a reply that failed
    // its checks keeps what it holds (the data bytes of whatever arrived)
    // or gives nothing.
    std::chrono::milliseconds pause{0};
    bool keepUnverified = false;
    // Whether a block that could not be sent (the port is closed) ends the
    // download, or is passed over as a block without data.
    bool endWhenUnsent = true;
    // How the exchange shows itself: whether the request empties the reply
    // box, and whether it sets the receive threshold to the reply's length.
    bool clearState = false;
    bool setThreshold = false;
    // Verified: the records' layout, when known. A reply whose record marks
    // are not where the block's address puts them (MarksWhereAddressSays)
    // is another request's: the block counts as damaged and is asked again.
    std::optional<records::Layout> layout;
    // Verified: after the last block, every block that stayed lost is asked
    // for once more, with all its retries, before the download ends.
    bool secondPass = false;
};

struct BlockRead {
    BlockSpan span;
    bool sent = false;                            // the request went out
    QByteArray data;                              // the record bytes kept (see the policies)
    QByteArray reply;                             // what was taken as the reply: all that arrived
                                                  // (FixedWaits) or the reply frame (Verified)
    std::optional<modbus::ReplyVerdict> verdict;  // when sent
    int attempts = 0;                             // requests sent for it (read in pieces:
                                                  // one, and the retries of every piece)
    bool ok() const { return verdict && verdict->ok(); }
};

struct DownloadResult {
    QList<BlockSpan> plan;
    QList<BlockRead> blocks;  // in the order of the plan, as far as the download came
                              // (block i of the plan is blocks[i]; one passed over unsent
                              // has no verdict)
    records::DownloadEnd end = records::DownloadEnd::Completed;
    bool unsent = false;      // it ended at a block that could not be sent (port closed)
    int attemptsCut = 0;      // requests sent for the block whose wait was cut off
    int reread = 0;           // blocks asked for again in the second pass
    int recovered = 0;        // of them, those that came through then
    // Indexes (from 0) of the blocks sent whose reply did not come through.
    QList<int> lost() const;
    qint64 dataBytes() const;
    int retries() const;
};

// The record bytes of a read reply: what follows station, function and byte
// count, up to the CRC (nothing for fewer than six bytes).
QByteArray ReplyData(const QByteArray& reply);

class Download : public QObject {
    Q_OBJECT
public:
    Download(modbus::ModbusLink& link, const DownloadOptions& options, QObject* parent = nullptr);

    // Reads the blocks of `plan` from `station`. `stopRequested` (the stop
    // token) is asked before each block; when it says so the download ends
    // there as Stopped. A port lost, or a window closing, ends it as PortLost.
    DownloadResult run(uint8_t station, const QList<BlockSpan>& plan, const std::function<bool()>& stopRequested = {});

    // One block on its own (a page, a record): read as run() reads each
    // block, without the pause. `interrupted`: the port was lost or the
    // window closed, before or during the wait; nothing of it is kept then.
    BlockRead read(uint8_t station, const BlockSpan& span, bool* interrupted);

signals:
    // Before block `index` of the plan is asked for (and before the stop token).
    void blockStarting(qsizetype index);
    // Block `index` was read (or passed over unsent).
    void blockRead(qsizetype index, const ops::BlockRead& block);
    // `done` blocks of `total`.
    void progress(qsizetype done, qsizetype total);
    // The second pass begins: `lost` blocks are asked for again.
    void secondPassStarting(qsizetype lost);
    // Block `index` was asked for again in the second pass: `block` now
    // stands in the result in its place (attempts counted over both passes).
    void blockReread(qsizetype index, const ops::BlockRead& block);

private:
    // The verified read of one block: asked again while its records are
    // misplaced, within the block's attempts.
    BlockRead readVerified(const QByteArray& request, const BlockSpan& span, std::optional<int> threshold,
                           bool* interrupted);
    // The verified read of block `span` (`next` the block after it, or
    // `span` itself): its own request, or in pieces while a reply still owed
    // could be taken for that request's (NextPiece). `ahead` holds the bytes
    // of `span` a piece read already, and receives those of `next`.
    BlockRead readPieces(uint8_t station, const BlockSpan& span, const BlockSpan& next, QByteArray& ahead,
                         bool* interrupted);
    // Every block of `r` that stayed lost, once more.
    void secondPass(uint8_t station, DownloadResult& r, const std::function<bool()>& stopRequested);

    modbus::ModbusLink& link_;
    DownloadOptions options_;
};

// Whether the record marks in `data`, read from record memory at `address`,
// stand where the address puts them: records begin at the offsets where
// address + offset is a whole number of records. When the first of those
// offsets holds no mark 5B 5D while a mark stands at an offset where no
// record can begin, the bytes were read from another address (a late
// reply to another request): false. Bytes without a mark (erased memory)
// or too short to hold one at a record's start cannot tell: true.
bool MarksWhereAddressSays(const QByteArray& data, qint64 address, const records::Layout& layout);

// Records found whole in what was read: record n counts when every one of
// its bytes arrived and it begins with the mark 5B 5D.
int MarkedRecords(const DownloadResult& result, const records::Layout& layout);

// The report at the end of a verified download: nothing when every block
// came and at least `expected` records were read (a count of 0 or less
// checks nothing); otherwise what was read, how far short of the count it
// falls, and the blocks that stayed lost (numbered from 1, with their
// address).
QString ShortfallText(const DownloadResult& result, int recordsRead, qint64 expected);

}  // namespace ops
