/*
 * Splits a data text into records, keeps those within the limit and the time range, and writes
 * them in one of four formats. WriteRecords takes its counts from WantedPieces whatever the
 * format; txt and xlsx are built from those pieces, while csv and json decode the text again
 * through Series under the same limit and time range. Save sends finished bytes to standard output
 * or a file, and the workbook goes straight to its own writer.
 */
#include "recordfiles.h"

#include "exportfile.h"
#include "output.h"
#include "recorddecoding.h"
#include "recordseries.h"
#include "safefile.h"
#include "workbook.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace cli {
namespace {

// Only whole numbers from 0 to 11 pass as a point type: 3.0 gives 3, while 2.5, 12 and NaN give
// -1.
int TypeCode(double code) {
    return (code == std::floor(code) && code >= 0 && code <= 11) ? int(code) : -1;
}

// The records to write, by their number in the text, with their time.
struct Piece {
    int n;
    QStringView text;
    QDateTime time;
};

// n counts each piece from 1, skipped ones included, so a record keeps its number whatever is
// filtered out. *decoded is raised before the time test and so also counts records outside the
// range. The result holds views into `pieces`, which must outlive it.
std::vector<Piece> WantedPieces(const Invocation& inv, const QStringList& pieces, double limit, int* decoded) {
    std::vector<Piece> out;
    *decoded = 0;
    const processing::DecodeRules rules = processing::ProcessRules(inv.profile.channelCount);
    for (int n = 1; n <= int(pieces.size()); ++n) {
        if (processing::BeyondLimit(n, limit)) break;
        if (processing::DecodeRecord(pieces[n - 1], rules).skipped) continue;
        ++*decoded;
        const QString prepared = processing::PreparePiece(pieces[n - 1]);
        const QDateTime t = processing::RecordTime(processing::Fields(prepared));
        if (Wanted(inv, t)) out.push_back({n, pieces[n - 1], t});
    }
    return out;
}

QByteArray TxtRows(const std::vector<Piece>& wanted, int channelCount) {
    QString rows;
    const processing::DecodeRules rules = processing::ProcessRules(channelCount);
    for (const Piece& p : wanted) processing::AppendRow(rows, processing::DecodeRecord(p.text, rules), p.n);
    return rows.toUtf8();
}

processing::RecordSeries Series(const Invocation& inv, const QString& text, double limit) {
    processing::RecordSeries s = processing::DecodeSeries(text, limit, inv.profile.channelCount);
    // Rows are dropped only after decoding, so those left keep the record numbers DecodeSeries
    // gave them.
    std::erase_if(s.rows, [&](const processing::SeriesRow& r) { return !Wanted(inv, r.time); });
    return s;
}

QByteArray JsonLines(const processing::RecordSeries& s, const QStringList& titles) {
    QByteArray out;
    for (const auto& row : s.rows) {
        QJsonArray values;
        // Rounded to two decimals, 12.346 becoming 12.35. A missing value is written as null
        // rather than left out, so the values after it stay under their own columns.
        for (const auto& v : row.values) values.append(v ? QJsonValue(std::round(*v * 100) / 100) : QJsonValue());
        QJsonObject o{{QStringLiteral("record"), row.record},
                      {QStringLiteral("time"), row.time.isValid() ? QJsonValue(processing::IsoTime(row.time)) : QJsonValue()},
                      {QStringLiteral("stamp"), row.timeStamp},
                      {QStringLiteral("columns"), QJsonArray::fromStringList(titles)},
                      {QStringLiteral("values"), values}};
        out += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    return out;
}

// The window's workbook: title and headers, then each record on its row,
// the first one written on row 3 (rows keep the gaps of skipped records).
processing::Workbook Book(const std::vector<Piece>& wanted, const QString& sheetName, int channelCount) {
    processing::Workbook book;
    book.sheets.emplace_back(sheetName);
    processing::Sheet& sheet = book.sheets.front();
    processing::WriteHeaderCells(sheet, channelCount);
    const processing::DecodeRules rules = processing::ExportRules(channelCount);
    // Row positions are relative to the first wanted record: records 5, 6 and 8 are put at 1, 2
    // and 4.
    const int first = wanted.empty() ? 1 : wanted.front().n;
    for (const Piece& p : wanted) {
        processing::DecodedRecord rec = processing::DecodeRecord(p.text, rules);
        processing::PutRecordCells(sheet, p.n - first + 1, rec);
    }
    return book;
}

bool Save(const QString& path, const QByteArray& bytes, QString* why) {
    if (path.isEmpty()) {
        Output::raw(bytes);
        return true;
    }
    return fileio::WriteFileSafely(path, bytes, why);
}

}  // namespace

QString DataTextOfFile(const QByteArray& contents) {
    const QString all = QString::fromUtf8(contents);
    QString text;
    for (QStringView line : QStringView(all).split(u'\n')) {
        while (line.endsWith(u'\r')) line.chop(1);
        // The size test keeps a line holding a single quote mark from matching as both its opening
        // and closing quote.
        if (line.size() >= 2 && line.startsWith(u'"') && line.endsWith(u'"')) {
            text += line.mid(1, line.size() - 2);
        } else if (!line.trimmed().isEmpty()) {
            // Lines are joined with nothing between them, so a record broken across two lines
            // becomes whole again. Blank lines add nothing.
            text += line;
        }
    }
    return text;
}

QStringList ColumnTitles(const Invocation& inv, int channelCount) {
    QStringList t;
    for (int c = 0; c < channelCount; ++c) {
        // Channels past the end of the point type list get -1, the same code as a type that
        // TypeCode refuses.
        const int code = c < inv.profile.pointTypes.size() ? TypeCode(inv.profile.pointType(c)) : -1;
        t << processing::ChannelColumnTitle(code, c);
    }
    return t;
}

int DecodedCount(const QString& dataText, double limit) {
    // A default invocation supplies the default profile's channel count. Its time range has no
    // bearing on the result, since WantedPieces counts before it looks at the time.
    Invocation all;
    int decoded = 0;
    WantedPieces(all, processing::SplitRecords(dataText), limit, &decoded);
    return decoded;
}

bool WriteRecords(const Invocation& inv, const QString& dataText, double limit, const QString& path, Written* w,
                  QString* why) {
    const QStringList pieces = processing::SplitRecords(dataText);
    const std::vector<Piece> wanted = WantedPieces(inv, pieces, limit, &w->decoded);
    w->kept = int(wanted.size());
    const QStringList titles = ColumnTitles(inv, inv.profile.channelCount);
    switch (inv.format) {
    case Format::Txt: return Save(path, TxtRows(wanted, inv.profile.channelCount), why);
    case Format::Csv: {
        // Files keep the byte-order mark, for the spreadsheets; standard
        // output, read by programs, has none.
        QByteArray csv = processing::CsvText(Series(inv, dataText, limit), titles);
        if (path.isEmpty() && csv.startsWith("\xEF\xBB\xBF")) csv.remove(0, 3);
        return Save(path, csv, why);
    }
    case Format::Json: return Save(path, JsonLines(Series(inv, dataText, limit), titles), why);
    case Format::Xlsx: {
        // The sheet takes its name from the requested output, and from path only when none was
        // given. Only the last suffix is cut: log/may.2024.xlsx names the sheet may.2024.
        const QString sheet = QFileInfo(inv.out.isEmpty() ? path : inv.out).completeBaseName();
        return processing::WriteWorkbook(Book(wanted, sheet, inv.profile.channelCount), path, why);
    }
    }
    return false;
}

}  // namespace cli
