/*
 * Turns the bytes of a saved download file into numbered records, each distinct one taken once.
 * ReadImportFile loads the bytes, ImportFromBytes picks a reader by the contents, and that reader
 * cuts the text or sheet into time stamps and 16-bit words. Usable records go to a Collector,
 * which writes straight into the ImportedFile being built; the others are counted there as
 * unreadable and passed over. Decimal values are turned back into words, so that records of
 * different kinds of file can be compared word by word. The whole file is refused when no reader
 * fits or no record is left.
 */
#include "archiveimport.h"

#include "exportfile.h"
#include "recorddecoding.h"
#include "recordlayout.h"
#include "safefile.h"
#include "savedtext.h"
#include "workbook.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace archive {
namespace {

// Gives nullopt so that a function returning any kind of optional can store its reason and leave
// in one statement. A null why drops the reason.
std::nullopt_t Refuse(QString* why, const QString& reason) {
    if (why) *why = reason;
    return std::nullopt;
}

// Takes both letter cases and gives -1 for anything else, which callers must test before they
// combine two digits.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

// The value the processing gives a stored word, as the workbook writes it.
double ValueOfRaw(int raw) {
    // Rounding to whole hundredths and dividing again removes the small binary error of the
    // computed value: the word 0x0929 (2345) gives exactly the double nearest to 23.45.
    return double(std::llround(double(processing::RecordValue(raw >> 8, raw & 0xFF)) * 100)) / 100.0;
}

// A wall time from its six numbers (year within the century or whole);
// invalid when they make no date.
QDateTime WallTime(int year, int month, int day, int hour, int minute, int second) {
    // Both parts are checked before they are joined, so that 30 February or hour 24 gives an
    // invalid QDateTime. Qt::UTC is only a holder for the wall time: no daylight-saving rule can
    // shift it, and toSecsSinceEpoch gives its wall seconds.
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t, Qt::UTC);
}

