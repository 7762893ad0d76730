#include "processingcontroller.h"

#include "bigtextbox.h"
#include "exportfile.h"
#include "exportjobs.h"
#include "link.h"
#include "recordchart.h"
#include "recordlimitcheck.h"
#include "recordspage.h"
#include "recordseries.h"
#include "safefile.h"
#include "workbook.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace processing {
namespace {

const QString kTitle = QStringLiteral("系统提示");
const QString kEmptySource = QStringLiteral("数据源为空，请先读取记录仪数据!");

// The window gets its events after the first record and then every so
// often: often enough that it never stalls for a frame (lblCountIC, the
// buttons, timers), rarely enough that thousands of records stay quick.
constexpr qint64 kEventsEveryMs = 5;

class EventPacer {
public:
    bool due() {
        if (!clock_.isValid()) clock_.start();
        const qint64 now = clock_.elapsed();
        if (now < next_) return false;
        next_ = now + kEventsEveryMs;
        return true;
    }

private:
    QElapsedTimer clock_;
    qint64 next_ = 0;
};

// Runs `work` on a worker thread and waits for its result with the
// window's events going on, as every wait of the window does.
template <class Work>
auto OffThread(Work work) {
    using Result = std::invoke_result_t<Work>;
    QFuture<Result> future = QtConcurrent::run(std::move(work));
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!watcher.isFinished()) loop.exec();
    future.waitForFinished();
    return future.takeResult();
}

class RunningFlag {
public:
    explicit RunningFlag(bool& f) : f_(f) { f_ = true; }
    ~RunningFlag() { f_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& f_;
};

}  // namespace

struct ProcessingController::Controls {
    records::BigTextBox* haveDone = nullptr;  // txtHaveDone
    QWidget* panel = nullptr;                 // PicCounter
    QLabel* caption = nullptr;                // Label5(0)
    QLabel* total = nullptr;                  // Label4(3)
    QLabel* counter = nullptr;                // lblCountIC
};

ProcessingController::ProcessingController(const settings::Context& ctx, records::RecordsPage& page, QObject* parent)
    : QObject(parent), ctx_(ctx), page_(page) {
    connect(&page, &records::RecordsPage::processClicked, this, &ProcessingController::processData);
    connect(&page, &records::RecordsPage::clearDataClicked, this, &ProcessingController::clearData);
    connect(&page, &records::RecordsPage::exportWorkbookClicked, this, &ProcessingController::exportData);
    connect(&page, &records::RecordsPage::exportCsvClicked, this, &ProcessingController::exportCsv);
    connect(page.recordCountBox(), &QLineEdit::textChanged, this, &ProcessingController::setRecordLimit);
    if (auto* open = page.findChild<QAbstractButton*>(QStringLiteral("cmdOpenDataDir")))
        connect(open, &QAbstractButton::clicked, this, &ProcessingController::openDataFolder);
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    chart_ = new ChartModel(this);
    chartTab_ = new RecordChart(ctx_, chart_);
    page.lowerTabs()->addTab(chartTab_, QStringLiteral("曲线"));
}

ProcessingController::Controls ProcessingController::controls() const {
    return {page_.rows(), page_.progressPanel(), page_.progressCaption(), page_.progressTotal(), page_.progressCount()};
}

records::RecordSource ProcessingController::buttonSource() const {
    if (source_) return source_();
    return records::RecordSource::ofText(page_.dataSource()->text());
}

QString ProcessingController::limitBox() const { return page_.recordCountBox()->text(); }

void ProcessingController::setRecordLimit(const QString& limit) {
    limit_ = limit;
    limitStale_ = true;
}

std::optional<QString> ProcessingController::sourceText(const records::RecordSource& source, const QString& operation) {
    QString why;
    auto text = source.text(&why);
    if (!text && ctx_.link)
        ctx_.link->reportOutcome(
            operation, QStringLiteral("无法载入文件 %1：%2").arg(QDir::toNativeSeparators(source.textOrPath()), why), false);
    return text;
}

void ProcessingController::processData() { process(buttonSource(), limitBox()); }
void ProcessingController::exportData() { exportWorkbook(buttonSource(), limitBox()); }
void ProcessingController::exportCsv() { exportCsvOf(buttonSource(), limitBox()); }

