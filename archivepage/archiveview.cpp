/*
 * Archive rows become plain text cells here, and TextTableModel serves such a table to a view, so
 * formatting is done before the model sees it. ISO texts go through WallTime; one it cannot read
 * is shown as it came, or gives no span. Exports take a separate path: RunSeriesExport works from
 * the job alone and either turns its series into CSV text or has SeriesWorkbook lay it out. The
 * free functions keep no state between calls; the model's table is replaced whole by setTable.
 */
#include "archiveview.h"

#include "chartdata.h"
#include "exportfile.h"
#include "exportjobs.h"
#include "recorddecoding.h"

#include <QDir>
#include <QFileInfo>
#include <map>

namespace archivepage {
namespace {

const QString kShownFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// "2024-05-01T10:00:00" read as a wall time, no zone rule applied.
QDateTime WallTime(const QString& isoLocal) {
    // Ten date characters, the T at index 10 and eight time characters make 19. The size is tested
    // first, so index 10 exists when it is read.
    if (isoLocal.size() != 19 || isoLocal[10] != u'T') return {};
    const QDate d = QDate::fromString(isoLocal.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime t = QTime::fromString(isoLocal.mid(11), QStringLiteral("HH:mm:ss"));
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t);
}

// Narrows to float first, as SeriesWorkbook does for its cells, so doubles that differ only beyond
// float precision reach ValueText as the same number.
QString Value(double v) { return processing::ValueText(float(v)); }

}  // namespace

QString ShownLocalTime(const QString& isoLocal) {
    const QDateTime t = WallTime(isoLocal);
    return t.isValid() ? t.toString(kShownFormat) : isoLocal;
}

// "2024-11-01T09:00:00Z" with an offset of 28800 gives "2024-11-01 17:00:00" as local and
// "2024-11-01 09:00:00" as utc. The offset archived with the download is used, not the zone of the
// PC that shows it.
DownloadTime DownloadTimes(const QString& utcText, int utcOffsetS) {
    QDateTime utc;
    if (utcText.size() == 20 && utcText.endsWith(u'Z')) {
        const QDateTime wall = WallTime(utcText.left(19));
        if (wall.isValid()) utc = QDateTime(wall.date(), wall.time(), Qt::UTC);
    }
    if (!utc.isValid()) return {utcText, utcText};
    const QDateTime local = utc.addSecs(utcOffsetS);  // still UTC: its wall time is the PC's local time
    return {local.toString(kShownFormat), utc.toString(kShownFormat)};
}

// `readFrom` matters for "new" alone; the other modes ignore it.
QString ReadModeText(const QString& readMode, qint64 readFrom) {
    if (readMode == u"whole") return QStringLiteral("全部");
    if (readMode == u"new") return QStringLiteral("新记录（自第 %1 字节）").arg(readFrom);
    if (readMode == u"fresh") return QStringLiteral("全部（重新开始）");
    return readMode;
}

TextTable RecorderTable(const QList<archive::RecorderRow>& recorders, const QList<archive::DownloadRow>& downloads) {
    TextTable t;
    t.headers = {QStringLiteral("记录仪"), QStringLiteral("站号"), QStringLiteral("通道"), QStringLiteral("记录"),
                 QStringLiteral("最后下载")};
    // The last download of each recorder: the highest id, the latest one made.
    std::map<QString, const archive::DownloadRow*> last;
    // Ids are compared, so the order of `downloads` does not matter: 4, 9, 7 keeps 9. The map
    // points into that list, which must stay unchanged until the rows are built.
    for (const archive::DownloadRow& d : downloads) {
        // A name seen for the first time gets a null pointer from operator[], which the next test
        // takes as "none yet".
        auto& l = last[d.recorder];
        if (!l || d.id > l->id) l = &d;
    }
    // Rows follow the order of `recorders`. A download whose recorder is not in that list is left
    // out, and a recorder without a download gets an empty last cell.
    for (const archive::RecorderRow& r : recorders) {
        const auto it = last.find(r.name);
        t.rows << QStringList{r.name, QString::number(r.station), QString::number(r.channels), QString::number(r.records),
                              it == last.end() ? QString() : DownloadTimes(it->second->endedUtc, it->second->utcOffsetS).local};
    }
    return t;
}

TextTable DownloadTable(const QList<archive::DownloadRow>& downloads) {
    TextTable t;
    t.headers = {QStringLiteral("开始"), QStringLiteral("结束"), QStringLiteral("开始 (UTC)"), QStringLiteral("结束 (UTC)"),
                 QStringLiteral("条数"), QStringLiteral("结果"), QStringLiteral("读取方式")};
    // Nothing is sorted: walking backwards puts the newest first only if the list comes oldest
    // first. The index is signed, so an empty list starts at -1 and the loop does not run.
    for (qsizetype i = downloads.size() - 1; i >= 0; --i) {
        const archive::DownloadRow& d = downloads[i];
        const DownloadTime start = DownloadTimes(d.startedUtc, d.utcOffsetS), end = DownloadTimes(d.endedUtc, d.utcOffsetS);
        t.rows << QStringList{start.local, end.local, start.utc, end.utc, QString::number(d.count), d.outcome,
                              ReadModeText(d.readMode, d.readFrom)};
    }
    return t;
}

TextTable GapTable(const QList<archive::Gap>& gaps) {
    TextTable t;
    t.headers = {QStringLiteral("通道"), QStringLiteral("从"), QStringLiteral("到"), QStringLiteral("缺少条数"),
                 QStringLiteral("间隔 (秒)")};
    for (const archive::Gap& g : gaps)
        t.rows << QStringList{QString::number(g.channel), ShownLocalTime(g.from), ShownLocalTime(g.to), QString::number(g.missing),
                              QString::number(g.intervalS)};
    return t;
}

TextTable ConflictTable(const QList<archive::Conflict>& conflicts) {
    TextTable t;
    t.headers = {QStringLiteral("通道"), QStringLiteral("时间"), QStringLiteral("已归档的值"), QStringLiteral("不同的值"),
                 QStringLiteral("下载")};
    for (const archive::Conflict& c : conflicts)
        t.rows << QStringList{QString::number(c.channel), ShownLocalTime(c.localTime), Value(c.archivedValue), Value(c.newValue),
                              QString::number(c.download)};
    return t;
}

// Both ends must parse; a single unreadable one already means no span.
std::optional<TimeRange> RecorderSpan(const archive::RecorderRow& recorder) {
    const QDateTime from = WallTime(recorder.first), to = WallTime(recorder.last);
    if (!from.isValid() || !to.isValid()) return std::nullopt;
    return TimeRange{from, to};
}

std::optional<QString> RangeProblem(const QDateTime& from, const QDateTime& to) {
    // Validity comes first, since comparing or printing an incomplete time would tell the operator
    // nothing. Equal ends pass as a range of one second mark.
    if (!from.isValid() || !to.isValid()) return QStringLiteral("时间范围不完整");
    if (from > to)
        return QStringLiteral("起始时间 %1 晚于结束时间 %2").arg(from.toString(kShownFormat), to.toString(kShownFormat));
    return std::nullopt;
}

QStringList SeriesTitles(const archive::RecorderRow& recorder) {
    QList<double> types;
    for (int t : recorder.pointTypes) types << t;
    // The floor of one channel matches SeriesWorkbook, so titles and columns agree even for a
    // count of 0.
    return processing::ChannelTitles(types, std::max(1, recorder.channels));
}

processing::Workbook SeriesWorkbook(const processing::RecordSeries& series, const QString& sheetName) {
    processing::Workbook book;
    book.sheets.emplace_back(sheetName);
    processing::Sheet& sheet = book.sheets.front();
    const int channels = std::max(1, series.channelCount);
    processing::WriteHeaderCells(sheet, channels);
    int n = 0;
    for (const processing::SeriesRow& row : series.rows) {
        ++n;
        processing::DecodedRecord rec;
        rec.skipped = false;
        // For 2019-03-07 14:05:00 the parts are "19", "3", "7", "14", "5" and "0", without
        // padding. A row with an invalid time keeps its values but gets no stamp.
        if (row.time.isValid()) {
            // The recorder's wall time as its stamp spells it.
            const QString parts[6] = {QString::number(row.time.date().year() % 100), QString::number(row.time.date().month()),
                                      QString::number(row.time.date().day()),   QString::number(row.time.time().hour()),
                                      QString::number(row.time.time().minute()), QString::number(row.time.time().second())};
            // These are views, not copies: `parts` has to live until TimeStampText returns.
            std::vector<QStringView> fields(std::begin(parts), std::end(parts));
            rec.timeStamp = processing::TimeStampText(fields);
        }
        // Runs over the series' channels, not the row's values, so a short row is filled up with
        // missing values and the columns stay aligned. The 0.0f is a filler; the flag beside it
        // marks the value as absent.
        for (int c = 0; c < channels; ++c) {
            const auto& v = size_t(c) < row.values.size() ? row.values[size_t(c)] : std::optional<double>{};
            rec.values.push_back(processing::DecodedValue{v ? float(*v) : 0.0f, v.has_value()});
        }
        processing::PutRecordCells(sheet, n, rec);
    }
    return book;
}

QString FreeFilePath(const QString& folder, const QString& name) {
    const QDir dir(folder);
    QString path = dir.absoluteFilePath(name);
    const QFileInfo fi(name);
    // exists() follows links and is false for a dangling one, so links are tested separately and
    // count as taken. Nothing is created here: a second call before the file is written returns
    // the same path.
    for (int k = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++k)
        path = dir.absoluteFilePath(QStringLiteral("%1-%2.%3").arg(fi.completeBaseName()).arg(k).arg(fi.suffix()));
    return path;
}

SeriesExportOutcome RunSeriesExport(const SeriesExport& job) {
    SeriesExportOutcome out;
    // Set before writing, so `rows` is filled in even when the export fails; `ok` decides whether
    // it means anything.
    out.rows = int(job.series.rows.size());
    if (job.kind == SeriesExport::Kind::Csv)
        out.ok = processing::WriteExportFile(job.path, processing::CsvText(job.series, job.titles), &out.why);
    else
        out.ok = processing::WriteWorkbook(SeriesWorkbook(job.series, QFileInfo(job.path).completeBaseName()), job.path, &out.why);
    return out;
}

TextTableModel::TextTableModel(TextTable empty, QObject* parent) : QAbstractTableModel(parent), table_(std::move(empty)) {}

void TextTableModel::setTable(TextTable table) {
    // The swap must lie between these two calls: views drop their indexes and ask for the new row
    // and column counts when the reset ends.
    beginResetModel();
    table_ = std::move(table);
    endResetModel();
}

// A valid parent is a cell, and cells in a flat table have no children, hence 0 here and in
// columnCount.
int TextTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(table_.rows.size()); }
int TextTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(table_.headers.size()); }

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= table_.rows.size()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole) return {};
    // value() gives an empty text where a row has fewer cells than there are headers, instead of
    // failing on the index.
    return table_.rows[index.row()].value(index.column());
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return table_.headers.value(section);
    // Row headers count from 1.
    return section + 1;
}

Qt::ItemFlags TextTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace archivepage