// A whole decimal number of at most nine digits; -1 otherwise.
int Decimal(QStringView s) {
    // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow. An
    // empty text is refused too, rather than read as 0.
    if (s.isEmpty() || s.size() > 9) return -1;
    int v = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// Collects the records of a file in order: a record seen before (the same
// time, offset and words) is counted as a duplicate; another with a time
// seen before is a repeat of that time.
class Collector {
public:
    // Keeps a reference, so the ImportedFile must outlive the collector and stay where it is while
    // records are added.
    explicit Collector(ImportedFile& out) : out_(out) {}
    // Finds the earlier records of the same time through a chain: latest_ gives the index of the
    // newest one, earlier_ leads from each to the one before it, and -1 ends it. Only records of
    // one wall time are compared, so a long file does not need a search through all of it.
    void add(StoredRecord r) {
        auto& records = out_.records.records;
        const qint64 wall = r.local.toSecsSinceEpoch();
        const auto last = latest_.constFind(wall);
        int repeat = 0;
        // Each step passes one different record of this time, so repeat ends as the number already
        // taken: the third distinct record of 08:00:00 gets 2. A duplicate returns from within the
        // loop and leaves the chain as it was.
        for (int k = last == latest_.constEnd() ? -1 : *last; k >= 0; k = earlier_[size_t(k)], ++repeat) {
            const StoredRecord& seen = records[size_t(k)];
            // The offset is part of the identity: in the hour repeated when the clocks go back,
            // equal values at +02:00 and +01:00 are two records. The raw words are compared, not
            // the doubles made from them.
            if (seen.utcOffsetS == r.utcOffsetS &&
                std::equal(seen.values.begin(), seen.values.end(), r.values.begin(), r.values.end(),
                           [](const ChannelValue& a, const ChannelValue& b) { return a.raw == b.raw; })) {
                ++out_.duplicates;
                return;
            }
        }
        r.repeat = repeat;
        r.number = int(records.size()) + 1;
        r.memoryOffset = -1;
        // The link must be stored before latest_ is changed, because the insert can make the
        // iterator last invalid. earlier_ and records grow together, one entry each, so that one
        // index serves both.
        earlier_.push_back(last == latest_.constEnd() ? -1 : *last);
        latest_.insert(wall, int(records.size()));
        records.push_back(std::move(r));
    }
    void unreadable() { ++out_.records.unreadable; }

private:
    ImportedFile& out_;
    QHash<qint64, int> latest_;  // the last record taken of each time
    std::vector<int> earlier_;   // for each record taken, the one before it of the same time, or -1
};

// Fills in the time and the values only; number, repeat and memoryOffset are set by
// Collector::add, and the CSV reader adds the offset itself.
StoredRecord RecordOf(const QDateTime& local, const std::vector<int>& raws) {
    StoredRecord r;
    r.local = local;
    for (int raw : raws) r.values.push_back({raw, ValueOfRaw(raw)});
    return r;
}

// --- page.txt ----------------------------------------------------------------

// The records of a data text: after each mark, the bytes of a record as two
// hex digits each, one space apart. The next record is looked for one
// record's bytes on, so that a value spelling the mark is no record.
void PageRecords(QStringView text, int channels, Collector& c) {
    static const QString mark = processing::kRecordMark.toString();
    const records::Layout layout{channels};
    const qsizetype span = 3 * layout.recordBytes();  // "5B 5D " and " XX" per byte after it
    // Six time bytes, then two bytes for each channel; the two bytes of the mark are not counted
    // here.
    const int fields = 6 + 2 * channels;
    qsizetype at = text.indexOf(mark);
    while (at >= 0) {
        const qsizetype from = at + mark.size();
        int bytes[6 + 2 * 64] = {};
        // The last byte has no space that must follow it, hence the - 1: eight bytes (one channel)
        // need 23 characters. The length is tested before the loop, since the loop indexes the
        // text directly.
        bool ok = fields <= int(std::size(bytes)) && from + 3 * fields - 1 <= text.size();
        for (int k = 0; ok && k < fields; ++k) {
            const qsizetype p = from + 3 * k;
            const int hi = HexDigit(text[p]), lo = HexDigit(text[p + 1]);
            // For the last byte the space is not looked at, as the text may end there. A quote or
            // a line end inside the record fails this test, so a record cut off at the end of one
            // data text is not completed from the next.
            ok = hi >= 0 && lo >= 0 && (k == fields - 1 || text[p + 2] == u' ');
            bytes[k] = hi * 16 + lo;
        }
        if (!ok) {
            c.unreadable();
            // After broken bytes the search goes on directly behind the mark, not a whole record
            // further, because a sound record may begin within that distance.
            at = text.indexOf(mark, from);
            continue;
        }
        // The time bytes are BCD: their hex digits must be decimal ones.
        int time[6];
        for (int k = 0; ok && k < 6; ++k) {
            // The byte 0x19 stands for 19, read as 1 * 10 + 9; a byte such as 0x1A is no BCD and
            // makes the record unreadable.
            ok = (bytes[k] >> 4) <= 9 && (bytes[k] & 15) <= 9;
            time[k] = (bytes[k] >> 4) * 10 + (bytes[k] & 15);
        }
        const QDateTime local = ok ? WallTime(2000 + time[0], time[1], time[2], time[3], time[4], time[5]) : QDateTime();
        if (!local.isValid()) {
            c.unreadable();
        } else {
            std::vector<int> raws;
            // High byte first: the bytes 09 29 are 9 * 256 + 41 = 2345.
            for (int ch = 0; ch < channels; ++ch) raws.push_back(bytes[6 + 2 * ch] * 256 + bytes[7 + 2 * ch]);
            c.add(RecordOf(local, raws));
        }
        // Also done after a bad time, since the bytes themselves were whole. The minimum keeps the
        // start of the search within the text when the last record ends it.
        at = text.indexOf(mark, std::min(at + span, text.size()));
    }
}

// --- data.txt ------------------------------------------------------------------

// "19年03月07日08时00分00秒：23.45  " (the time bytes as their hex digits,
// each value the word in hundredths, unsigned), or a row of 处理数据,
// "2019年03月07日08时00分00秒 23.45 @1" (the values by the processing's rule).
const QRegularExpression& DoneLine() {
    // The time parts are matched loosely, as letters or digits, so that a line with a month such
    // as 1A still counts as a data line; Decimal then refuses the month and the line is counted as
    // unreadable.
    static const QRegularExpression re(QStringLiteral(
        "^(\\w{2})年(\\w{2})月(\\w{2})日(\\w{2})时(\\w{2})分(\\w{2})秒：((?:[0-9]{2,}\\.[0-9]{2}  )*)$"));
    return re;
}
const QRegularExpression& RowLine() {
    static const QRegularExpression re(QStringLiteral(
        "^20([^年 ]+)年([^月 ]+)月([^日 ]+)日([^时 ]+)时([^分 ]+)分([^秒 ]+)秒 ((?:-?[0-9]{2,}\\.[0-9]{2} )*)@[0-9]+$"));
    return re;
}

// A line of the file without its line end and the quotes of page.txt and
// data.txt entries.
QStringView Unquoted(QStringView line) {
    // The line end must go first, because the closing quote stands before it and would not be seen
    // otherwise.
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.startsWith(u'"')) line = line.sliced(1);
    if (line.endsWith(u'"')) line.chop(1);
    return line;
}

