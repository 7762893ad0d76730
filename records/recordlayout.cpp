/*
 * Holds the arithmetic of record memory, the reading of count and pointer replies, and the texts
 * made from record bytes. Numbers from the boxes pass through bounded conversions before they
 * become counts or block indexes. The data texts are hex bytes separated by spaces; DoneData takes
 * one apart again by position and gives an empty line rather than a partly decoded one.
 */
#include "recordlayout.h"

#include "frames.h"
#include "operatorinput.h"
#include "registermap.h"

#include <QStringList>
#include <cmath>

namespace records {

qint64 Layout::blockAddress(qint64 i) { return i * modbus::reg::kBlockBytes; }

std::chrono::milliseconds RecordMemoryWait(int quantity) {
    // The two waits meet at a full block: 99 registers take the fixed wait, 100 take 100 * 5 = 500
    // ms.
    if (quantity < modbus::reg::kBlockRegisters) return modbus::wait::kRecordMemory;
    return std::chrono::milliseconds(quantity * modbus::wait::kRecordMemoryPerRegisterMs);
}

// The extra page covers a partly filled one, and is added even at an exact border: with 100-byte
// pages, pointer 250 gives 3, 300 gives 4 and 0 gives 1.
int PageCount(qint64 pointer, const Layout& layout) { return int(pointer / layout.pageBytes()) + 1; }

namespace {
std::optional<uint16_t> FirstRegister(const QByteArray& reply) {
    // An exception reply carries another function code, so its bytes are not mistaken for a
    // register value.
    if (modbus::ReplyFunction(reply) != modbus::reg::kReadRegisters) return std::nullopt;
    return modbus::ReplyRegister(reply, 0);
}
}  // namespace

std::optional<int> RecordCountFromReply(const QByteArray& reply) {
    const auto v = FirstRegister(reply);
    if (!v || *v > 0x7FFF) return std::nullopt;
    return int(*v);
}

std::optional<int> RecordPointerFromReply(const QByteArray& reply) {
    const auto v = FirstRegister(reply);
    if (!v) return std::nullopt;
    return int(*v);
}

qint64 IntegerPartOrZero(const QString& text) {
    const auto v = modbus::ParseNumber(text);
    if (!v) return 0;
    const double f = std::floor(*v);
    // Clamped before the cast, because converting a double beyond the range of qint64 is
    // undefined.
    if (f > 9.0e15 || f < -9.0e15) return f > 0 ? qint64(9e15) : qint64(-9e15);
    return qint64(f);
}

QString NumberText(double v) {
    // Below 1e15 a whole double converts exactly; larger values go through the 15-digit form.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

qint64 LastBlockIndex(double pages) {
    const double l = modbus::RoundHalfEven(pages - 1);
    if (l > 9.0e15) return qint64(9e15);
    // Written as a negation so that NaN, which fails every comparison, lands here too. An index of
    // -1 means no block at all. Halves go to the even index: 3.5 pages give 2.5 and so 2, 4.5
    // pages give 3.5 and so 4.
    if (!(l >= -1)) return -1;  // NaN too
    return qint64(l);
}

QString TrimSpaces(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && text[from] == u' ') ++from;
    while (to > from && text[to - 1] == u' ') --to;
    return text.mid(from, to - from);
}

QString AppendAfterTrimmed(const QString& box, const QString& dataText) { return TrimSpaces(box) + dataText; }

QByteArray QuotedLine(const QString& text) {
    QByteArray line;
    const QByteArray body = text.toUtf8();
    // Four more bytes: two quotes, CR and LF.
    line.reserve(body.size() + 4);
    line.append('"').append(body).append('"').append("\r\n");
    return line;
}

namespace {
// A value of hundredths written with at least two digits before the point.
QString Hundredths(int raw) {
    // Both parts are zero-filled to two digits: 5 becomes "00.05", 1234 becomes "12.34" and 65535
    // becomes "655.35".
    return QStringLiteral("%1.%2").arg(raw / 100, 2, 10, QLatin1Char('0')).arg(raw % 100, 2, 10, QLatin1Char('0'));
}

std::optional<int> HexByte(const QString& piece) {
    if (piece.size() != 2) return std::nullopt;
    bool ok = false;
    const int v = piece.toInt(&ok, 16);
    return ok ? std::optional<int>(v) : std::nullopt;
}
}  // namespace

QString DoneData(const QString& dataText, int channels) {
    if (dataText.isEmpty()) return {};
    // The text begins with a space, so piece 0 is empty and piece k is
    // record byte k - 1.
    const QStringList pieces = dataText.split(u' ');
    const Layout layout{channels};
    if (pieces.size() - 1 < layout.recordBytes()) return {};
    if (pieces[1] != QLatin1String("5B") || pieces[2] != QLatin1String("5D")) return {};
    // Checks every byte of the record first, as the channel loop below dereferences HexByte
    // without testing it.
    for (int k = 1; k <= layout.recordBytes(); ++k)
        if (!HexByte(pieces[k])) return {};

    // The time bytes are BCD: their hexadecimal digits are the decimal ones.
    QString line = pieces[3] + QStringLiteral("年") + pieces[4] + QStringLiteral("月") + pieces[5] +
                   QStringLiteral("日") + pieces[6] + QStringLiteral("时") + pieces[7] + QStringLiteral("分") +
                   pieces[8] + QStringLiteral("秒：");
    for (int c = 0; c < channels; ++c) {
        // Pieces 1 to 8 are mark and time, so channel 0 takes pieces 9 and 10, channel 1 takes 11
        // and 12. High byte first: 04 D2 is 4 * 256 + 210 = 1234, shown as "12.34".
        const int raw = *HexByte(pieces[9 + 2 * c]) * 256 + *HexByte(pieces[10 + 2 * c]);
        line += Hundredths(raw) + QStringLiteral("  ");
    }
    return line;
}

}  // namespace records
