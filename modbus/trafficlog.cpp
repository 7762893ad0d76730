/*
 * Keeps sent and received frames in a bounded deque and shows them as table rows, making the texts
 * on demand. An arriving reply hands its verdict back to the latest waiting request, found through
 * a serial number that stays right while old rows drop off the front. The filter and the saving
 * functions work through the model interface: the filter asks for a row's outcome class, and the
 * writers take the display texts, so a filtered model is saved as filtered.
 */
#include "trafficlog.h"

#include "crc16.h"
#include "framemeaning.h"
#include "hextext.h"

namespace modbus {
namespace {

// The CRC covers everything but the last two bytes, which hold it low byte first. Under three
// bytes there is nothing for it to cover, so the answer is false.
bool CrcOk(const QByteArray& b) {
    if (b.size() < 3) return false;
    const Crc c = Crc16(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size() - 2));
    return uint8_t(b[b.size() - 2]) == c.low && uint8_t(b[b.size() - 1]) == c.high;
}

QString CrcText(const FrameEvent& f) {
    if (f.direction == FrameEvent::Direction::Sent) return CrcOk(f.bytes) ? QStringLiteral("正确") : QStringLiteral("错误");
    if (f.bytes.isEmpty()) return {};
    // The verdict is used rather than a new calculation, because bytes in front of or behind the
    // intact frame would spoil a CRC taken over the whole.
    if (f.verdict.intact()) return QStringLiteral("正确");
    if (f.verdict.status == ReplyStatus::Short || f.verdict.status == ReplyStatus::Echo ||
        f.verdict.status == ReplyStatus::AdapterEchoOnly)
        return QStringLiteral("不完整");
    // The lone copy repeats the request byte for byte, whichever side it came from, so there is a
    // full frame to call correct.
    if (f.verdict.status == ReplyStatus::UnconfirmedCopy) return QStringLiteral("正确");
    // Starting at frameStart leaves out a skipped echo, which would otherwise be counted into the
    // CRC.
    return CrcOk(f.bytes.mid(f.verdict.frameStart)) ? QStringLiteral("正确") : QStringLiteral("错误");
}

}  // namespace

QString TimeoutText(const TimeoutChoice& t) {
    const QString ms = QStringLiteral("超时 %1 ms").arg(t.timeout.count());
    return t.learned ? ms + QStringLiteral("（已学习）") : ms;
}

// An echo alone counts as no reply, since nothing came from the station. Wrong station, function,
// length or write echo, garbled, unconfirmed and misplaced replies fall to Other.
OutcomeClass ClassOf(const ReplyVerdict& v) {
    switch (v.status) {
    case ReplyStatus::Answered: return OutcomeClass::Ok;
    case ReplyStatus::NoReply:
    case ReplyStatus::Echo:
    case ReplyStatus::AdapterEchoOnly: return OutcomeClass::NoReply;
    case ReplyStatus::Exception: return OutcomeClass::Exception;
    case ReplyStatus::BadCrc: return OutcomeClass::Crc;
    case ReplyStatus::Short: return OutcomeClass::Short;
    default: return OutcomeClass::Other;
    }
}

// A capacity of at least 1 keeps append from popping an empty deque.
TrafficLog::TrafficLog(int capacity, QObject* parent) : QAbstractTableModel(parent), capacity_(std::max(1, capacity)) {}

void TrafficLog::append(const FrameEvent& frame) {
    // Making room comes first, so that the row numbers worked out below already count the removal.
    // Raising firstSerial_ keeps the serial of each remaining entry unchanged.
    if (int(entries_.size()) >= capacity_) {
        beginRemoveRows({}, 0, 0);
        entries_.pop_front();
        ++firstSerial_;
        endRemoveRows();
    }
    // A late reply belongs to an earlier request and must not settle the current one. The
    // comparison also fails when no request waits (-1) or when the request has been dropped from
    // the front.
    if (frame.direction == FrameEvent::Direction::Received && !frame.late && lastRequestSerial_ >= firstSerial_) {
        // With firstSerial_ at 5 and the request's serial at 7, the request is in row 2.
        const int row = int(lastRequestSerial_ - firstSerial_);
        entries_[size_t(row)].outcome = frame.verdict;
        // The request's row was shown as pending; this signal makes views redraw the result and
        // lets a filter judge the row again.
        emit dataChanged(index(row, Result), index(row, Result));
        // The request is settled, so a second received frame cannot overwrite its outcome.
        lastRequestSerial_ = -1;
    }
    const int row = int(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back({frame, std::nullopt});
    if (frame.direction == FrameEvent::Direction::Sent) lastRequestSerial_ = firstSerial_ + row;
    endInsertRows();
}

void TrafficLog::clear() {
    beginResetModel();
    // Serials go on counting past the cleared entries, so none is given out twice.
    firstSerial_ += qint64(entries_.size());
    entries_.clear();
    lastRequestSerial_ = -1;
    endResetModel();
}

// The order must match the Column enum and the list rowTexts returns, as all three are indexed by
// the same column number.
QStringList TrafficLog::headers() {
    return {QStringLiteral("时间"), QStringLiteral("方向"),     QStringLiteral("数据"), QStringLiteral("含义"),
            QStringLiteral("CRC"),  QStringLiteral("往返(ms)"), QStringLiteral("结果")};
}

QStringList TrafficLog::rowTexts(int row) const {
    const Entry& e = entries_[size_t(row)];
    const FrameEvent& f = e.frame;
    const bool sent = f.direction == FrameEvent::Direction::Sent;
    QString result;
    // A request without an outcome reads as waiting, and it stays so if no reply is ever appended
    // for it.
    if (sent) result = e.outcome ? DescribeVerdict(*e.outcome) : QStringLiteral("等待应答");
    else if (f.late) result = QStringLiteral("迟到，已丢弃");
    else result = DescribeVerdict(f.verdict);
    QString meaning = sent ? RequestMeaning(f.bytes) : ReplyMeaning(f.request, f.bytes, f.verdict);
    if (f.late) meaning = QStringLiteral("迟到的应答：") + meaning;
    if (sent && f.timeout) meaning += QStringLiteral("；") + TimeoutText(*f.timeout);
    return {f.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
            sent ? QStringLiteral("发送") : QStringLiteral("接收"),
            f.bytes.isEmpty() ? QString() : ShowHex(f.bytes).trimmed(),
            meaning,
            CrcText(f),
            !sent && f.roundTripMs >= 0 ? QString::number(f.roundTripMs) : QString(),
            result};
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TrafficLog::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }
int TrafficLog::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TrafficLog::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const Entry& e = entries_[size_t(index.row())];
    if (role == kOutcomeRole) {
        // Lateness is tested before the verdict, so an intact but late reply does not pass as Ok.
        if (e.frame.late) return int(OutcomeClass::Other);
        if (e.frame.direction == FrameEvent::Direction::Received) return int(ClassOf(e.frame.verdict));
        return int(e.outcome ? ClassOf(*e.outcome) : OutcomeClass::Pending);
    }
    // All seven texts are built for one cell, so a view pays for the rows it asks about and not
    // for the whole log.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return rowTexts(index.row()).value(index.column());
    return {};
}

