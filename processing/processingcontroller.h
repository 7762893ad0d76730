#pragma once
// "处理数据", "清空数据", "处理并导出EXCEL" and "导出CSV", on the record page.
#include "chartdata.h"
#include "context.h"
#include "receivedrecords.h"
#include "recorddecoding.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace records {
class RecordsPage;
}

namespace processing {

class Sheet;

class ProcessingController : public QObject {
    Q_OBJECT
public:
    ProcessingController(const settings::Context& ctx, records::RecordsPage& page, QObject* parent);

    // Where the buttons take their records from (the record page's data
    // source); unset, the text of txtReceive.
    void setRecordSource(std::function<records::RecordSource()> source) { source_ = std::move(source); }

    // Decodes `source` up to the record limit `limit` (the text of 条数: a
    // number, 0 for all records) into the rows of txtHaveDone and the
    // decoded table.
    void process(const records::RecordSource& source, const QString& limit);
    // The same rows, and the workbook data/<month-day-hour-minute>.xls.
    void exportWorkbook(const records::RecordSource& source, const QString& limit);
    // The records of `source` as data/<month-day-hour-minute>.csv.
    void exportCsvOf(const records::RecordSource& source, const QString& limit);
    // 条数 edited while a run lets the window's events through: the records
    // after the edit follow the new limit.
    void setRecordLimit(const QString& limit);

    // The Click of Command3 "处理数据": decodes the data source into the
    // rows of txtHaveDone and the decoded table.
    void processData();
    // The Click of Command4 "清空数据": empties txtReceive, nothing else.
    void clearData();
    // The Click of cmdDoWithData "处理并导出EXCEL": the same rows, and the
    // workbook data/<month-day-hour-minute>.xls beside the program. The file
    // is read and written on a worker thread while the window goes on.
    void exportData();
    // "导出CSV": the records of the data source as data/<month-day-hour-minute>.csv,
    // decoded and written on a worker thread.
    void exportCsv();
    // "打开数据文件夹": the folder of the exports (made when missing) in the
    // desktop's file manager; a failure is said on the outcome line.
    void openDataFolder();
    // Opens a URL on the desktop: QDesktopServices::openUrl unless replaced
    // (the tests do, so that no program is started).
    std::function<bool(const QUrl&)> openUrl;

    // A run lets the window's events through after its records; a run
    // started meanwhile is refused, so the one under way keeps its table
    // and rows.
    bool running() const { return running_; }
    const DecodedTable& decodedTable() const { return table_; }

    // What the tab 曲线 draws: the records of the last run, as numbers. It
    // is made on a worker thread after each run; pending until it is there.
    ChartModel* chartModel() const { return chart_; }
    bool chartPending() const { return chartWanted_ != chartMade_; }
    // Draws `series` in 曲线, one line per channel named by `titles`, in
    // place of the last run's records (a later run replaces it in turn), and
    // brings the tab 曲线 to the front. A chart of the last run still being
    // made is dropped.
    void drawSeries(const RecordSeries& series, const QStringList& titles);

private:
    struct Controls;
    Controls controls() const;
    // What the buttons decode, and the limit typed in 条数.
    records::RecordSource buttonSource() const;
    QString limitBox() const;
    // The data text of `source`; nothing, after a note on the outcome line,
    // when a file cannot be used.
    std::optional<QString> sourceText(const records::RecordSource& source, const QString& operation);
    int channelCount() const;
    // Both runs open the same way: txtHaveDone emptied, the panel shown, the
    // pieces of `text` counted.
    QStringList startRun(const Controls& c, const QString& text);
    void noteUnusableLimit(const Controls& c, bool exporting);
    // Record 1 .. count of `pieces` into table_ and txtHaveDone (and into
    // `sheet` when exporting), counted in rowsWritten_. The record limit in
    // force at the end; nothing when the limit held no number.
    std::optional<double> decodeRecords(const Controls& c, const QStringList& pieces, const DecodeRules& rules,
                                        Sheet* sheet);
    // Has the chart show the records of `text` up to `limit` (nothing: none).
    void updateChart(const QString& text, std::optional<double> limit);
    struct ChartRequest {
        QString text;
        double limit = 0;
        int channels = 1;
        QStringList titles;
        quint64 id = 0;
    };
    void startChart(ChartRequest r);
    QStringList channelTitles() const;

    settings::Context ctx_;
    records::RecordsPage& page_;
    std::function<records::RecordSource()> source_;
    QString limit_;            // the record limit of the run
    bool limitStale_ = false;  // edited since the run last read it
    DecodedTable table_;
    bool running_ = false;
    int rowsWritten_ = 0;  // by the last run
    ChartModel* chart_ = nullptr;
    QWidget* chartTab_ = nullptr;  // 曲线
    quint64 chartWanted_ = 0, chartMade_ = 0;
    bool chartWorking_ = false;
    std::optional<ChartRequest> chartNext_;
};

}  // namespace processing
