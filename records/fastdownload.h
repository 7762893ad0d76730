#pragma once
// The page download with "快速通讯" on: the bytes the record pointer covers,
// from address 0, in blocks of 100 registers (200 bytes) one right after the
// other, each one verified and asked for again when its reply is missing or
// damaged. The last block is only as long as the pointer needs. Nothing here
// touches a widget or the port.
#include "recordlayout.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace records {

struct FastBlock {
    qint64 address = 0;  // byte address in record memory
    int registers = 0;   // 16-bit registers to read
};

// The blocks that cover the first `bytes` bytes of record memory (a pointer
// of 0 gives none; an odd count ends in a whole register).
QList<FastBlock> FastBlocks(qint64 bytes);

// What the fast download read: the data bytes of each block in order, and
// which blocks stayed lost (their bytes are empty).
struct FastRead {
    QList<QByteArray> blocks;  // one entry per block of FastBlocks, empty when it stayed lost
    QList<int> lost;           // indexes (from 0) of the blocks that stayed lost
};

// Records found in what was read: record n counts when all of its bytes
// arrived and it begins with the mark 5B 5D.
int RecordsRead(const FastRead& read, const Layout& layout);

// The report at the end of a fast download: nothing when every block came
// and at least `expected` records were read (a count of 0 or less checks
// nothing); otherwise what was read, how far short of the count it falls,
// and the blocks that stayed lost (numbered from 1, with their address).
QString FastShortfallText(const FastRead& read, const QList<FastBlock>& plan, int recordsRead, qint64 expected);

}  // namespace records
