/*
 * Holds sheets as sparse cells addressed from 1 and writes them out as an xlsx file with
 * libxlsxwriter. WriteWorkbook walks the sheets and their stored cells, and WriteCell picks the
 * library call by the cell's kind and whether it has a formula. Text passes through EscapeCellText
 * on the way out; UnescapeCellText is its inverse for text read back. The file is built under the
 * temporary path that ReplaceFileSafely hands to the fill function.
 */
#include "workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "safefile.h"

#include <xlsxwriter.h>

namespace processing {

// A refused cell leaves the sheet as it was; an accepted one replaces what stood there. The length
// is counted in UTF-16 units of the text before escaping.
bool Sheet::set(int row, int column, const Cell& c) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) return false;
    if (c.kind == Cell::Kind::Text && c.text.size() > kMaxTextLength) return false;
    cells_[key(row, column)] = c;
    return true;
}

// The pointer refers to the cell inside the sheet, not to a copy; null means nothing was set
// there.
const Cell* Sheet::cell(int row, int column) const {
    const auto it = cells_.find(key(row, column));
    return it == cells_.end() ? nullptr : &it->second;
}

// An empty result does not prove the cell is missing: a number or boolean cell gives one too.
QString Sheet::text(int row, int column) const {
    const Cell* c = cell(row, column);
    return c && c->kind == Cell::Kind::Text ? c->text : QString();
}

namespace {

bool IsHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// "_x" + four hexadecimal digits + "_" at `i`.
bool EscapeAt(QStringView s, qsizetype i) {
    // The pattern is seven characters long, and the length test comes first so that s[i + 6] is
    // not read past the end.
    if (i + 6 >= s.size() || s[i] != u'_' || s[i + 1] != u'x' || s[i + 6] != u'_') return false;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!IsHex(s[k])) return false;
    return true;
}

// Characters a cell's XML text cannot carry as they are: control characters
// (a CR too, which XML reads back as LF), the two non-characters, and a
// surrogate without its partner.
bool NeedsEscape(QStringView s, qsizetype i) {
    const char16_t c = s[i].unicode();
    if (c < 0x20) return c != u'\t' && c != u'\n';
    if (c == 0xFFFE || c == 0xFFFF) return true;
    // A high surrogate looks ahead and a low one looks back, so both halves of a proper pair pass
    // unescaped.
    if (QChar::isHighSurrogate(c)) return !(i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()));
    if (QChar::isLowSurrogate(c)) return !(i > 0 && QChar::isHighSurrogate(s[i - 1].unicode()));
    return false;
}

}  // namespace

QString EscapeCellText(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && !NeedsEscape(text, i) && !EscapeAt(text, i)) ++i;
    // Text with nothing to escape is returned without building a new string.
    if (i == text.size()) return text;
    QString out = text.left(i);
    for (; i < text.size(); ++i) {
        // A CR becomes "_x000D_". Only the digits are put in upper case, because EscapeAt accepts
        // just a small "x". The tests read the original text, not out, so escapes already written
        // are not escaped again.
        if (NeedsEscape(text, i) || EscapeAt(text, i))  // a literal "_x0041_" keeps its "_" as "_x005F_"
            out += QStringLiteral("_x") + QStringLiteral("%1").arg(uint(text[i].unicode()), 4, 16, QLatin1Char('0')).toUpper() + u'_';
        else
            out += text[i];
    }
    return out;
}

// Decoded characters are not scanned again: "_x005F_x0041_" gives back "_x0041_" and not "A".
QString UnescapeCellText(const QString& text) {
    if (!text.contains(u"_x")) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (EscapeAt(text, i)) {
            out += QChar(char16_t(text.mid(i + 2, 4).toUShort(nullptr, 16)));
            // Six here and one from the loop step over the seven characters of the escape.
            i += 6;
            continue;
        }
        out += text[i];
    }
    return out;
}

namespace {

lxw_error WriteCell(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, const Cell& cell) {
    const QByteArray formula = cell.formula.toUtf8();
    switch (cell.kind) {
    case Cell::Kind::Text: {
        const QByteArray t = EscapeCellText(cell.text).toUtf8();
        // The text goes along as the formula's stored result. This comes before the test for empty
        // text, so a formula with an empty result is still written.
        if (!cell.formula.isEmpty()) return worksheet_write_formula_str(ws, r, c, formula.constData(), nullptr, t.constData());
        if (cell.text.isEmpty()) return LXW_NO_ERROR;  // nothing to keep
        return worksheet_write_string(ws, r, c, t.constData(), nullptr);
    }
    case Cell::Kind::Number:
        if (!cell.formula.isEmpty()) return worksheet_write_formula_num(ws, r, c, formula.constData(), nullptr, cell.number);
        return worksheet_write_number(ws, r, c, cell.number, nullptr);
    case Cell::Kind::Boolean:
        // With a formula, the boolean's stored result is passed as its number.
        if (!cell.formula.isEmpty()) return worksheet_write_formula_num(ws, r, c, formula.constData(), nullptr, cell.number);
        return worksheet_write_boolean(ws, r, c, cell.number != 0, nullptr);
    }
    return LXW_NO_ERROR;
}

QString LxwError(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

}  // namespace

bool WriteWorkbook(const Workbook& book, const QString& path, QString* why) {
    // The workbook is made complete under a name of its own beside the
    // target, synced, then renamed over it in one step (safefile.h): links
    // are followed, the mode is kept, a read-only file is refused.
    auto fill = [&book](const QString& tempPath, QString* reason) {
        lxw_workbook* wb = workbook_new(QFile::encodeName(tempPath).constData());
        if (!wb) {
            *reason = QStringLiteral("无法创建工作簿");
            return false;
        }
        lxw_error err = LXW_NO_ERROR;
        for (const Sheet& sheet : book.sheets) {
            const QByteArray name = sheet.name().toUtf8();
            lxw_worksheet* ws = nullptr;
            // An empty name, or one the library refuses as too long, malformed or already used,
            // does not stop the export: the sheet gets the library's default name below.
            if (!name.isEmpty() && workbook_validate_sheet_name(wb, name.constData()) == LXW_NO_ERROR)
                ws = workbook_add_worksheet(wb, name.constData());
            if (!ws) ws = workbook_add_worksheet(wb, nullptr);
            if (!ws) {
                err = LXW_ERROR_MEMORY_MALLOC_FAILED;
                break;
            }
            for (const auto& [k, cell] : sheet.cells()) {
                // Sheet counts rows and columns from 1, the library from 0: row 3, column 2 is
                // written at 2, 1.
                const lxw_error e = WriteCell(ws, lxw_row_t(Sheet::rowOf(k) - 1), lxw_col_t(Sheet::columnOf(k) - 1), cell);
                // The first error is kept and the remaining cells are still tried; any error makes
                // the whole write fail in the end.
                if (e != LXW_NO_ERROR && err == LXW_NO_ERROR) err = e;
            }
        }
        // Closing writes the file and frees wb, so it must also happen after an earlier error, and
        // wb must not be used afterwards. Its own error counts only when none came before.
        const lxw_error closed = workbook_close(wb);
        if (err == LXW_NO_ERROR) err = closed;
        if (err != LXW_NO_ERROR) {
            *reason = LxwError(err);
            return false;
        }
        return true;
    };
    return fileio::ReplaceFileSafely(path, fill, why);
}

}  // namespace processing
