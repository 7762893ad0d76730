/*
 * Shows the archive's recorders with the downloads, gaps and conflicts of the chosen one, and
 * passes its records on to a chart or an export. refresh reads recorders and downloads into two
 * members; a change of the current row then leads to showRecorder, which filters those downloads,
 * asks the archive for the rest and sets the time range. A row of the recorder list is used as an
 * index into recorders_, so table and member have to change together. Chart and exports both get
 * their records from rangeSeries; an export is written on a worker thread and comes back through a
 * future watcher.
 */
#include "archivepage.h"

#include "exportfile.h"
#include "exportjobs.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace archivepage {
namespace {

// These name the operation a report belongs to; the two export captions also serve as the
// accessible names of their buttons.
const QString kRefresh = QStringLiteral("归档");
const QString kChart = QStringLiteral("绘制曲线");
const QString kCsv = QStringLiteral("导出CSV（归档）");
const QString kWorkbook = QStringLiteral("导出EXCEL（归档）");
const QString kLocation = QStringLiteral("档案位置");
const QString kNoArchive = QStringLiteral("还没有记录档案：下载的记录归档以后，在这里列出。");

// The view has no parent yet; it gets one when the constructor puts it into a tab or layout.
QTableView* ListView(const QString& objectName, const QString& accessibleName, TextTableModel* model) {
    auto* v = new QTableView;
    v->setObjectName(objectName);
    v->setAccessibleName(accessibleName);
    // setModel takes no ownership. The models are children of the page and live as long as it
    // does.
    v->setModel(model);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setTabKeyNavigation(false);  // Tab leaves the list, the arrows move in it
    v->setWordWrap(false);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 6);
    v->horizontalHeader()->setStretchLastSection(true);
    // Columns follow their contents, and the last one takes the width left over.
    v->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    v->setMinimumHeight(60);
    return v;
}

// Works in local time down to the second; rangeSeries passes the values of these boxes to the
// archive as they are.
QDateTimeEdit* RangeBox(const QString& objectName, const QString& accessibleName) {
    auto* e = new QDateTimeEdit;
    e->setObjectName(objectName);
    e->setAccessibleName(accessibleName);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    e->setCalendarPopup(true);
    e->setTimeSpec(Qt::LocalTime);
    return e;
}

QPushButton* Button(const QString& objectName, const QString& caption, const QString& accessibleName, const QString& tip) {
    auto* b = new QPushButton(caption);
    b->setObjectName(objectName);
    b->setAccessibleName(accessibleName);
    b->setToolTip(tip);
    return b;
}

}  // namespace

