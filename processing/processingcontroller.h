#pragma once
// "处理数据", "清空数据" and "处理并导出EXCEL", on controls the record page lays out.
#include "chartdata.h"
#include "context.h"
#include "recorddecoding.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace processing {

class Sheet;

class ProcessingController : public QObject {
    Q_OBJECT
public:
    ProcessingController(const settings::Context& ctx, QObject* parent);

    // The Click of Command3 "处理数据": decodes txtReceive into the rows of
    // txtHaveDone and the decoded table.
    void processData();
    // The Click of Command4 "清空数据": empties txtReceive, nothing else.
    void clearData();
    // The Click of cmdDoWithData "处理并导出EXCEL": the same rows, and the
    // workbook data/<month-day-hour-minute>.xls beside the program. The file
    // is read and written on a worker thread while the window goes on.
    void exportData();
    // "导出CSV": the records of txtReceive as data/<month-day-hour-minute>.csv,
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

private:
    struct Controls;
    std::optional<Controls> controls() const;
    int channelCount() const;
    // Both runs open the same way: txtHaveDone emptied, the panel shown, the
    // pieces of `text` counted.
    QStringList startRun(const Controls& c, const QString& text);
    void noteUnusableLimit(const Controls& c, bool exporting);
    // Record 1 .. count of `pieces` into table_ and txtHaveDone (and into
    // `sheet` when exporting), counted in rowsWritten_. The record limit in force at the end; nothing
    // when txtRecord held no number.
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
    DecodedTable table_;
    bool running_ = false;
    int rowsWritten_ = 0;  // by the last run
    ChartModel* chart_ = nullptr;
    quint64 chartWanted_ = 0, chartMade_ = 0;
    bool chartWorking_ = false;
    std::optional<ChartRequest> chartNext_;
};

}  // namespace processing