int ProcessingController::channelCount() const { return ctx_.state ? std::max(1, ctx_.state->profile.channelCount) : 1; }

std::optional<double> ProcessingController::decodeRecords(const Controls& c, const QStringList& pieces,
                                                          const DecodeRules& rules, Sheet* sheet) {
    const int count = int(pieces.size());
    QString rows;
    rows.reserve(qsizetype(count) * 32);
    qsizetype shown = 0;
    // Rows reach txtHaveDone in chunks, whenever the window gets its events.
    auto showRows = [&] {
        if (shown == rows.size()) return;
        c.haveDone->appendText(rows.sliced(shown));
        shown = rows.size();
    };
    EventPacer pacer;
    // The limit holds for every record as long as 条数 reads the same; the
    // operator may edit it while the window has its events, and the records
    // after that follow the new text.
    std::optional<double> limit = RecordLimit(limit_);
    limitStale_ = false;
    rowsWritten_ = 0;
    int n = 1;
    for (; n <= count; ++n) {
        if (limitStale_) {
            limit = RecordLimit(limit_);
            limitStale_ = false;
        }
        if (!limit) break;
        if (BeyondLimit(n, *limit)) break;
        DecodedRecord rec = DecodeRecord(pieces[n - 1], rules);
        if (!rec.skipped) {
            table_.store(n, rec);
            if (sheet) PutRecordCells(*sheet, n, rec);
            AppendRow(rows, rec, n);
            ++rowsWritten_;
        }
        if (pacer.due()) {
            c.counter->setText(QString::number(n));
            showRows();
            QCoreApplication::processEvents();
        }
    }
    // The record the loop stood at when it ended.
    c.counter->setText(QString::number(std::max(1, std::min(n, count))));
    showRows();
    return limit;
}

// Both runs open the same way. The pieces are taken once: refilling
// txtReceive meanwhile changes nothing.
QStringList ProcessingController::startRun(const Controls& c, const QString& text) {
    c.haveDone->setText(QString());
    c.panel->show();
    c.caption->setText(QStringLiteral("正在处理"));
    QStringList pieces = SplitRecords(text);
    c.total->setText(QStringLiteral("共%1条").arg(pieces.size()));
    return pieces;
}

// A run that ended on a 条数 box without a number says so on the outcome line.
void ProcessingController::noteUnusableLimit(const Controls& c, bool exporting) {
    const auto note = UnusableRecordLimit(limit_, exporting, !c.haveDone->text().isEmpty());
    if (!note || !ctx_.link) return;
    ctx_.link->reportWork(exporting ? QStringLiteral("处理并导出EXCEL") : QStringLiteral("处理数据"), *note, false);
}

void ProcessingController::process(const records::RecordSource& source, const QString& limitText) {
    if (running_) return;
    const auto c = controls();
    const auto read = sourceText(source, QStringLiteral("处理数据"));
    if (!read) return;
    RunningFlag flag(running_);
    limit_ = limitText;

    const QString text = *read;
    const QStringList pieces = startRun(c, text);
    c.counter->setText(QStringLiteral("1"));
    if (text.isEmpty()) {
        updateChart(text, std::nullopt);
        ctx_.message(kEmptySource, kTitle);
        c.panel->hide();
        return;
    }
    table_ = DecodedTable(int(pieces.size()), channelCount());
    // Without a number in 条数 the run ends at its first record, writing no row.
    const std::optional<double> limit = decodeRecords(c, pieces, ProcessRules(channelCount()), nullptr);
    updateChart(text, limit);
    c.panel->hide();
    if (!limit) noteUnusableLimit(c, false);
    // How many rows the run wrote into 数据显示.
    else if (ctx_.link)
        ctx_.link->reportWork(QStringLiteral("处理数据"), QStringLiteral("%1 条").arg(rowsWritten_), true);
    QCoreApplication::processEvents();
}

void ProcessingController::clearData() { page_.dataSource()->setText(QString()); }

