// Reading an .xlsx back: the zip container through libzip, the parts
// through QXmlStreamReader. Enough of the format for the cell values any
// usual writer produces (shared, inline and formula strings, numbers,
// booleans, formulas with their last result).
#include "workbook.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

namespace processing {
namespace {

constexpr zip_uint64_t kMaxPartSize = 256u << 20;  // no sheet of ours comes near

class ZipArchive {
public:
    explicit ZipArchive(const QString& path) {
        int err = 0;
        z_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    }
    ~ZipArchive() {
        if (z_) zip_discard(z_);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool ok() const { return z_ != nullptr; }

    std::optional<QByteArray> part(const QString& name) const {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(z_, n.constData(), ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPartSize)
            return std::nullopt;
        zip_file_t* f = zip_fopen(z_, n.constData(), ZIP_FL_NOCASE);
        if (!f) return std::nullopt;
        QByteArray buf(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(f, buf.data(), st.size);
        zip_fclose(f);
        if (got < 0 || zip_uint64_t(got) != st.size) return std::nullopt;
        return buf;
    }

    // Whether any entry name starts with one of the prefixes (any case).
    bool hasEntryUnder(const QStringList& prefixes) const {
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
    const int slash = int(partName.lastIndexOf(u'/'));
    return partName.left(slash + 1) + QStringLiteral("_rels/") + partName.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target taken from the folder of the part it belongs to.
QString ResolveTarget(const QString& partName, const QString& target) {
    if (target.startsWith(u'/')) return QDir::cleanPath(target.mid(1));
    const int slash = int(partName.lastIndexOf(u'/'));
    return QDir::cleanPath(partName.left(slash + 1) + target);
}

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

QString FindByType(const QHash<QString, Relationship>& rels, QStringView typeTail) {
    for (const auto& rel : rels)
        if (rel.type.endsWith(typeTail)) return rel.target;
    return {};
}

// Text of the OOXML "_xHHHH_" escapes for characters XML cannot carry.
QString Unescape(const QString& s) {
    if (!s.contains(u"_x")) return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const ushort code = s.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The text of the current <si> or <is>: its <t> runs, phonetic runs left out.
QString ReadStringItem(QXmlStreamReader& r) {
    QString text;
    const QString end = r.name().toString();
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement() && r.name() == end) break;
        if (!r.isStartElement()) continue;
        if (r.name() == u"rPh") r.skipCurrentElement();
        else if (r.name() == u"t") text += r.readElementText();
    }
    return Unescape(text);
}

// "BC12" -> (12, 55); nothing when it is no cell reference.
std::optional<std::pair<int, int>> ParseRef(QStringView ref) {
    int col = 0, i = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (col > Sheet::kMaxColumns) return std::nullopt;
        ++i;
    }
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || row < 1) return std::nullopt;
    return std::pair{row, col};
}

bool ReadSheetData(const QByteArray& xml, const QStringList& shared, Sheet& sheet, QString* why) {
    QXmlStreamReader r(xml);
    int row = 0, col = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        if (r.name() == u"row") {
            bool ok = false;
            const int n = r.attributes().value(QLatin1String("r")).toInt(&ok);
            row = ok ? n : row + 1;
            col = 0;
            continue;
        }
        if (r.name() != u"c") continue;
        const auto a = r.attributes();
        if (const auto ref = ParseRef(a.value(QLatin1String("r")))) std::tie(row, col) = *ref;
        else ++col;
        const QString type = a.value(QLatin1String("t")).toString();
        QString value, formula, inlineText;
        bool hasValue = false;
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
            if (!ok || idx < 0 || idx >= shared.size()) {
                if (why) *why = QStringLiteral("共享字符串编号无效");
                return false;
            }
            c.text = shared[idx];
        } else if (type == u"inlineStr") {
            c.text = inlineText;
        } else if (type == u"str" || type == u"e" || type == u"d") {
            c.text = Unescape(value);
        } else if (type == u"b") {
            c.kind = Cell::Kind::Boolean;
            c.number = value.trimmed() == u"1" ? 1 : 0;
        } else {
            if (!hasValue && formula.isEmpty()) continue;  // a formatted blank
            bool ok = true;
            c.kind = Cell::Kind::Number;
            c.number = hasValue && !value.isEmpty() ? value.toDouble(&ok) : 0;
            if (!ok) {
                if (why) *why = QStringLiteral("数值单元格无效");
                return false;
            }
        }
        if (!sheet.set(row, col, c)) {
            if (why) *why = QStringLiteral("单元格位置无效");
            return false;
        }
    }
    if (r.hasError()) {
        if (why) *why = r.errorString();
        return false;
    }
    return true;
}

}  // namespace

