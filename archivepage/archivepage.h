#pragma once
// The page "归档": what the record archive holds, and a recorder's records
// over a time range drawn in 曲线 or exported.
//
// It lists the recorders (name, station, channels, records, last download),
// and for the chosen one its downloads (start and end in local time and in
// UTC, count, outcome, how the memory was read), its gaps against the
// recording interval (from, to, records missing) and its conflicts. The
// lists are read-only views of the archive, read afresh when the page is
// shown and on "刷新". "绘制曲线" hands the range's records to the chart
// (chartWanted); "导出CSV" and "导出EXCEL" write them into the data folder on
// a worker thread. "档案位置" with "应用" switches the archive (a file or
// a PostgreSQL server's URL; empty: the default, shown as the box's
// placeholder). Outcomes and faults go to the outcome line.
#include "archivesource.h"
#include "archiveview.h"
#include "context.h"

#include <QWidget>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace archivepage {

class ArchivePage : public QWidget {
    Q_OBJECT
public:
    ArchivePage(const settings::Context& ctx, ArchiveSource& source, QWidget* parent = nullptr);

    // The lists read afresh from the archive; the chosen recorder stays
    // chosen while the archive holds it.
    void refresh();
    // The recorder chosen in the list; empty when none.
    QString recorder() const;
    // Chooses the recorder `name` (its downloads, gaps and conflicts shown,
    // the range set to its whole span); false when the list has none so named.
    bool chooseRecorder(const QString& name);
    void setRange(const QDateTime& from, const QDateTime& to);

    // "绘制曲线", "导出CSV", "导出EXCEL".
    void drawChart();
    void exportCsv();
    void exportWorkbook();
    // An export is being written on the worker thread.
    bool exporting() const { return exporting_; }

    // "档案位置" shows the source's location afresh (the archive in use changed).
    void showLocation();
    // "应用": the location typed becomes the archive in use, and the lists
    // are read from it.
    void applyLocation();

signals:
    // The chosen recorder's records of the range, with its channels' titles.
    void chartWanted(const processing::RecordSeries& series, const QStringList& titles);
    // An export has ended (written or not).
    void exportFinished(bool ok, const QString& path);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void showRecorder(int row);
    void clearLists();
    // The chosen recorder's records of the range; nothing, after a line on
    // the outcome line, when there is none to use.
    std::optional<processing::RecordSeries> rangeSeries(const QString& operation);
    void startExport(SeriesExport::Kind kind);
    void report(const QString& operation, const QString& text, bool ok) const;

    settings::Context ctx_;
    ArchiveSource& source_;
    QList<archive::RecorderRow> recorders_;
    QList<archive::DownloadRow> downloads_;  // of every recorder
    bool exporting_ = false;

    QLabel* note_ = nullptr;
    QTableView* recorderView_ = nullptr;
    QTableView* downloadView_ = nullptr;
    QTableView* gapView_ = nullptr;
    QTableView* conflictView_ = nullptr;
    QTabWidget* lists_ = nullptr;
    TextTableModel* recorderModel_ = nullptr;
    TextTableModel* downloadModel_ = nullptr;
    TextTableModel* gapModel_ = nullptr;
    TextTableModel* conflictModel_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QPushButton* span_ = nullptr;
    QPushButton* chart_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* excel_ = nullptr;
    QLineEdit* location_ = nullptr;
    QPushButton* applyLocation_ = nullptr;
};

}  // namespace archivepage