// The context is copied but the source is held by reference, so it has to outlive the page. The
// archive's lists are not read here; that waits for the first showEvent.
ArchivePage::ArchivePage(const settings::Context& ctx, ArchiveSource& source, QWidget* parent)
    : QWidget(parent), ctx_(ctx), source_(source) {
    setObjectName(QStringLiteral("pageArchive"));
    note_ = new QLabel(kNoArchive);
    note_->setObjectName(QStringLiteral("lblArchiveNote"));
    // With its own width ignored, a long note cannot force the page to grow wider.
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    note_->setMinimumWidth(1);

    recorderModel_ = new TextTableModel(RecorderTable({}, {}), this);
    downloadModel_ = new TextTableModel(DownloadTable({}), this);
    gapModel_ = new TextTableModel(GapTable({}), this);
    conflictModel_ = new TextTableModel(ConflictTable({}), this);
    recorderView_ = ListView(QStringLiteral("tblArchiveRecorders"), QStringLiteral("记录仪"), recorderModel_);
    downloadView_ = ListView(QStringLiteral("tblArchiveDownloads"), QStringLiteral("下载"), downloadModel_);
    gapView_ = ListView(QStringLiteral("tblArchiveGaps"), QStringLiteral("缺漏"), gapModel_);
    conflictView_ = ListView(QStringLiteral("tblArchiveConflicts"), QStringLiteral("冲突"), conflictModel_);

    lists_ = new QTabWidget;
    lists_->setObjectName(QStringLiteral("tabArchiveLists"));
    lists_->setAccessibleName(QStringLiteral("记录仪的档案"));
    // The order matters: showRecorder rewrites the captions of gaps and conflicts by their indexes
    // 1 and 2.
    lists_->addTab(downloadView_, QStringLiteral("下载"));
    lists_->addTab(gapView_, QStringLiteral("缺漏"));
    lists_->addTab(conflictView_, QStringLiteral("冲突"));

    from_ = RangeBox(QStringLiteral("dtArchiveFrom"), QStringLiteral("起始时间"));
    to_ = RangeBox(QStringLiteral("dtArchiveTo"), QStringLiteral("结束时间"));
    auto* fromLabel = new QLabel(QStringLiteral("从"));
    fromLabel->setBuddy(from_);
    auto* toLabel = new QLabel(QStringLiteral("到"));
    toLabel->setBuddy(to_);
    span_ = Button(QStringLiteral("cmdArchiveSpan"), QStringLiteral("全部时间"), QStringLiteral("全部时间（所选记录仪）"),
                   QStringLiteral("时间范围设为所选记录仪的全部记录"));
    auto* refresh = Button(QStringLiteral("cmdArchiveRefresh"), QStringLiteral("刷新"), QStringLiteral("刷新（归档）"),
                           QStringLiteral("重新读取记录档案"));
    chart_ = Button(QStringLiteral("cmdArchiveChart"), QStringLiteral("绘制曲线"), QStringLiteral("绘制曲线（所选记录仪和时间范围）"),
                    QStringLiteral("在“记录操作”的“曲线”中画出所选记录仪在这段时间的记录"));
    csv_ = Button(QStringLiteral("cmdArchiveCsv"), QStringLiteral("导出CSV"), kCsv,
                  QStringLiteral("把所选记录仪在这段时间的记录写入 data 文件夹的 CSV 文件"));
    excel_ = Button(QStringLiteral("cmdArchiveExcel"), QStringLiteral("导出EXCEL"), kWorkbook,
                    QStringLiteral("把所选记录仪在这段时间的记录写入 data 文件夹的 EXCEL 工作簿"));

    location_ = new QLineEdit;
    location_->setObjectName(QStringLiteral("txtArchiveLocation"));
    location_->setAccessibleName(kLocation);
    location_->setToolTip(QStringLiteral("档案文件的完整路径，或 PostgreSQL 服务器的地址 postgresql://[用户@]主机[:端口]/数据库"
                                         "（不写密码：密码写在 ~/.pgpass 中）；空着：数据文件夹中的 archive.sqlite"));
    // Same limit as kMaxLocationChars in the settings code.
    location_->setMaxLength(4096);
    auto* locationLabel = new QLabel(kLocation);
    locationLabel->setBuddy(location_);
    applyLocation_ = Button(QStringLiteral("cmdArchiveLocation"), QStringLiteral("应用"), QStringLiteral("应用（档案位置）"),
                            QStringLiteral("从此归档到这个位置，并从这里读取"));

    auto* range = new QHBoxLayout;
    range->addWidget(fromLabel);
    range->addWidget(from_);
    range->addWidget(toLabel);
    range->addWidget(to_);
    range->addWidget(span_);
    range->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    buttons->addWidget(chart_);
    buttons->addWidget(csv_);
    buttons->addWidget(excel_);
    auto* where = new QHBoxLayout;
    where->addWidget(locationLabel);
    where->addWidget(location_, 1);
    where->addWidget(applyLocation_);

    // Installing the layout on the page makes the page the parent of the widgets in it, including
    // those in the nested rows. Spare height is shared 2 to 3 between the recorder list and the
    // tabs.
    auto* v = new QVBoxLayout(this);
    v->addWidget(note_);
    v->addWidget(recorderView_, 2);
    v->addWidget(lists_, 3);
    v->addLayout(range);
    v->addLayout(buttons);
    v->addLayout(where);

    // Connected after ListView has set the model, since setModel gives the view a new selection
    // model and a connection to an earlier one would be lost. When no row is current, row() is -1,
    // which showRecorder takes as none.
    connect(recorderView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showRecorder(current.row()); });
    connect(refresh, &QPushButton::clicked, this, &ArchivePage::refresh);
    // Showing the current recorder again is what resets the range to its full span; its gaps and
    // conflicts are read again on the way.
    connect(span_, &QPushButton::clicked, this, [this] { showRecorder(recorderView_->currentIndex().row()); });
    connect(chart_, &QPushButton::clicked, this, &ArchivePage::drawChart);
    connect(csv_, &QPushButton::clicked, this, &ArchivePage::exportCsv);
    connect(excel_, &QPushButton::clicked, this, &ArchivePage::exportWorkbook);
    connect(applyLocation_, &QPushButton::clicked, this, &ArchivePage::applyLocation);
    connect(location_, &QLineEdit::returnPressed, this, &ArchivePage::applyLocation);
    // Brings tables, captions and members to the same empty state before the page is first shown.
    clearLists();
    showLocation();
}