void ProcessingController::exportWorkbook(const records::RecordSource& source, const QString& limitText) {
    if (running_) return;
    const auto c = controls();
    const auto read = sourceText(source, QStringLiteral("处理并导出EXCEL"));
    if (!read) return;
    RunningFlag flag(running_);
    limit_ = limitText;

    const QString text = *read;
    const QStringList pieces = startRun(c, text);

    const QDir programDir(ctx_.dataDir());  // beside the program, or the per-user data folder
    QString dataDir = programDir.absoluteFilePath(kDataDirName.toString());
    if (!QFileInfo(dataDir).isDir()) CreateNewDirectory(dataDir);
    c.counter->setText(QStringLiteral("1"));

    if (QFileInfo(programDir.absoluteFilePath(kBusyMarkerName.toString())).isFile()) {
        ctx_.message(QStringLiteral("EXCEL已打开"), kTitle);
        QCoreApplication::processEvents();
        c.panel->hide();
        return;
    }

    const QString path = QDir(programDir.absoluteFilePath(kDataDirName.toString())).absoluteFilePath(ExportFileName(ctx_.now()));
    const QString shownPath = QDir::toNativeSeparators(path);
    // A file of this name from an earlier export keeps its cells; one that
    // cannot be read as a workbook is left exactly as it is, and so is a
    // read-only file or a directory, FIFO or device at the path; a link is
    // followed to the file it names. Reading and writing the file happen on
    // a worker thread; the cells are set here.
    if (QString why; !fileio::CheckReplaceable(path, &why)) {
        ctx_.message(QStringLiteral("EXCEL数据表未能生成：%1，未作任何改动。请将它移走或改名后再导出。").arg(why), kTitle,
                     modbus::Messenger::Icon::Warning);
        c.panel->hide();
        return;
    }
    ExportBook opened = OffThread([path] { return OpenExportBook(path); });
    if (!opened.ok) {
        ctx_.message(opened.failure == ReadFailure::TooLarge
                         ? QStringLiteral("文件%1已存在，但太大，本程序不能续写它（%2），未作任何改动。请将它移走或改名后再导出。")
                               .arg(shownPath, opened.why)
                         : QStringLiteral("文件%1已存在，但不是本程序能续写的EXCEL工作簿（%2），未作任何改动。请将它移走或改名后再导出。")
                               .arg(shownPath, opened.why),
                     kTitle, modbus::Messenger::Icon::Warning);
        c.panel->hide();
        return;
    }
    Workbook& book = opened.book;
    Sheet& sheet = book.sheets.front();
    WriteHeaderCells(sheet, channelCount());

    auto save = [&] {
        // Nothing on this thread touches the workbook until the worker is done.
        const auto [written, why] = OffThread([&book, path] {
            QString why;
            const bool ok = WriteWorkbook(book, path, &why);
            return std::pair<bool, QString>(ok, why);
        });
        if (written) return true;
        ctx_.message(QStringLiteral("EXCEL数据表未能生成（%1）：%2。请检查data目录是否可写。").arg(why, shownPath), kTitle,
                     modbus::Messenger::Icon::Warning);
        c.panel->hide();
        return false;
    };

    if (text.isEmpty()) {
        updateChart(text, std::nullopt);
        // The file keeps the title and header cells written so far.
        if (!save()) return;
        ctx_.message(kEmptySource, kTitle);
        c.panel->hide();
        return;
    }

    table_ = DecodedTable(int(pieces.size()), channelCount());
    const std::optional<double> limit = decodeRecords(c, pieces, ExportRules(channelCount()), &sheet);
    updateChart(text, limit);
    if (!limit) {
        // txtRecord held no number: the export ends unsaved.
        c.panel->hide();
        noteUnusableLimit(c, true);
        return;
    }
    c.panel->hide();
    if (!save()) return;
    ctx_.message(QStringLiteral("EXCEL数据表已成功生成，文件所在位置为") + shownPath, kTitle);
    QCoreApplication::processEvents();
    c.panel->hide();
}

