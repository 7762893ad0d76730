#pragma once
// "处理数据", "清空数据" and "处理并导出EXCEL", on controls the record page lays out.
#include "context.h"
#include "recorddecoding.h"

#include <QObject>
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
    // workbook data/<month-day-hour-minute>.xls beside the program.
    void exportData();

    // A run lets the window's events through after its records; a run
    // started meanwhile is refused, so the one under way keeps its table
    // and rows.
    bool running() const { return running_; }
    const DecodedTable& decodedTable() const { return table_; }

private:
    struct Controls;
    std::optional<Controls> controls() const;
    int channelCount() const;
    // Record 1 .. count of `pieces` into table_ and txtHaveDone (and into
    // `sheet` when exporting). False when txtRecord held no number.
    QStringList startRun(const Controls& c, const QString& text);
    bool decodeRecords(const Controls& c, const QStringList& pieces, const DecodeRules& rules, Sheet* sheet);

    settings::Context ctx_;
    DecodedTable table_;
    bool running_ = false;
};

}  // namespace processing