bool IsDataLine(QStringView line) {
    const QString l = line.toString();
    return DoneLine().match(l).hasMatch() || RowLine().match(l).hasMatch();
}

// Reads one line in either form and adds its record. The line is taken whole or not at all: one
// value that no word can give makes it unreadable.
void DataLine(const QString& line, int channels, Collector& c) {
    std::vector<int> raws;
    QDateTime local;
    if (const auto m = DoneLine().match(line); m.hasMatch()) {
        int t[6];
        for (int k = 0; k < 6; ++k) t[k] = Decimal(m.capturedView(k + 1));
        local = WallTime(2000 + t[0], t[1], t[2], t[3], t[4], t[5]);
        for (QStringView v : m.capturedView(7).split(QStringLiteral("  "), Qt::SkipEmptyParts)) {
            const qsizetype point = v.indexOf(u'.');
            const int whole = Decimal(v.first(point)), cents = Decimal(v.sliced(point + 1));
            // Computed in 64 bits because a whole part of nine digits times 100 exceeds an int.
            // Here 23.45 is 2345 and the largest value is 655.35, the word 0xFFFF; there are no
            // negative values in this form.
            const qint64 raw = qint64(whole) * 100 + cents;
            if (whole < 0 || raw > 0xFFFF) {
                c.unreadable();
                return;
            }
            raws.push_back(int(raw));
        }
    } else if (const auto r = RowLine().match(line); r.hasMatch()) {
        int t[6];
        for (int k = 0; k < 6; ++k) t[k] = Decimal(r.capturedView(k + 1));
        local = WallTime(2000 + t[0], t[1], t[2], t[3], t[4], t[5]);
        for (QStringView v : r.capturedView(7).split(u' ', Qt::SkipEmptyParts)) {
            // Signed values, unlike the form above: 125.43 is the word 0x30FF, and -0.01 is
            // 0xFFFF.
            const auto raw = RawOfValue(v.toDouble());
            if (!raw) {
                c.unreadable();
                return;
            }
            raws.push_back(*raw);
        }
    } else {
        c.unreadable();
        return;
    }
    if (!local.isValid() || int(raws.size()) < channels) {
        c.unreadable();
        return;
    }
    // A line may hold more values than the channels asked for; the first ones are kept. Records
    // compared by the Collector thus have equally many values.
    raws.resize(size_t(channels));
    c.add(RecordOf(local, raws));
}

// --- CSV -------------------------------------------------------------------------

// The cells of a CSV line; a cell in double quotes may hold commas and
// doubled quotes.
QStringList CsvCells(QStringView line) {
    // Reads character by character with one state, inside quotes or not. The line a,"b,""c" gives
    // the two cells a and b,"c. The last cell has no comma after it and is added after the loop,
    // so even an empty line gives one cell.
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (quoted) {
            if (ch == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                cell += ch;
            }
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u',') {
            cells << cell;
            cell.clear();
        } else {
            cell += ch;
        }
    }
    cells << cell;
    return cells;
}

