// Reading an .xlsx back: the zip container through libzip, the parts
// through QXmlStreamReader. Enough of the format for the cell values any
// usual writer produces (shared, inline and formula strings, numbers,
// booleans, formulas with their last result).
#include "workbook.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include "safefile.h"

#include <zip.h>

namespace processing {
namespace {

// What a read has used of its limits, and why it stopped.
struct Budget {
    // Keeps a reference, not a copy, so the limits passed in must outlive the budget. Each Budget
    // below is local to the function that was given the limits.
    explicit Budget(const ReadLimits& l) : limits(l) {}
    const ReadLimits& limits;
    qint64 cells = 0, rows = 0, strings = 0;
    ReadFailure failure = ReadFailure::None;
    QString why;

    // Returns false in every case, so a caller can record the reason and give up in one statement.
    // A later call overwrites an earlier reason; the readers therefore stop at the first failure.
    bool fail(ReadFailure f, const QString& reason) {
        failure = f;
        why = reason;
        return false;
    }
    bool tooLarge(const QString& reason) { return fail(ReadFailure::TooLarge, QStringLiteral("工作簿太大：") + reason); }
    // Counts first and compares after, so a count equal to the limit still passes: with 300000
    // allowed, cell 300000 is taken and cell 300001 ends the read. The message is only built in
    // that last case.
    bool takeCell() { return ++cells <= limits.cells || tooLarge(QStringLiteral("单元格超过 %1 个").arg(limits.cells)); }
    bool takeRow() { return ++rows <= limits.rows || tooLarge(QStringLiteral("行超过 %1 行").arg(limits.rows)); }
    bool takeString() {
        return ++strings <= limits.sharedStrings || tooLarge(QStringLiteral("共享字符串超过 %1 个").arg(limits.sharedStrings));
    }
};

// Binary megabytes with one decimal: 32 << 20 bytes gives "32.0 MB".
QString Megabytes(qint64 bytes) { return QString::number(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MB"); }

// The zip container, read from memory. `data` must outlive it.
class ZipArchive {
public:
    explicit ZipArchive(const QByteArray& data) {
        zip_error_t err;
        zip_error_init(&err);
        // The 0 tells libzip not to free the buffer, which stays with the caller's QByteArray.
        zip_source_t* src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &err);
        if (src) {
            z_ = zip_open_from_source(src, ZIP_RDONLY, &err);
            // A successful open hands the source over to the archive; after a failed one it is
            // still ours and would leak without this call.
            if (!z_) zip_source_free(src);
        }
        zip_error_fini(&err);
    }
    ~ZipArchive() {
        // Closes the archive without trying to write anything back, and releases the source with
        // it.
        if (z_) zip_discard(z_);
    }
    // A copy would hold the same handle and discard it a second time.
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The other methods use the handle without testing it, so ok() has to be asked first, as
    // ReadFromZip does.
    bool ok() const { return z_ != nullptr; }

    // The sizes the container declares, checked before anything is
    // unpacked: a zip bomb is refused here at the cost of its directory.
    bool checkSizes(Budget& b) const {
        const zip_int64_t n = zip_get_num_entries(z_, 0);
        if (n > b.limits.entries) return b.tooLarge(QStringLiteral("含有 %1 个部件，最多 %2 个").arg(n).arg(b.limits.entries));
        qint64 total = 0;
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            // An entry without a known size is passed over here; part() refuses it if it is ever
            // asked for.
            if (zip_stat_index(z_, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
            const QString name = st.valid & ZIP_STAT_NAME ? QString::fromUtf8(st.name) : QString::number(i);
            // Compared as unsigned before the cast below. Past this test a size is at most
            // partBytes, so neither the cast nor the running total can overflow.
            if (st.size > zip_uint64_t(b.limits.partBytes))
                return b.tooLarge(QStringLiteral("部件 %1 解压后超过 %2").arg(name, Megabytes(b.limits.partBytes)));
            total += qint64(st.size);
            // With the default limits three parts of 25 MB each pass the test above, but the third
            // brings the total to 75 MB, over the 64 MB allowed.
            if (total > b.limits.unpackedBytes)
                return b.tooLarge(QStringLiteral("解压后超过 %1").arg(Megabytes(b.limits.unpackedBytes)));
        }
        return true;
    }

    // A part's bytes; nothing when it is missing (`missing` set) or cannot
    // be unpacked. Never more than the size the container declares for it.
    std::optional<QByteArray> part(const QString& name, Budget& b, const QString& missing) const {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        // Part names are matched without regard to case. `missing` is the reason reported, since
        // only the caller knows what the absent part means for the workbook.
        if (zip_stat(z_, n.constData(), ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            b.fail(ReadFailure::NotWorkbook, missing);
            return std::nullopt;
        }
        // Repeats the test of checkSizes, so the allocation below is bounded by itself and does
        // not depend on the order of calls.
        if (st.size > zip_uint64_t(b.limits.partBytes)) {
            b.tooLarge(QStringLiteral("部件 %1 解压后超过 %2").arg(name, Megabytes(b.limits.partBytes)));
            return std::nullopt;
        }
        zip_file_t* f = zip_fopen(z_, n.constData(), ZIP_FL_NOCASE);
        if (!f) {
            b.fail(ReadFailure::Unreadable, QStringLiteral("部件 %1 无法解压").arg(name));
            return std::nullopt;
        }
        QByteArray buf(qsizetype(st.size), Qt::Uninitialized);
        // An empty part is not read at all and comes back as an empty array, which is a result and
        // not a failure.
        const zip_int64_t got = st.size ? zip_fread(f, buf.data(), st.size) : 0;
        zip_fclose(f);
        // The buffer was not initialised, so a short read has to fail: its tail would otherwise
        // reach the XML reader as arbitrary bytes.
        if (got < 0 || zip_uint64_t(got) != st.size) {
            b.fail(ReadFailure::Unreadable, QStringLiteral("部件 %1 无法解压").arg(name));
            return std::nullopt;
        }
        return buf;
    }

    // Whether any entry name starts with one of the prefixes (any case).
    bool hasEntryUnder(const QStringList& prefixes) const {
        // Looks at the names in the directory only; no part is unpacked for this.
        const zip_int64_t n = zip_get_num_entries(z_, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(z_, zip_uint64_t(i), 0);
            if (!name) continue;
            const QString s = QString::fromUtf8(name);
            for (const QString& p : prefixes)
                if (s.startsWith(p, Qt::CaseInsensitive)) return true;
        }
        return false;
    }

private:
    zip_t* z_ = nullptr;
};

struct Relationship {
    QString type, target;
};

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"
QString RelsOf(const QString& partName) {
    // Without a slash the index is -1, so the folder is empty and "workbook.xml" gives
    // "_rels/workbook.xml.rels".
    const int slash = int(partName.lastIndexOf(u'/'));
    return partName.left(slash + 1) + QStringLiteral("_rels/") + partName.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target taken from the folder of the part it belongs to.
QString ResolveTarget(const QString& partName, const QString& target) {
    // Entry names in the container have no leading slash, so an absolute
    // "/xl/worksheets/sheet1.xml" loses its own. A relative "worksheets/sheet1.xml" belonging to
    // "xl/workbook.xml" gives the same path, and cleanPath folds any "../" on the way.
    if (target.startsWith(u'/')) return QDir::cleanPath(target.mid(1));
    const int slash = int(partName.lastIndexOf(u'/'));
    return QDir::cleanPath(partName.left(slash + 1) + target);
}

// Maps each relationship's Id to its type and its target as written; ResolveTarget makes a part
// name of it later. External targets are left out because they name nothing inside the container.
// For a repeated Id the last one counts.
QHash<QString, Relationship> ReadRelationships(const QByteArray& xml) {
    QHash<QString, Relationship> rels;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"Relationship") continue;
        const auto a = r.attributes();
        if (a.value(QLatin1String("TargetMode")) != u"External")
            rels.insert(a.value(QLatin1String("Id")).toString(), {a.value(QLatin1String("Type")).toString(), a.value(QLatin1String("Target")).toString()});
    }
    return rels;
}

// Compares only the end of the type, because the strict and the transitional form of the format
// use different URIs with the same last segment. Empty when nothing matches; among several matches
// the hash order decides.
QString FindByType(const QHash<QString, Relationship>& rels, QStringView typeTail) {
    for (const auto& rel : rels)
        if (rel.type.endsWith(typeTail)) return rel.target;
    return {};
}

// The text of the current <si> or <is>: its <t> runs, phonetic runs left out.
QString ReadStringItem(QXmlStreamReader& r) {
    // Expects the reader on the opening tag and leaves it on the matching closing one. Rich text
    // is split into runs, so "Ab" and "c" in two <t> elements are joined to "Abc". The loop also
    // ends on broken XML, which the caller finds through hasError().
    QString text;
    const QString end = r.name().toString();
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement() && r.name() == end) break;
        if (!r.isStartElement()) continue;
        // Skips the whole element, or the <t> inside it would be added to the text.
        if (r.name() == u"rPh") r.skipCurrentElement();
        else if (r.name() == u"t") text += r.readElementText();
    }
    return UnescapeCellText(text);
}

// "BC12" -> (12, 55); nothing when it is no cell reference.
std::optional<std::pair<int, int>> ParseRef(QStringView ref) {
    int col = 0, i = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // Letters are digits of base 26 running from 1 to 26: for "BC", B gives 2 and C gives 2 *
        // 26 + 3 = 55. The limit is tested after each letter, so a long run of letters cannot
        // overflow the int.
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (col > Sheet::kMaxColumns) return std::nullopt;
        ++i;
    }
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    // Refuses "12" (no letters), "B" (no row) and "A0". A row beyond the sheet is not caught here
    // but by Sheet::set.
    if (i == 0 || !ok || row < 1) return std::nullopt;
    return std::pair{row, col};
}

// Fills `sheet` from one worksheet part. `row` and `col` hold the position of the last cell seen,
// from which a cell without a reference is placed. On false the reason is in the budget and the
// sheet is only partly filled, so the caller must drop it.
bool ReadSheetData(const QByteArray& xml, const QStringList& shared, Sheet& sheet, Budget& b) {
    auto invalid = [&b](const QString& reason) { return b.fail(ReadFailure::Unreadable, reason); };
    QXmlStreamReader r(xml);
    int row = 0, col = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        if (r.name() == u"row") {
            if (!b.takeRow()) return false;
            bool ok = false;
            // Read as 64 bits so that a number beyond int, such as 3000000000, fails the range
            // test below instead of passing for a missing one.
            const qint64 n = r.attributes().value(QLatin1String("r")).toLongLong(&ok);
            const qint64 next = ok ? n : qint64(row) + 1;  // a row without "r" follows the one before
            if (next < 1 || next > Sheet::kMaxRows) return invalid(QStringLiteral("行号 %1 超出工作表范围").arg(next));
            row = int(next);
            col = 0;
            continue;
        }
        if (r.name() != u"c") continue;
        if (!b.takeCell()) return false;
        const auto a = r.attributes();
        // A cell's own reference overrides the row it stands in, and cells without one go on from
        // there: after "C5" the next lands in D5. A reference that cannot be parsed is treated
        // like a missing one.
        if (const auto ref = ParseRef(a.value(QLatin1String("r")))) std::tie(row, col) = *ref;
        else ++col;
        const QString type = a.value(QLatin1String("t")).toString();
        QString value, formula, inlineText;
        bool hasValue = false;
        // Collects the children up to </c> first and interprets them afterwards, because the
        // meaning of <v> depends on the cell's type: an index, a number, a flag or text.
        while (!r.atEnd()) {
            r.readNext();
            if (r.isEndElement() && r.name() == u"c") break;
            if (!r.isStartElement()) continue;
            if (r.name() == u"v") {
                value = r.readElementText();
                hasValue = true;
            } else if (r.name() == u"f") {
                formula = r.readElementText();
            } else if (r.name() == u"is") {
                inlineText = ReadStringItem(r);
                hasValue = true;
            }
        }
        Cell c;
        c.formula = formula;
        if (type == u"s") {
            bool ok = false;
            const int idx = value.toInt(&ok);
            // The value is a zero-based index into the shared list. An empty value is no number
            // and is refused too.
            if (!ok || idx < 0 || idx >= shared.size()) return invalid(QStringLiteral("共享字符串编号无效"));
            c.text = shared[idx];
        } else if (type == u"inlineStr") {
            c.text = inlineText;
        } else if (type == u"str" || type == u"e" || type == u"d") {
            // Error values and ISO dates are kept as their text. Shared and inline strings were
            // already unescaped in ReadStringItem; doing that twice would alter text that contains
            // a literal escape.
            c.text = UnescapeCellText(value);
        } else if (type == u"b") {
            c.kind = Cell::Kind::Boolean;
            c.number = value.trimmed() == u"1" ? 1 : 0;
        } else {
            // The cell is not stored, but it has been counted against the limit and has moved
            // `col` on, so the cells after it keep their places.
            if (!hasValue && formula.isEmpty()) continue;  // a formatted blank
            bool ok = true;
            c.kind = Cell::Kind::Number;
            // A formula without a stored result, or an empty <v>, counts as 0; `ok` starts as true
            // for that case.
            c.number = hasValue && !value.isEmpty() ? value.toDouble(&ok) : 0;
            if (!ok) return invalid(QStringLiteral("数值单元格无效"));
        }
        // Also the end for a cell that comes before any row and has no reference: its row is still
        // 0, which is outside the sheet.
        if (!sheet.set(row, col, c)) return invalid(QStringLiteral("单元格位置无效"));
    }
    // The reader reports atEnd() on an error as well, so without this test a truncated part would
    // pass for a shorter sheet.
    if (r.hasError()) return invalid(r.errorString());
    return true;
}

