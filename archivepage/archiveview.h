#pragma once
// What the page "归档" shows of the record archive, and what it exports,
// without a widget: the rows of its four lists as texts, the time range a
// recorder spans, and the files of "导出CSV" and "导出EXCEL" made from a
// series of the archive through the exports of processing/.
#include "archive.h"
#include "recordseries.h"
#include "workbook.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace archivepage {

// A list as texts: its column titles and one row of cells each.
struct TextTable {
    QStringList headers;
    QList<QStringList> rows;
};

// "2024-05-01T10:00:00" (the archive's local times) as the page shows it:
// "2024-05-01 10:00:00"; any other text as it is.
QString ShownLocalTime(const QString& isoLocal);

// A download's time, archived in UTC ("2024-11-01T09:00:00Z"), in the PC's
// local time of then (UTC + `utcOffsetS`) and in UTC, each
// "yyyy-MM-dd HH:mm:ss"; an unreadable text as it is, in both.
struct DownloadTime {
    QString local, utc;
};
DownloadTime DownloadTimes(const QString& utcText, int utcOffsetS);

// How much of the memory a download read, in words: "全部", "新记录（自第 N
// 字节）", "全部（重新开始）"; an unknown mode as it is.
QString ReadModeText(const QString& readMode, qint64 readFrom);

// The recorders: name, station, channels, records, and the end of each
// one's last download in the archive (the PC's local time of then).
TextTable RecorderTable(const QList<archive::RecorderRow>& recorders, const QList<archive::DownloadRow>& downloads);
// The downloads, the newest first: start and end in local time and in UTC,
// the record count, the outcome and how the memory was read.
TextTable DownloadTable(const QList<archive::DownloadRow>& downloads);
// The gaps: channel, the first and the last local time missing, the records
// missing, the interval they were judged against.
TextTable GapTable(const QList<archive::Gap>& gaps);
// The conflicts: channel, time, the value archived and the one that differed, its download.
TextTable ConflictTable(const QList<archive::Conflict>& conflicts);

// The local times a recorder's records span (the archive's first and last),
// as the range boxes take them; nothing for a recorder without a record.
struct TimeRange {
    QDateTime from, to;
};
std::optional<TimeRange> RecorderSpan(const archive::RecorderRow& recorder);
// Why a range cannot be used, or nothing.
std::optional<QString> RangeProblem(const QDateTime& from, const QDateTime& to);

// The column titles of the recorder's channels (its point types), for the
// chart and the exports alike.
QStringList SeriesTitles(const archive::RecorderRow& recorder);

// The workbook of a series as the workbook export lays it out: the title
// and header cells, then record n on row n + 2 with its time stamp
// ("2019年03月07日14时05分00秒") and each value as a number; a channel
// without a value leaves its cell empty.
processing::Workbook SeriesWorkbook(const processing::RecordSeries& series, const QString& sheetName);

// `name` ("3-7-14-5.csv") in `folder`, or, where a file of that name lies
// already, the first of "3-7-14-5-2.csv", "3-7-14-5-3.csv" … that is free.
QString FreeFilePath(const QString& folder, const QString& name);

// One export of a series, done on a worker thread: the CSV file or the
// workbook at `path`, whole or not at all.
struct SeriesExport {
    enum class Kind { Csv, Workbook };
    Kind kind = Kind::Csv;
    processing::RecordSeries series;
    QStringList titles;
    QString path;
};
struct SeriesExportOutcome {
    bool ok = false;
    int rows = 0;
    QString why;
};
SeriesExportOutcome RunSeriesExport(const SeriesExport& job);

// A list for a view: read-only texts, the headers as the horizontal header.
class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(TextTable empty, QObject* parent = nullptr);
    void setTable(TextTable table);
    const TextTable& table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TextTable table_;
};

}  // namespace archivepage