// "2019-03-07T08:00:00", optionally with "Z" or "+08:00" after it.
bool CsvTime(const QString& cell, QDateTime* local, std::optional<int>* offset) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))?$"));
    const auto m = re.match(cell);
    if (!m.hasMatch()) return false;
    int t[6];
    for (int k = 0; k < 6; ++k) t[k] = Decimal(m.capturedView(k + 1));
    *local = WallTime(t[0], t[1], t[2], t[3], t[4], t[5]);
    // Without a zone part the offset stays empty, which is different from 0: Z means that the file
    // itself gave UTC.
    offset->reset();
    if (m.capturedLength(7) > 0) *offset = 0;
    if (m.capturedLength(8) > 0) {
        const int hours = Decimal(m.capturedView(9)), minutes = Decimal(m.capturedView(10));
        if (hours > 14 || minutes > 59) return false;
        *offset = (m.capturedView(8) == u"-" ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    return local->isValid();
}

void CsvRecords(QStringView text, int channels, Collector& c) {
    bool header = true;
    for (QStringView line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty()) continue;
        // The first line that is not empty is the header and is not counted as unreadable.
        if (header) {
            header = false;
            continue;
        }
        const QStringList cells = CsvCells(line);
        QDateTime local;
        std::optional<int> offset;
        if (cells.size() < 1 + channels || !CsvTime(cells[0], &local, &offset)) {
            c.unreadable();
            continue;
        }
        std::vector<int> raws;
        for (int ch = 0; ch < channels; ++ch) {
            bool number = false;
            const double v = cells[1 + ch].toDouble(&number);
            const auto raw = number ? RawOfValue(v) : std::nullopt;
            // Leaving early keeps raws shorter than channels, which the test below takes as the
            // sign of a failed cell.
            if (!raw) break;
            raws.push_back(*raw);
        }
        if (int(raws.size()) < channels) {
            c.unreadable();
            continue;
        }
        StoredRecord r = RecordOf(local, raws);
        r.utcOffsetS = offset;
        c.add(std::move(r));
    }
}

// --- the workbook ----------------------------------------------------------------

const QString& WorkbookTitle() {
    static const QString t = QStringLiteral("KM4702记录数据表");
    return t;
}

// "2019年03月07日08时00分00秒 ": the stamp of an export row.
QDateTime StampTime(const QString& stamp) {
    static const QRegularExpression re(QStringLiteral("^20(\\d{2,})年(\\d{2,})月(\\d{2,})日(\\d{2,})时(\\d{2,})分(\\d{2,})秒 ?$"));
    const auto m = re.match(stamp);
    if (!m.hasMatch()) return {};
    int t[6];
    for (int k = 0; k < 6; ++k) t[k] = Decimal(m.capturedView(k + 1));
    return WallTime(2000 + t[0], t[1], t[2], t[3], t[4], t[5]);
}

std::optional<ImportedFile> WorkbookRecords(const QByteArray& bytes, int channels, QString* why) {
    QString reason;
    const auto book = processing::ReadWorkbookData(bytes, &reason);
    if (!book) return Refuse(why, QStringLiteral("不是本程序能读的工作簿（%1）").arg(reason));
    const processing::Sheet& sheet = book->sheets.front();
    if (sheet.text(1, 1) != WorkbookTitle() || sheet.text(2, 1) != QStringLiteral("日期"))
        return Refuse(why, QStringLiteral("工作簿不是本程序导出的：第一张表的 A1 不是“%1”或 A2 不是“日期”").arg(WorkbookTitle()));
    ImportedFile out;
    out.kind = ImportKind::Workbook;
    Collector c(out);
    // The rows from 3 on, each once, in order.
    int lastRow = 0;
    // Goes over cells rather than rows, so lastRow passes over the further cells of a row already
    // read. This rests on the cells of a row following one another in cells().
    for (const auto& [key, cell] : sheet.cells()) {
        const int row = processing::Sheet::rowOf(key);
        if (row < 3 || row == lastRow) continue;
        lastRow = row;
        const QDateTime local = StampTime(sheet.text(row, 1));
        std::vector<int> raws;
        // Channel ch is in column 2 + ch, after the stamp. With an invalid stamp no value is read,
        // and the row is counted once as unreadable.
        for (int ch = 0; local.isValid() && ch < channels; ++ch) {
            const processing::Cell* v = sheet.cell(row, 2 + ch);
            std::optional<int> raw;
            if (v && v->kind == processing::Cell::Kind::Number) {
                raw = RawOfValue(v->number);
            } else if (v && v->kind == processing::Cell::Kind::Text) {  // an earlier version's text cell
                bool number = false;
                const double d = v->text.trimmed().toDouble(&number);
                if (number) raw = RawOfValue(d);
            }
            if (!raw) break;
            raws.push_back(*raw);
        }
        if (!local.isValid() || int(raws.size()) < channels) {
            c.unreadable();
            continue;
        }
        c.add(RecordOf(local, raws));
    }
    return out;
}

}  // namespace

