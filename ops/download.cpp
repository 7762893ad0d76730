#include "download.h"

#include "frames.h"
#include "link.h"
#include "registermap.h"

#include <QStringList>
#include <algorithm>
#include <utility>
#include <vector>

namespace ops {
namespace {

namespace reg = modbus::reg;
constexpr int kListedBlocks = 10;  // lost blocks named one by one in the report

}  // namespace

QByteArray ReplyData(const QByteArray& reply) {
    if (reply.size() < 6) return {};
    return reply.mid(3, reply.size() - 5);
}

QList<int> DownloadResult::lost() const {
    QList<int> out;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (blocks[i].sent && !blocks[i].ok()) out << int(i);
    return out;
}

qint64 DownloadResult::dataBytes() const {
    qint64 n = 0;
    for (const BlockRead& b : blocks) n += b.data.size();
    return n;
}

int DownloadResult::retries() const {
    int n = 0;
    for (const BlockRead& b : blocks) n += std::max(0, b.attempts - 1);
    return n + std::max(0, attemptsCut - 1);
}

Download::Download(modbus::ModbusLink& link, const DownloadOptions& options, QObject* parent)
    : QObject(parent), link_(link), options_(options) {}

BlockRead Download::read(uint8_t station, const BlockSpan& span, bool* interrupted) {
    BlockRead b;
    b.span = span;
    *interrupted = false;
    const QByteArray request =
        modbus::BuildReadRequest(station, reg::kReadRecordMemory, uint16_t(span.address), uint16_t(span.registers));
    const auto threshold = options_.setThreshold ? modbus::ExpectedFrameLength(request) : std::nullopt;
    const auto cutOff = [this] { return link_.closing() || link_.lostDuringOperation(); };
    if (options_.policy == Policy::FixedWaits) {
        if (!link_.send(request, threshold, /*appendCommand=*/false, options_.clearState)) {
            *interrupted = cutOff();
            return b;
        }
        b.sent = true;
        b.attempts = 1;
        const bool waited = link_.WaitMs(records::RecordMemoryWait(span.registers));
        b.reply = link_.takeReply();
        // A read cut off by an unplugged adapter or a closing window is not
        // a read: nothing of it is kept.
        if (!waited) {
            *interrupted = true;
            return b;
        }
        // An intact reply's data is taken from its own frame, past any echo
        // or noise in front of it.
        b.verdict = link_.judge(request, b.reply);
        if (b.verdict->ok()) b.data = ReplyData(b.verdict->frame(b.reply));
        else if (options_.keepUnverified) b.data = ReplyData(b.reply);
        return b;
    }
    QByteArray ahead;
    return readPieces(station, span, span, ahead, interrupted);
}

BlockRead Download::readPieces(uint8_t station, const BlockSpan& span, const BlockSpan& next, QByteArray& ahead,
                               bool* interrupted) {
    *interrupted = false;
    const auto requestFor = [station](const BlockSpan& s) {
        return modbus::BuildReadRequest(station, reg::kReadRecordMemory, uint16_t(s.address), uint16_t(s.registers));
    };
    const auto thresholdFor = [this](const QByteArray& request) {
        return options_.setThreshold ? modbus::ExpectedFrameLength(request) : std::nullopt;
    };
    const qint64 end = span.address + 2 * qint64(span.registers);
    const qint64 reach = next.address == end ? next.address + 2 * qint64(next.registers) : end;
    // The first read is the block's own request unless a reply still owed
    // could be taken for it; then the block is read in pieces of other
    // lengths, the last one reaching into the next block.
    QByteArray data = std::exchange(ahead, {});
    BlockRead b;
    b.span = span;
    int pieces = 0;
    while (span.address + data.size() < end) {
        const qint64 from = span.address + data.size();
        const BlockSpan piece = NextPiece(span.address, from, end, reach, [&](const BlockSpan& s) {
            return link_.lateReplyMayMatch(requestFor(s));
        });
        const QByteArray request = requestFor(piece);
        BlockRead p = readVerified(request, piece, thresholdFor(request), interrupted);
        ++pieces;
        b.sent = b.sent || p.sent;
        b.attempts += pieces == 1 ? p.attempts : std::max(0, p.attempts - 1);
        if (!p.sent && b.sent && !*interrupted) *interrupted = true;  // cut off between two pieces
        if (*interrupted || !p.sent || !p.ok()) {
            b.reply = p.reply;
            b.verdict = p.verdict;
            return b;
        }
        if (piece == span) return p;  // the block's own request: its reply as it came
        const qint64 mine = end - from;
        data += p.data.left(mine);
        if (p.data.size() > mine) ahead = p.data.mid(mine);
    }
    // A block whose bytes all came with the piece before it was read with it.
    if (pieces == 0) {
        b.sent = true;
        b.attempts = 1;
    }
    b.data = data.left(end - span.address);
    // The frame a whole read gives: what the boxes show.
    b.reply = modbus::BuildReadReply(station, reg::kReadRecordMemory, b.data);
    b.verdict = modbus::JudgeReply(requestFor(span), b.reply);
    return b;
}

BlockRead Download::readVerified(const QByteArray& request, const BlockSpan& span, std::optional<int> threshold,
                                 bool* interrupted) {
    BlockRead b;
    b.span = span;
    const int attempts = std::max(0, options_.retries) + 1;
    while (b.attempts < attempts) {
        if (b.attempts > 0) link_.countRetry();
        const modbus::VerifiedReply v = link_.VerifiedExchange(request, options_.timeout, attempts - b.attempts - 1,
                                                               threshold, options_.clearState);
        if (!v.sent()) {
            // The port closed between two rounds of one block: it was cut off.
            *interrupted = b.sent || link_.closing() || link_.lostDuringOperation();
            return b;
        }
        b.sent = true;
        b.attempts += v.attempts;
        if (v.aborted()) {
            *interrupted = true;
            return b;
        }
        b.reply = v.frame;
        // A block that did not come through is named by what the last attempt
        // received (a bad CRC, a cut reply, nothing).
        b.verdict = link_.judge(request, b.reply);
        if (!b.verdict->ok()) return b;
        if (!options_.layout || MarksWhereAddressSays(ReplyData(b.reply), span.address, *options_.layout)) {
            b.data = ReplyData(b.reply);
            return b;
        }
        // Another request's reply, come late: this one's may still be on its way.
        b.verdict->status = modbus::ReplyStatus::Misplaced;
        link_.replyMisplaced(request, options_.timeout);
    }
    return b;
}

bool MarksWhereAddressSays(const QByteArray& data, qint64 address, const records::Layout& layout) {
    const int r = layout.recordBytes();
    const auto markAt = [&](qsizetype k) {
        return k + 1 < data.size() && uint8_t(data[k]) == 0x5B && uint8_t(data[k + 1]) == 0x5D;
    };
    const qsizetype first = (r - address % r) % r;
    if (first + 1 >= data.size() || markAt(first)) return true;
    for (qsizetype k = 0; k + 1 < data.size(); ++k)
        if (markAt(k) && (k - first) % r != 0) return false;
    return true;
}

DownloadResult Download::run(uint8_t station, const QList<BlockSpan>& plan, const std::function<bool()>& stopRequested) {
    DownloadResult r;
    r.plan = plan;
    QByteArray ahead;  // the bytes of the next block a piece read already
    // With a second pass to come, the main pass's last attempts wait what
    // was learned too: a block lost then is asked for again, the ceiling last.
    struct LastAttempt {
        modbus::ModbusLink& link;
        ~LastAttempt() { link.setLastAttemptLearned(false); }
    } lastAttempt{link_};
    const bool again = options_.secondPass && options_.policy == Policy::Verified;
    link_.setLastAttemptLearned(again);
    for (qsizetype i = 0; i < plan.size(); ++i) {
        emit blockStarting(i);
        if (stopRequested && stopRequested()) {
            r.end = records::DownloadEnd::Stopped;
            break;
        }
        bool interrupted = false;
        BlockRead b = options_.policy == Policy::Verified
                          ? readPieces(station, plan[i], i + 1 < plan.size() ? plan[i + 1] : plan[i], ahead, &interrupted)
                          : read(station, plan[i], &interrupted);
        if (interrupted) {
            r.end = records::DownloadEnd::PortLost;
            r.attemptsCut = b.attempts;
            break;
        }
        if (!b.sent && options_.endWhenUnsent) {
            r.unsent = true;
            break;
        }
        r.blocks << b;
        emit blockRead(i, b);
        emit progress(i + 1, plan.size());
        if (options_.policy == Policy::FixedWaits && !link_.WaitMs(options_.pause)) {
            r.end = records::DownloadEnd::PortLost;
            break;
        }
    }
    link_.setLastAttemptLearned(false);
    if (again && r.end == records::DownloadEnd::Completed && !r.unsent) secondPass(station, r, stopRequested);
    return r;
}

void Download::secondPass(uint8_t station, DownloadResult& r, const std::function<bool()>& stopRequested) {
    const QList<int> lost = r.lost();
    if (lost.isEmpty()) return;
    emit secondPassStarting(lost.size());
    for (int i : lost) {
        if (stopRequested && stopRequested()) {
            r.end = records::DownloadEnd::Stopped;
            return;
        }
        bool interrupted = false;
        link_.countRetry();
        BlockRead again = read(station, r.plan[i], &interrupted);
        if (interrupted) {
            r.end = records::DownloadEnd::PortLost;
            r.attemptsCut = again.attempts;
            return;
        }
        // The port closed: what the first pass read stands.
        if (!again.sent) return;
        again.attempts += r.blocks[i].attempts;
        r.blocks[i] = again;
        ++r.reread;
        if (again.ok()) ++r.recovered;
        emit blockReread(i, r.blocks[i]);
    }
}

int MarkedRecords(const DownloadResult& result, const records::Layout& layout) {
    qint64 total = 0;
    for (const BlockRead& b : result.blocks)
        total = std::max<qint64>(total, b.span.address + std::min<qint64>(b.data.size(), 2 * b.span.registers));
    QByteArray memory(total, '\0');
    std::vector<bool> arrived(size_t(total), false);
    for (const BlockRead& b : result.blocks) {
        // Bytes past the block's own length cannot come from the plan; they
        // are not taken.
        const qint64 n = std::min<qint64>(b.data.size(), 2 * b.span.registers);
        for (qint64 k = 0; k < n; ++k) {
            memory[b.span.address + k] = b.data[k];
            arrived[size_t(b.span.address + k)] = true;
        }
    }
    const int r = layout.recordBytes();
    int found = 0;
    for (qint64 start = 0; start + r <= total; start += r) {
        bool whole = true;
        for (qint64 k = start; k < start + r && whole; ++k) whole = arrived[size_t(k)];
        if (whole && uint8_t(memory[start]) == 0x5B && uint8_t(memory[start + 1]) == 0x5D) ++found;
    }
    return found;
}

QString ShortfallText(const DownloadResult& result, int recordsRead, qint64 expected) {
    const QList<int> lost = result.lost();
    const bool shortOfCount = expected > 0 && recordsRead < expected;
    if (!shortOfCount && lost.isEmpty()) return {};
    QString text = QStringLiteral("快速读取结束：读到 %1 条记录").arg(recordsRead);
    if (shortOfCount) text += QStringLiteral("，比“条数”中的 %1 条少 %2 条").arg(expected).arg(expected - recordsRead);
    text += QStringLiteral("。");
    if (lost.isEmpty()) {
        qint64 bytes = 0;
        for (const BlockSpan& b : result.plan) bytes += 2 * b.registers;
        text += QStringLiteral("每个数据块都已读到并校验无误：记录指针所指的 %1 字节中没有更多的记录"
                               "（指针不对时，请先“读记录信息”再读取）。")
                    .arg(bytes);
        return text;
    }
    QStringList names;
    for (int i : lost.mid(0, kListedBlocks)) {
        const qint64 address = i < result.plan.size() ? result.plan[i].address : qint64(i) * reg::kBlockBytes;
        names << QStringLiteral("第 %1 块（地址 %2）").arg(i + 1).arg(address);
    }
    QString list = names.join(QStringLiteral("、"));
    if (lost.size() > kListedBlocks) list += QStringLiteral(" 等共 %1 块").arg(lost.size());
    text += QStringLiteral("%1 块重试后仍未读到：%2。已读到的数据都已保留在“数据源”和 page.txt 中；"
                           "请检查连接后再读取一次。")
                .arg(lost.size())
                .arg(list);
    return text;
}

}  // namespace ops