// Overwrites whatever is in the box, including text typed but not applied.
void ArchivePage::showLocation() {
    location_->setPlaceholderText(source_.defaultLocation());
    location_->setText(source_.location());
}

void ArchivePage::applyLocation() {
    const QString wanted = location_->text().trimmed();
    QString why;
    // On refusal the typed text stays in the box for correction, and the lists go on showing what
    // they showed.
    if (!source_.setLocation(wanted, &why)) {
        report(kLocation, QStringLiteral("档案位置未更改：%1").arg(why), false);
        return;
    }
    showLocation();
    report(kLocation,
           wanted.isEmpty() ? QStringLiteral("档案位置：%1（默认）").arg(source_.defaultLocation())
                            : QStringLiteral("档案位置：%1").arg(wanted),
           true);
    // Comes after the report of the switch, so a fault in reading the new archive is reported
    // later than the success above.
    refresh();
}

void ArchivePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    refresh();
}

// Without a link in the context, outcomes are dropped silently.
void ArchivePage::report(const QString& operation, const QString& text, bool ok) const {
    if (ctx_.link) ctx_.link->reportWork(operation, text, ok);
}

// The members are emptied before the table is replaced, so a row change set off by setTable finds
// no recorder to show. The closing call empties the three lower tables too.
void ArchivePage::clearLists() {
    recorders_.clear();
    downloads_.clear();
    recorderModel_->setTable(RecorderTable({}, {}));
    showRecorder(-1);
}

QString ArchivePage::recorder() const {
    const int row = recorderView_->currentIndex().row();
    // Covers both no current row (-1) and a row beyond the list as it now stands.
    return row >= 0 && row < recorders_.size() ? recorders_[row].name : QString();
}

void ArchivePage::refresh() {
    // Remembered by name and before the tables are replaced, because the row may mean another
    // recorder afterwards.
    const QString chosen = recorder();
    QString why;
    // The pointer is fetched anew in each method that reads and never kept in a member, as
    // applyLocation can switch the archive between two calls.
    archive::Archive* file = source_.archive(&why);
    if (!file) {
        clearLists();
        // A null archive without a reason means that there is none yet, which gets a note but no
        // report; with a reason it is a fault and gets both.
        if (why.isEmpty()) {
            note_->setText(kNoArchive);
        } else {
            note_->setText(QStringLiteral("记录档案无法读取，原因见通讯结果。"));
            report(kRefresh, why, false);
        }
        return;
    }
    const auto recorders = file->recorders(&why);
    // Skipped when the recorders could not be read, so why still holds the first cause.
    const auto downloads = recorders ? file->downloads(QString(), &why) : std::nullopt;
    if (!recorders || !downloads) {
        clearLists();
        note_->setText(QStringLiteral("记录档案无法读取，原因见通讯结果。"));
        report(kRefresh, why, false);
        return;
    }
    // The members are set before the table, so a row change during setTable already works with the
    // new lists.
    recorders_ = *recorders;
    downloads_ = *downloads;
    recorderModel_->setTable(RecorderTable(recorders_, downloads_));
    note_->setText(recorders_.isEmpty() ? QStringLiteral("记录档案中还没有记录仪。")
                                        : QStringLiteral("记录档案中有 %1 台记录仪，%2 次下载。").arg(recorders_.size()).arg(downloads_.size()));
    // Falls back to the first recorder when the earlier one is gone. If C was row 1 of A, C and
    // the archive now gives A, B, C, the loop moves the choice to row 2.
    int row = recorders_.isEmpty() ? -1 : 0;
    for (int i = 0; i < recorders_.size(); ++i)
        if (recorders_[i].name == chosen) row = i;
    if (row >= 0) recorderView_->setCurrentIndex(recorderModel_->index(row, 0));  // shows it
    else showRecorder(-1);
}