// Follows the relationships from the package root to the workbook part and from there to the
// strings and sheets. Sizes are checked before any part is unpacked, and the shared strings are
// read before the sheets, whose cells refer to them by number. Every failure leaves its reason in
// the budget.
std::optional<Workbook> ReadFromZip(const ZipArchive& zip, Budget& b) {
    auto fail = [&b](ReadFailure f, const QString& reason) -> std::optional<Workbook> {
        b.fail(f, reason);
        return std::nullopt;
    };
    if (!zip.ok()) return fail(ReadFailure::NotWorkbook, QStringLiteral("不是xlsx格式的文件"));
    if (!zip.checkSizes(b)) return std::nullopt;

    const auto rootRels = zip.part(QStringLiteral("_rels/.rels"), b, QStringLiteral("缺少包关系"));
    if (!rootRels) return std::nullopt;
    QString bookPart = FindByType(ReadRelationships(*rootRels), u"/officeDocument");
    if (bookPart.isEmpty()) return fail(ReadFailure::NotWorkbook, QStringLiteral("缺少工作簿"));
    // The root relationships belong to no part, so the target is resolved from the top of the
    // container.
    bookPart = ResolveTarget(QString(), bookPart);
    const auto bookXml = zip.part(bookPart, b, QStringLiteral("缺少工作簿"));
    if (!bookXml) return std::nullopt;
    const auto bookRelsXml = zip.part(RelsOf(bookPart), b, QStringLiteral("缺少工作簿"));
    if (!bookRelsXml) return std::nullopt;
    const auto bookRels = ReadRelationships(*bookRelsXml);

    // Rewriting keeps cell values only; a workbook with more than that is
    // left alone.
    const QString xlDir = bookPart.left(bookPart.lastIndexOf(u'/') + 1);
    // The folders end in a slash and so match whatever lies in them; "vbaProject" has none and
    // matches a file name such as "vbaProject.bin".
    if (zip.hasEntryUnder({xlDir + QStringLiteral("charts/"), xlDir + QStringLiteral("drawings/"),
                           xlDir + QStringLiteral("media/"), xlDir + QStringLiteral("chartsheets/"),
                           xlDir + QStringLiteral("pivotTables/"), xlDir + QStringLiteral("vbaProject")}))
        return fail(ReadFailure::Unsupported, QStringLiteral("含有图表、图片或宏"));

    QStringList shared;
    const QString sharedTarget = FindByType(bookRels, u"/sharedStrings");
    // A workbook may have no shared strings. The list then stays empty, and a cell that refers to
    // it is refused in ReadSheetData.
    if (!sharedTarget.isEmpty()) {
        const auto sst = zip.part(ResolveTarget(bookPart, sharedTarget), b, QStringLiteral("缺少共享字符串"));
        if (!sst) return std::nullopt;
        QXmlStreamReader r(*sst);
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement() || r.name() != u"si") continue;
            if (!b.takeString()) return std::nullopt;
            // Appends even an empty string, because cells find a string by its position in this
            // list.
            shared << ReadStringItem(r);
        }
        if (r.hasError()) return fail(ReadFailure::Unreadable, r.errorString());
    }

    Workbook book;
    QXmlStreamReader r(*bookXml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"sheet") continue;
        QString name, rid;
        for (const auto& a : r.attributes()) {
            // Attributes are matched by local name. The relationship id is the "id" that carries a
            // namespace (r:id), whichever URI that is.
            if (a.name() == u"name") name = a.value().toString();
            else if (a.name() == u"id" && !a.namespaceUri().isEmpty()) rid = a.value().toString();
        }
        const auto rel = bookRels.constFind(rid);
        // Also reached when the sheet has no id, or when its relationship was external and
        // therefore left out.
        if (rel == bookRels.constEnd()) return fail(ReadFailure::NotWorkbook, QStringLiteral("工作表关系缺失"));
        const auto sheetXml = zip.part(ResolveTarget(bookPart, rel->target), b, QStringLiteral("工作表缺失"));
        if (!sheetXml) return std::nullopt;
        Sheet sheet(name);
        if (!ReadSheetData(*sheetXml, shared, sheet, b)) return std::nullopt;
        book.sheets.push_back(std::move(sheet));
    }
    if (r.hasError()) return fail(ReadFailure::Unreadable, r.errorString());
    // Keeps the rule in the header that a workbook read has at least one sheet.
    if (book.sheets.empty()) return fail(ReadFailure::NotWorkbook, QStringLiteral("没有工作表"));
    return book;
}

