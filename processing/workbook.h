#pragma once
// The export's workbook as cell values, and its file: read back from an
// existing .xlsx (so a second export into the same file keeps what the
// first one wrote) and written out with libxlsxwriter. Only cell values
// travel; column widths, number formats and fonts are not kept.
#include <QString>
#include <QtGlobal>
#include <map>
#include <optional>
#include <vector>

namespace processing {

struct Cell {
    enum class Kind { Text, Number, Boolean };
    Kind kind = Kind::Text;
    QString text;       // Kind::Text
    double number = 0;  // Kind::Number; Kind::Boolean as 0 or 1
    QString formula;    // without "="; empty for a plain value (then kind/value is its last result)

    static Cell fromText(const QString& t) { return Cell{Kind::Text, t, 0, {}}; }
    static Cell fromNumber(double v) { return Cell{Kind::Number, {}, v, {}}; }
    bool operator==(const Cell&) const = default;
};

class Sheet {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxTextLength = 32767;

    Sheet() = default;
    explicit Sheet(const QString& name) : name_(name) {}

    QString name() const { return name_; }
    // Rows and columns count from 1. False, and nothing changes, for a cell
    // outside the sheet or a text longer than a cell holds.
    bool set(int row, int column, const Cell& c);
    bool setText(int row, int column, const QString& t) { return set(row, column, Cell::fromText(t)); }
    const Cell* cell(int row, int column) const;
    QString text(int row, int column) const;  // the text of a text cell, else empty

    // Row-major: (row << 16 | column) to the cell.
    const std::map<quint64, Cell>& cells() const { return cells_; }
    static int rowOf(quint64 key) { return int(key >> 16); }
    static int columnOf(quint64 key) { return int(key & 0xFFFF); }

private:
    static quint64 key(int row, int column) { return (quint64(row) << 16) | quint64(column); }
    QString name_;
    std::map<quint64, Cell> cells_;
};

struct Workbook {
    std::vector<Sheet> sheets;  // never empty once read or made
};

// Cell text as the workbook's XML carries it, and back: a character XML
// cannot hold (a control character, CR included, a non-character, a lone
// surrogate) is written as "_xHHHH_", and so is the "_" of a literal
// "_xHHHH_" in the text, so that reading back gives exactly the text
// written. Unescape decodes every "_xHHHH_" (either case of hex digit).
QString EscapeCellText(const QString& text);
QString UnescapeCellText(const QString& text);

// Limits of the reader. A workbook beyond any of them is refused as too
// large before its parts are unpacked (or, for cells and rows, as soon as
// the count is passed); nothing it holds is used and its file is left as
// it is. An export of the recorder's whole memory (6 553 rows, 19 662 cells
// at one channel, 216 000 at 31) stays well below them; at the limits a read
// stays under a second and 100 MB (bench_workbookread).
struct ReadLimits {
    qint64 fileBytes = 32LL << 20;        // the .xlsx file itself
    qint64 partBytes = 32LL << 20;        // any one part, unpacked
    qint64 unpackedBytes = 64LL << 20;    // all parts together, unpacked
    qint64 entries = 10000;               // parts in the container
    qint64 cells = 300000;                // <c> elements of all sheets
    qint64 rows = 300000;                 // <row> elements of all sheets
    qint64 sharedStrings = 300000;        // <si> elements
};

// Why ReadWorkbook refused a file.
enum class ReadFailure { None, NotWorkbook, TooLarge, Unsupported, Unreadable };

// The worksheets of an .xlsx file, in the workbook's order, with their cell
// values. Nothing, with the reason in `why`, when the file is no such
// workbook, or holds charts, pictures or macros that rewriting would lose.
std::optional<Workbook> ReadWorkbook(const QString& path, QString* why = nullptr, ReadFailure* failure = nullptr,
                                     const ReadLimits& limits = {});
// The same for the bytes of such a file.
std::optional<Workbook> ReadWorkbookData(const QByteArray& data, QString* why = nullptr, ReadFailure* failure = nullptr,
                                         const ReadLimits& limits = {});

// Writes the workbook as .xlsx beside `path` and then puts it in its place,
// so an earlier file there is replaced only by a complete one (safefile.h:
// a link's target gets it, the mode is kept, a read-only file or one that
// is not a regular file is refused and left as it is).
bool WriteWorkbook(const Workbook& book, const QString& path, QString* why = nullptr);

}  // namespace processing
