/*
 * Puts request and reply frames into words by reading their fields at fixed byte positions.
 * RequestMeaning takes the function code and the two words after it, and adds a name from the
 * register map where one fits. ReplyMeaning starts from that text and appends either the verdict's
 * description or, for an intact normal reply, what the frame carries. At and Word do not check
 * bounds, so the length must be known before they are called.
 */
#include "framemeaning.h"

#include "registermap.h"

#include <QStringList>

namespace modbus {
namespace {

uint8_t At(const QByteArray& b, qsizetype i) { return uint8_t(b[i]); }
uint16_t Word(const QByteArray& b, qsizetype i) { return uint16_t(At(b, i) << 8 | At(b, i + 1)); }
QString Hex2(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }
QString Hex4(uint16_t v) { return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0')); }

// The end is inclusive: first 28 and count 4 give "28–31", while a count of 0 or 1 shows the first
// address alone.
QString Range(int first, int count) {
    return count <= 1 ? QString::number(first) : QStringLiteral("%1–%2").arg(first).arg(first + count - 1);
}

// The name of a run of holding registers, when the map has one.
QString HoldingName(int first, int count) {
    const int last = first + count - 1;
    // The whole run has to lie inside a block to get its name; a run that reaches past the end
    // does not match.
    auto within = [&](int lo, int hi) { return first >= lo && last <= hi; };
    if (within(reg::kClockRead, reg::kClockRead + 3)) return QStringLiteral("时钟");
    if (within(reg::kClockWrite, reg::kClockWrite + 3)) {
        static const char16_t* const kFields[] = {u"时钟：分、秒", u"时钟：日、时", u"时钟：星期、月", u"时钟：世纪、年"};
        // `within` has already limited `first` to the four clock registers, so a single register
        // gives an index from 0 to 3.
        return count == 1 ? QString::fromUtf16(kFields[first - reg::kClockWrite]) : QStringLiteral("时钟写入");
    }
    if (first == reg::kRecordCount && count == 1) return QStringLiteral("记录条数");
    if (within(reg::kRecordPointer, reg::kRecordPointer + 1)) return QStringLiteral("记录指针");
    if (first == reg::kRecordInterval && count == 1) return QStringLiteral("记录间隔");
    if (first >= reg::kChannelParams0) {
        // The division rounds down to the channel whose block holds `first`. The check after it
        // then turns away a run that crosses into the next channel's block.
        const int n = (first - reg::kChannelParams0) / reg::kChannelParamsCount;
        if (within(reg::ChannelParams(n), reg::ChannelParams(n) + reg::kChannelParamsCount - 1))
            return QStringLiteral("通道 %1 参数").arg(n + 1);
    }
    if (within(reg::kLiveVoltage0, reg::kLiveVoltage0 + 7)) return count == 1 ? QStringLiteral("通道 %1 电压").arg(first - reg::kLiveVoltage0 + 1) : QStringLiteral("电压");
    if (within(0, 7)) return QStringLiteral("实时值");
    return {};
}

QString CoilName(int address) {
    switch (address) {
    case reg::kCoilManualRecord: return QStringLiteral("手动记录");
    case reg::kCoilCountCleared: return QStringLiteral("清除记录");
    case reg::kCoilSetClock: return QStringLiteral("设置时钟");
    default: return {};
    }
}

QString Named(const QString& text, const QString& name) {
    return name.isEmpty() ? text : QStringLiteral("%1（%2）").arg(text, name);
}

// The values a read of holding registers brought, by what they are.
QString HoldingValues(int first, int count, const QByteArray& f) {
    // Byte 2 is the reply's own count of data bytes, so 8 means four registers.
    const int n = At(f, 2) / 2;
    // The clock bytes are shown by their hex digits, without conversion to decimal. Data bytes 05
    // 07 02 09 xx 03 20 25 start at position 3 and give "2025-03-02 09:05:07"; position 7, shown
    // here as xx, is left out.
    if (first == reg::kClockRead && count == 4 && n == 4)
        return QStringLiteral("时钟 %1%2-%3-%4 %5:%6:%7")
            .arg(Hex2(At(f, 9)), Hex2(At(f, 10)), Hex2(At(f, 8)), Hex2(At(f, 5)), Hex2(At(f, 6)), Hex2(At(f, 3)), Hex2(At(f, 4)));
    if (first == reg::kRecordInterval && count == 1) return QStringLiteral("%1 秒").arg(Word(f, 3));
    if (first == reg::kRecordCount && count == 1) return QStringLiteral("条数 %1").arg(Word(f, 3));
    if (first == reg::kRecordPointer && count >= 1) return QStringLiteral("指针 %1").arg(Word(f, 3));
    QStringList values;
    // Register data starts at byte 3, two bytes each, high byte first: k = 1 reads bytes 5 and 6.
    for (int k = 0; k < n; ++k) values << QString::number(Word(f, 3 + 2 * k));
    return values.join(QStringLiteral(", "));
}

}  // namespace

QString RequestMeaning(const QByteArray& q) {
    // Six bytes reach to the end of the second word, which is all that is read below; a CRC is
    // neither needed nor checked.
    if (q.size() < 6) return QStringLiteral("不完整的请求");
    const uint8_t fn = At(q, 1);
    // `v` depends on the function: a count for the reads and 0x10, the value written for 0x05 and
    // 0x06.
    const int a = Word(q, 2), v = Word(q, 4);
    switch (fn) {
    case 0x03: return Named(QStringLiteral("读保持寄存器 %1").arg(Range(a, v)), HoldingName(a, v));
    case 0x04: return QStringLiteral("读记录存储 %1 ×%2").arg(Hex4(uint16_t(a))).arg(v);
    case 0x06: return Named(QStringLiteral("写寄存器 %1 = %2").arg(a).arg(Hex4(uint16_t(v))), HoldingName(a, 1));
    case 0x05:
        // Only 0xFF00 is shown as on; any other value reads as off.
        return Named(QStringLiteral("写线圈 %1 = %2").arg(a).arg(v == 0xFF00 ? QStringLiteral("开") : QStringLiteral("关")),
                     CoilName(a));
    case 0x10: return Named(QStringLiteral("写寄存器 %1 ×%2").arg(Range(a, v)).arg(v), HoldingName(a, v));
    case 0x01: return QStringLiteral("读线圈 %1").arg(Range(a, v));
    case 0x02: return QStringLiteral("读输入 %1").arg(Range(a, v));
    default: return QStringLiteral("功能码 %1").arg(Hex2(fn));
    }
}

QString ReplyMeaning(const QByteArray& q, const QByteArray& bytes, const ReplyVerdict& v) {
    const QString asked = RequestMeaning(q);
    // The size test also guards the Word(q, 4) further down, which needs six request bytes.
    if (!v.intact() || q.size() < 6) return QStringLiteral("%1 → %2").arg(asked, DescribeVerdict(v));
    // An exception reply carries a code where a read reply has its byte count, so it must leave
    // before the switch decodes data.
    if (v.status == ReplyStatus::Exception) return QStringLiteral("%1 → %2").arg(asked, DescribeVerdict(v));
    // From here positions count from the frame's own start, which need not be the first byte that
    // arrived.
    const QByteArray f = v.frame(bytes);
    const uint8_t fn = At(q, 1);
    const int a = Word(q, 2), n = Word(q, 4);
    QString said;
    switch (fn) {
    case 0x03:
        // The readable names hang on the request alone; the values on the frame.
        said = HoldingValues(a, n, f);
        // Uses the bare range instead of `asked`, so the clock's name appears once, with its
        // value, and not on both sides of the arrow.
        return QStringLiteral("读保持寄存器 %1 → %2").arg(Range(a, n), said);
    case 0x04: said = QStringLiteral("%1 字节").arg(At(f, 2)); break;
    case 0x05:
    case 0x06:
    case 0x10: said = QStringLiteral("已确认"); break;
    // This is the size of the whole frame, CRC included, whereas the 0x04 case gives the data
    // bytes alone.
    default: said = QStringLiteral("%1 字节").arg(f.size()); break;
    }
    return QStringLiteral("%1 → %2").arg(asked, said);
}

}  // namespace modbus