QString ImportKindName(ImportKind kind) {
    switch (kind) {
    case ImportKind::PageText: return QStringLiteral("page.txt");
    case ImportKind::DataText: return QStringLiteral("data.txt");
    case ImportKind::Workbook: return QStringLiteral("workbook");
    case ImportKind::Csv: return QStringLiteral("CSV");
    }
    return {};
}

std::optional<int> RawOfValue(double value) {
    // Refuses NaN and infinity before llround, whose result would be unspecified for them. The
    // bound of 1000 lies beyond both ends of the range and keeps the product small.
    if (!std::isfinite(value) || std::abs(value) > 1000) return std::nullopt;
    const double hundredths = value * 100;
    const long long h = std::llround(hundredths);
    // Decimals are seldom exact in binary, so a tiny difference is allowed: 23.45 passes as 2345,
    // while 23.456 is 0.4 away from 2346 and is refused instead of rounded.
    if (std::abs(hundredths - double(h)) > 1e-6) return std::nullopt;
    // 0.00 to 125.43 are the words 0x0000 to 0x30FF; -529.92 to -0.01 the
    // words 0x3100 to 0xFFFF.
    if (h > 0x30FF || h < 0x3100 - 0x10000) return std::nullopt;
    // Adding 0x10000 gives the 16-bit word of a negative value: -529.92 is -52992, and 65536 -
    // 52992 = 12544 = 0x3100.
    return int(h < 0 ? h + 0x10000 : h);
}

std::optional<ImportedFile> ImportFromBytes(const QByteArray& bytes, int channels, QString* why) {
    // The upper limit matches the byte buffer in PageRecords, which has room for 64 channels; at
    // least one channel means that a record without values is never taken.
    channels = std::clamp(channels, 1, 64);
    std::optional<ImportedFile> out;
    // The four bytes that begin a ZIP file, the container of an Office Open XML workbook. Anything
    // else must pass as saved text.
    if (bytes.startsWith(QByteArray("PK\x03\x04", 4))) {
        out = WorkbookRecords(bytes, channels, why);
        if (!out) return std::nullopt;
    } else {
        QString reason;
        const auto saved = records::SavedTextFromBytes(bytes, &reason);
        if (!saved) return Refuse(why, reason);
        out.emplace();
        Collector c(*out);
        const QStringView text(saved->text);
        QStringView first;
        // Finds the first line with something in it, by which the CSV and data.txt forms are told.
        // If all lines are blank, first ends up blank and no form fits.
        for (QStringView line : text.split(u'\n')) {
            first = Unquoted(line);
            if (!first.trimmed().isEmpty()) break;
        }
        if (saved->quotedLines >= 0) {
            out->kind = ImportKind::PageText;
            PageRecords(text, channels, c);
        } else if (first.startsWith(QStringLiteral("时间"))) {
            out->kind = ImportKind::Csv;
            CsvRecords(text, channels, c);
        } else if (IsDataLine(first)) {
            out->kind = ImportKind::DataText;
            // Only the first line decided the kind; a later line of neither form is counted as
            // unreadable by DataLine.
            for (QStringView line : text.split(u'\n')) {
                const QStringView l = Unquoted(line);
                if (!l.trimmed().isEmpty()) DataLine(l.toString(), channels, c);
            }
        } else {
            return Refuse(why, QStringLiteral("不是本程序写的 page.txt、data.txt、工作簿或 CSV 文件"));
        }
    }
    out->bytes = bytes.size();
    // Unreadable records alone do not make an import, so a returned file holds at least one
    // record.
    if (out->records.records.empty())
        return Refuse(why, QStringLiteral("这个 %1 文件中没有可读的记录").arg(ImportKindName(out->kind)));
    return out;
}

std::optional<ImportedFile> ReadImportFile(const QString& path, int channels, QString* why) {
    // The size limit of saved texts is passed for every file, workbooks included, as the kind is
    // told only after reading.
    const fileio::ReadResult r = fileio::ReadRegularFile(path, records::kSavedTextMaxBytes);
    if (!r.ok()) return Refuse(why, r.error);
    return ImportFromBytes(r.bytes, channels, why);
}

}  // namespace archive