QVariant TrafficLog::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole) return headers().value(section);
    return QAbstractTableModel::headerData(section, o, role);
}

// --- filter -------------------------------------------------------------------

void TrafficLogFilter::setShow(Show s) {
    show_ = s;
    invalidateFilter();
}

QList<std::pair<TrafficLogFilter::Show, QString>> TrafficLogFilter::choices() {
    return {{Show::All, QStringLiteral("全部")},         {Show::Ok, QStringLiteral("成功")},
            {Show::Failed, QStringLiteral("全部失败")},  {Show::NoReply, QStringLiteral("无应答")},
            {Show::Exception, QStringLiteral("设备异常")}, {Show::Crc, QStringLiteral("CRC 错误")},
            {Show::Short, QStringLiteral("应答不完整")}};
}

// A settled request carries its reply's class, so the pair is shown or hidden together. Failed
// also takes in Other, which has no choice of its own, so late replies appear there and under All.
bool TrafficLogFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (show_ == Show::All) return true;
    const auto c = OutcomeClass(sourceModel()->index(row, 0, parent).data(TrafficLog::kOutcomeRole).toInt());
    switch (show_) {
    case Show::All: return true;
    case Show::Ok: return c == OutcomeClass::Ok;
    case Show::Failed: return c != OutcomeClass::Ok && c != OutcomeClass::Pending;
    case Show::NoReply: return c == OutcomeClass::NoReply;
    case Show::Exception: return c == OutcomeClass::Exception;
    case Show::Crc: return c == OutcomeClass::Crc;
    case Show::Short: return c == OutcomeClass::Short;
    }
    return true;
}

// --- saving -------------------------------------------------------------------

namespace {
// The join function must end each line itself, as nothing is added between the lines here.
template <class Join>
QString Rows(const QAbstractItemModel& m, Join join) {
    QString out;
    QStringList header;
    for (int c = 0; c < m.columnCount(); ++c) header << m.headerData(c, Qt::Horizontal).toString();
    out += join(header);
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m.columnCount(); ++c) cells << m.index(r, c).data().toString();
        out += join(cells);
    }
    return out;
}
}  // namespace

QString LogAsText(const QAbstractItemModel& m) {
    return Rows(m, [](const QStringList& cells) { return cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n"); });
}

// A field with a comma, quote or line break is wrapped in quotes and its own quotes are doubled:
// a"b becomes "a""b". Other fields pass unchanged.
QString CsvField(const QString& f) {
    if (!f.contains(QLatin1Char(',')) && !f.contains(QLatin1Char('"')) && !f.contains(QLatin1Char('\n')) &&
        !f.contains(QLatin1Char('\r')))
        return f;
    QString q = f;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString LogAsCsv(const QAbstractItemModel& m) {
    return Rows(m, [](const QStringList& cells) {
        QStringList quoted;
        for (const QString& c : cells) quoted << CsvField(c);
        return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    });
}

// Walks the line with one flag for being inside quotes, where commas are plain text: 1,"a,b" gives
// 1 and a,b. The line must come without its CR LF, which would otherwise stay in the last field.
QStringList ParseCsvLine(const QString& line) {
    QStringList out;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                // A doubled quote stands for one quote; the extra step skips its second half,
                // which would otherwise end the quoted part.
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += ch;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
        } else if (ch == QLatin1Char('"')) {
            quoted = true;
        } else if (ch == QLatin1Char(',')) {
            out << field;
            field.clear();
        } else {
            field += ch;
        }
    }
    // The last field has no comma after it. An empty line therefore gives one empty field.
    out << field;
    return out;
}

}  // namespace modbus