std::optional<Workbook> ReadWorkbook(const QString& path, QString* why) {
    auto fail = [why](const QString& reason) -> std::optional<Workbook> {
        if (why) *why = reason;
        return std::nullopt;
    };
    ZipArchive zip(path);
    if (!zip.ok()) return fail(QStringLiteral("不是xlsx格式的文件"));

    const auto rootRels = zip.part(QStringLiteral("_rels/.rels"));
    if (!rootRels) return fail(QStringLiteral("缺少包关系"));
    QString bookPart = FindByType(ReadRelationships(*rootRels), u"/officeDocument");
    if (bookPart.isEmpty()) return fail(QStringLiteral("缺少工作簿"));
    bookPart = ResolveTarget(QString(), bookPart);
    const auto bookXml = zip.part(bookPart);
    const auto bookRelsXml = zip.part(RelsOf(bookPart));
    if (!bookXml || !bookRelsXml) return fail(QStringLiteral("缺少工作簿"));
    const auto bookRels = ReadRelationships(*bookRelsXml);

    // Rewriting keeps cell values only; a workbook with more than that is
    // left alone.
    const QString xlDir = bookPart.left(bookPart.lastIndexOf(u'/') + 1);
    if (zip.hasEntryUnder({xlDir + QStringLiteral("charts/"), xlDir + QStringLiteral("drawings/"),
                           xlDir + QStringLiteral("media/"), xlDir + QStringLiteral("chartsheets/"),
                           xlDir + QStringLiteral("pivotTables/"), xlDir + QStringLiteral("vbaProject")}))
        return fail(QStringLiteral("含有图表、图片或宏"));

    QStringList shared;
    const QString sharedTarget = FindByType(bookRels, u"/sharedStrings");
    if (!sharedTarget.isEmpty()) {
        const auto sst = zip.part(ResolveTarget(bookPart, sharedTarget));
        if (!sst) return fail(QStringLiteral("缺少共享字符串"));
        QXmlStreamReader r(*sst);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == u"si") shared << ReadStringItem(r);
        }
        if (r.hasError()) return fail(r.errorString());
    }

    Workbook book;
    QXmlStreamReader r(*bookXml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"sheet") continue;
        QString name, rid;
        for (const auto& a : r.attributes()) {
            if (a.name() == u"name") name = a.value().toString();
            else if (a.name() == u"id" && !a.namespaceUri().isEmpty()) rid = a.value().toString();
        }
        const auto rel = bookRels.constFind(rid);
        if (rel == bookRels.constEnd()) return fail(QStringLiteral("工作表关系缺失"));
        const auto sheetXml = zip.part(ResolveTarget(bookPart, rel->target));
        if (!sheetXml) return fail(QStringLiteral("工作表缺失"));
        Sheet sheet(name);
        QString reason;
        if (!ReadSheetData(*sheetXml, shared, sheet, &reason)) return fail(reason);
        book.sheets.push_back(std::move(sheet));
    }
    if (r.hasError()) return fail(r.errorString());
    if (book.sheets.empty()) return fail(QStringLiteral("没有工作表"));
    return book;
}

}  // namespace processing