// Searches the list as last read; a recorder archived since then is found only after a refresh.
// When the name is not found, the current choice stays.
bool ArchivePage::chooseRecorder(const QString& name) {
    for (int i = 0; i < recorders_.size(); ++i)
        if (recorders_[i].name == name) {
            // Setting the row that is already current sends no change signal, so showRecorder is
            // called directly to reset the range.
            if (recorderView_->currentIndex().row() == i) showRecorder(i);
            else recorderView_->setCurrentIndex(recorderModel_->index(i, 0));
            return true;
        }
    return false;
}

void ArchivePage::setRange(const QDateTime& from, const QDateTime& to) {
    from_->setDateTime(from);
    to_->setDateTime(to);
}

// Fills everything that depends on the chosen recorder. It also runs for row -1, which empties the
// lower tables and takes the counts off the tabs.
void ArchivePage::showRecorder(int row) {
    // The range and the buttons stay usable without a recorder: they then
    // say on the outcome line that one is to be chosen.
    if (row < 0 || row >= recorders_.size()) {
        downloadModel_->setTable(DownloadTable({}));
        gapModel_->setTable(GapTable({}));
        conflictModel_->setTable(ConflictTable({}));
        lists_->setTabText(1, QStringLiteral("缺漏"));
        lists_->setTabText(2, QStringLiteral("冲突"));
        return;
    }
    const archive::RecorderRow& r = recorders_[row];
    // Filtered from the downloads refresh has read, in their order, without asking the archive
    // again.
    QList<archive::DownloadRow> own;
    for (const archive::DownloadRow& d : downloads_)
        if (d.recorder == r.name) own << d;
    downloadModel_->setTable(DownloadTable(own));
    // Replaces a range the user has typed. For a recorder without a span, the range shown before
    // stays.
    if (const auto span = RecorderSpan(r)) setRange(span->from, span->to);
    QString why;
    archive::Archive* file = source_.archive(&why);
    // Against the recording interval: the spacing most of the recorder's records keep.
    const auto gaps = file ? file->gaps(r.name, 0, &why) : std::nullopt;
    // Asked only when the gaps were read, so a failure there leaves both tables empty and its
    // reason in why.
    const auto conflicts = gaps ? file->conflicts(r.name, &why) : std::nullopt;
    gapModel_->setTable(GapTable(gaps.value_or(QList<archive::Gap>{})));
    conflictModel_->setTable(ConflictTable(conflicts.value_or(QList<archive::Conflict>{})));
    // The count appears only when there is something to count: 3 gaps give "缺漏 (3)", while none,
    // or a failed read, gives the plain caption.
    lists_->setTabText(1, gaps && !gaps->isEmpty() ? QStringLiteral("缺漏 (%1)").arg(gaps->size()) : QStringLiteral("缺漏"));
    lists_->setTabText(2, conflicts && !conflicts->isEmpty() ? QStringLiteral("冲突 (%1)").arg(conflicts->size())
                                                            : QStringLiteral("冲突"));
    // Needed because a failed read otherwise looks the same as a recorder without gaps or
    // conflicts. The fallback text serves when the archive is gone and gave no reason.
    if (!gaps || !conflicts) report(kRefresh, why.isEmpty() ? QStringLiteral("记录档案已不可用") : why, false);
}