void ProcessingController::exportCsvOf(const records::RecordSource& source, const QString& limitText) {
    // One export at a time, whichever button started it.
    if (running_) return;
    const auto read = sourceText(source, QStringLiteral("导出CSV"));
    if (!read) return;
    RunningFlag flag(running_);

    const QString text = *read;
    const QDir programDir(ctx_.dataDir());  // beside the program, or the per-user data folder
    QString dataDir = programDir.absoluteFilePath(kDataDirName.toString());
    if (!QFileInfo(dataDir).isDir()) CreateNewDirectory(dataDir);
    if (QFileInfo(programDir.absoluteFilePath(kBusyMarkerName.toString())).isFile()) {
        ctx_.message(QStringLiteral("EXCEL已打开"), kTitle);
        return;
    }
    if (text.isEmpty()) {
        ctx_.message(kEmptySource, kTitle);
        return;
    }
    const std::optional<double> limit = RecordLimit(limitText);
    if (!limit) {
        ctx_.message(QStringLiteral("条数“%1”不是数字，CSV文件未生成。").arg(limitText), kTitle,
                     modbus::Messenger::Icon::Warning);
        return;
    }

    CsvJob job;
    job.text = text;
    job.limit = *limit;
    job.channelCount = channelCount();
    job.titles = channelTitles();
    job.path = QDir(programDir.absoluteFilePath(kDataDirName.toString())).absoluteFilePath(CsvFileName(ctx_.now()));
    const QString shownPath = QDir::toNativeSeparators(job.path);
    const CsvOutcome done = OffThread([job] { return RunCsvJob(job); });
    if (done.ok)
        ctx_.message(QStringLiteral("CSV文件已成功生成，文件所在位置为") + shownPath, kTitle);
    else
        ctx_.message(QStringLiteral("CSV文件未能生成（%1）：%2。请检查data目录是否可写。").arg(done.why, shownPath), kTitle,
                     modbus::Messenger::Icon::Warning);
}

void ProcessingController::openDataFolder() {
    const QString dataDir = QDir(ctx_.dataDir()).absoluteFilePath(kDataDirName.toString());
    if (QString made = dataDir; !QFileInfo(dataDir).isDir()) CreateNewDirectory(made);
    const QString shown = QDir::toNativeSeparators(dataDir);
    const QString op = QStringLiteral("打开数据文件夹");
    if (!QFileInfo(dataDir).isDir()) {
        if (ctx_.link) ctx_.link->reportWork(op, QStringLiteral("文件夹 %1 不存在，也无法创建").arg(shown), false);
        return;
    }
    const bool opened = openUrl && openUrl(QUrl::fromLocalFile(dataDir));
    if (opened && ctx_.link) ctx_.link->reportWork(op, QStringLiteral("已打开 %1").arg(shown), true);
    else if (ctx_.link) ctx_.link->reportWork(op, QStringLiteral("无法打开 %1（没有可用的文件管理器）").arg(shown), false);
}

QStringList ProcessingController::channelTitles() const {
    QList<double> types;
    if (ctx_.state) types = ctx_.state->profile.pointTypes;
    return ChannelTitles(types, channelCount());
}

void ProcessingController::updateChart(const QString& text, std::optional<double> limit) {
    const quint64 id = ++chartWanted_;
    if (!limit || text.isEmpty()) {
        chartNext_.reset();
        chartMade_ = id;
        chart_->setData({});
        return;
    }
    ChartRequest r{text, *limit, channelCount(), channelTitles(), id};
    // One worker at a time: runs clicked in quick succession skip to the last.
    if (chartWorking_) chartNext_ = std::move(r);
    else startChart(std::move(r));
}

void ProcessingController::drawSeries(const RecordSeries& series, const QStringList& titles) {
    // A chart of a run still being made is not wanted any more.
    chartNext_.reset();
    chartMade_ = ++chartWanted_;
    chart_->setData(MakeChartData(series, titles));
    page_.lowerTabs()->setCurrentWidget(chartTab_);
}

void ProcessingController::startChart(ChartRequest r) {
    chartWorking_ = true;
    auto* watcher = new QFutureWatcher<ChartData>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id = r.id] {
        watcher->deleteLater();
        chartWorking_ = false;
        // A later run's chart replaces this one.
        if (id == chartWanted_) {
            chartMade_ = id;
            chart_->setData(watcher->future().takeResult());
        }
        if (chartNext_) {
            ChartRequest next = std::move(*chartNext_);
            chartNext_.reset();
            startChart(std::move(next));
        }
    });
    // The records are decoded once more, as numbers, away from the window.
    watcher->setFuture(QtConcurrent::run([r = std::move(r)] {
        return MakeChartData(DecodeSeries(r.text, r.limit, r.channels), r.titles);
    }));
}

}  // namespace processing