// Copies the outcome from the budget to the caller's pointers, either of which may be null. On
// success `why` is left untouched, while `failure` is set to None.
std::optional<Workbook> Finish(std::optional<Workbook> book, const Budget& b, QString* why, ReadFailure* failure) {
    if (failure) *failure = book ? ReadFailure::None : b.failure;
    if (!book && why) *why = b.why;
    return book;
}

}  // namespace

std::optional<Workbook> ReadWorkbookData(const QByteArray& data, QString* why, ReadFailure* failure,
                                         const ReadLimits& limits) {
    Budget b(limits);
    if (data.size() > limits.fileBytes) {
        b.tooLarge(QStringLiteral("文件超过 %1").arg(Megabytes(limits.fileBytes)));
        return Finish(std::nullopt, b, why, failure);
    }
    // The archive reads straight from `data`, which outlives it here.
    const ZipArchive zip(data);
    // The budget goes in by reference and is only looked at inside Finish, after ReadFromZip has
    // run and filled in any reason.
    return Finish(ReadFromZip(zip, b), b, why, failure);
}

std::optional<Workbook> ReadWorkbook(const QString& path, QString* why, ReadFailure* failure, const ReadLimits& limits) {
    // Never blocks on a FIFO; a file over the limit is not even read.
    const fileio::ReadResult file = fileio::ReadRegularFile(path, limits.fileBytes);
    if (!file.ok()) {
        // No archive exists yet, so a budget is made only to carry the reason through Finish like
        // any other failure.
        Budget b(limits);
        if (file.status == fileio::ReadResult::Status::TooLarge)
            b.tooLarge(QStringLiteral("文件超过 %1").arg(Megabytes(limits.fileBytes)));
        else
            b.fail(ReadFailure::Unreadable, file.error);
        return Finish(std::nullopt, b, why, failure);
    }
    return ReadWorkbookData(file.bytes, why, failure, limits);
}

}  // namespace processing