// Checks the row and the range first and goes to the archive only when both pass. A returned
// series has at least one row, and the current row is then a valid index into recorders_;
// drawChart and startExport rely on both. Each way out without a series reports under the caller's
// operation.
std::optional<processing::RecordSeries> ArchivePage::rangeSeries(const QString& operation) {
    const int row = recorderView_->currentIndex().row();
    if (row < 0 || row >= recorders_.size()) {
        report(operation, QStringLiteral("请先选择一台记录仪"), false);
        return std::nullopt;
    }
    const QDateTime from = from_->dateTime(), to = to_->dateTime();
    if (const auto problem = RangeProblem(from, to)) {
        report(operation, *problem, false);
        return std::nullopt;
    }
    QString why;
    archive::Archive* file = source_.archive(&why);
    if (!file) {
        report(operation, why.isEmpty() ? kNoArchive : why, false);
        return std::nullopt;
    }
    auto series = file->series(recorders_[row].name, from, to, &why);
    if (!series) {
        report(operation, why, false);
        return std::nullopt;
    }
    // An empty result counts as a failure, so no empty chart or export file is started.
    if (series->rows.empty()) {
        report(operation,
               QStringLiteral("记录仪“%1”在 %2 到 %3 之间没有记录")
                   .arg(recorders_[row].name, from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                        to.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
               false);
        return std::nullopt;
    }
    return series;
}

void ArchivePage::drawChart() {
    const auto series = rangeSeries(kChart);
    if (!series) return;
    // Not checked again, as rangeSeries returned a series only after checking this row.
    const archive::RecorderRow& r = recorders_[recorderView_->currentIndex().row()];
    // Sent before the report, so directly connected receivers have already run when the outcome is
    // reported.
    emit chartWanted(*series, SeriesTitles(r));
    report(kChart, QStringLiteral("记录仪“%1”，%2 条记录").arg(r.name).arg(series->rows.size()), true);
}

void ArchivePage::exportCsv() { startExport(SeriesExport::Kind::Csv); }
void ArchivePage::exportWorkbook() { startExport(SeriesExport::Kind::Workbook); }

// Everything that needs widgets or the archive happens here, on the page's thread; the worker gets
// a finished job. A start that is refused only reports, and exportFinished is not sent for it.
void ArchivePage::startExport(SeriesExport::Kind kind) {
    const QString operation = kind == SeriesExport::Kind::Csv ? kCsv : kWorkbook;
    // One export at a time. The flag is set below and cleared in the finished handler, both on the
    // page's thread, so it needs no lock.
    if (exporting_) {
        report(operation, QStringLiteral("上一个导出还没有完成，未导出"), false);
        return;
    }
    const QDir dataFolder(ctx_.dataDir());
    // Looked up once, before the records are read. A folder with the marker's name does not count.
    if (QFileInfo(dataFolder.absoluteFilePath(processing::kBusyMarkerName.toString())).isFile()) {
        report(operation, QStringLiteral("EXCEL已打开（%1 存在），未导出")
                              .arg(QDir::toNativeSeparators(dataFolder.absoluteFilePath(processing::kBusyMarkerName.toString()))),
               false);
        return;
    }
    auto series = rangeSeries(operation);
    if (!series) return;
    // The marker lies in dataDir() itself, the exported files in a folder below it, which is
    // created here when it is not there yet.
    QString folder = dataFolder.absoluteFilePath(processing::kDataDirName.toString());
    if (!QFileInfo(folder).isDir()) processing::CreateNewDirectory(folder);
    // The job owns its titles and records, so a refresh can replace recorders_ while the worker is
    // still writing.
    SeriesExport job;
    job.kind = kind;
    job.titles = SeriesTitles(recorders_[recorderView_->currentIndex().row()]);
    job.series = std::move(*series);
    const QDateTime now = ctx_.now();
    // Chosen before the worker has created the file; the exporting_ check keeps this page from
    // choosing another path in the meantime.
    job.path = FreeFilePath(folder, kind == SeriesExport::Kind::Csv ? processing::CsvFileName(now) : processing::ExportFileName(now));
    exporting_ = true;
    // A child of the page: if the page is destroyed first, watcher and handler go with it, and the
    // worker finishes its own job without a report.
    auto* watcher = new QFutureWatcher<SeriesExportOutcome>(this);
    const QString shown = QDir::toNativeSeparators(job.path);
    // Connected before setFuture, so even an export that ends at once is noticed. The path is
    // copied into the handler here because job is moved away below.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, operation, shown, path = job.path] {
        // Deleted later rather than at once, since this code runs inside the watcher's own signal.
        watcher->deleteLater();
        // Cleared before exportFinished goes out, so a receiver may start the next export straight
        // away.
        exporting_ = false;
        // Does not block, because the future has already finished.
        const SeriesExportOutcome done = watcher->future().result();
        if (done.ok) report(operation, QStringLiteral("%1 条记录已写入 %2").arg(done.rows).arg(shown), true);
        else report(operation, QStringLiteral("未能写入 %1：%2").arg(shown, done.why), false);
        emit exportFinished(done.ok, path);
    });
    // The job moves into the task, so the records are not copied again and nothing here may use
    // job afterwards.
    watcher->setFuture(QtConcurrent::run([job = std::move(job)] { return RunSeriesExport(job); }));
}

}  // namespace archivepage
