/*
 * Shows the recorders of a fleet list in a table and reads the selected ones or the whole list
 * through a FleetRunner. reload() fills list_, the rows and bars_ together, so one row number
 * serves for all three. readRows() starts a run and keeps in runRows_ which table row belongs to
 * which member of it; the runner's signals carry the member's position and are led back to the row
 * through that list. While a run lasts, reload() does nothing, so these numbers stay valid.
 * setButtons() has to follow each change of the list or of the running state.
 */
#include "fleetdialog.h"

#include "fleetrunner.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace fleetpage {

FleetDialog::FleetDialog(FleetHost& host, FleetArchive& archive, QWidget* parent)
    : QDialog(parent), host_(host), archive_(archive) {
    setObjectName(QStringLiteral("frmFleet"));
    setWindowTitle(QStringLiteral("设备列表"));
    auto* v = new QVBoxLayout(this);
    table_ = new QTableWidget(0, Columns);
    table_->setObjectName(QStringLiteral("tblFleet"));
    table_->setAccessibleName(QStringLiteral("设备列表"));
    table_->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("串口"), QStringLiteral("站号"), QStringLiteral("波特率"),
                                       QStringLiteral("上次读取"), QStringLiteral("进度"), QStringLiteral("结果")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(table_, 1);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("lblFleetStatus"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        // Push buttons in a dialog are auto-default, so Enter could otherwise press one of them
        // and start a read.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    readSelected_ = button(QStringLiteral("读取所选"), QStringLiteral("cmdFleetReadSelected"));
    readAll_ = button(QStringLiteral("全部读取"), QStringLiteral("cmdFleetReadAll"));
    stop_ = button(QStringLiteral("停止"), QStringLiteral("cmdFleetStop"));
    reload_ = button(QStringLiteral("重新载入"), QStringLiteral("cmdFleetReload"));
    reload_->setToolTip(QStringLiteral("重新读取 fleet.set 和各记录仪的上次读取"));
    buttons->addStretch(1);
    QPushButton* close = button(QStringLiteral("关闭"), QStringLiteral("cmdFleetClose"));
    v->addLayout(buttons);
    resize(760, 360);

    // Made before the connections and before reload() at the end of the constructor, both of which
    // use runner_.
    runner_ = new FleetRunner(host_, archive_, this);
    connect(readSelected_, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows << i.row();
        // The selection model promises no order, so the rows are sorted to have the recorders
        // handed over in table order.
        std::sort(rows.begin(), rows.end());
        if (rows.isEmpty()) {
            setStatus(QStringLiteral("请先在列表中选择要读取的记录仪"), false);
            return;
        }
        readRows(rows);
    });
    connect(readAll_, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (int r = 0; r < list_.members.size(); ++r) rows << r;
        readRows(rows);
    });
    connect(stop_, &QPushButton::clicked, runner_, &FleetRunner::stop);
    connect(reload_, &QPushButton::clicked, this, &FleetDialog::reload);
    connect(close, &QPushButton::clicked, this, &FleetDialog::close);
    connect(runner_, &FleetRunner::progressed, this, &FleetDialog::showProgress);
    connect(runner_, &FleetRunner::recorderFinished, this, [this](int i, const fleetrun::Result& r, const QString& text) {
        // `i` counts within the run, not within the table: when rows 2 and 5 are read, i = 1 means
        // row 5. An index outside the run gives -1 and is ignored.
        const int row = runRows_.value(i, -1);
        if (row < 0) return;
        auto* item = new QTableWidgetItem(text);
        item->setToolTip(r.failure.isEmpty() ? text : QStringLiteral("%1\n%2").arg(text, r.failure));
        // A result can be Ok and still carry a failure text; it is shown in red too, with the text
        // in the tooltip.
        if (!r.failure.isEmpty() || r.outcome != fleetrun::Outcome::Ok) item->setForeground(QColor(200, 0, 0));
        table_->setItem(row, ColResult, item);
        QProgressBar* bar = bars_.value(row);
        // Fills the bar even if the last progress signal came before the last block was counted.
        if (bar && r.outcome == fleetrun::Outcome::Ok) bar->setValue(bar->maximum());
        if (r.downloaded) {
            QString why;
            // The time is read back from the archive, so the cell shows what is stored there. When
            // the archive cannot be opened the old text stays.
            if (archive::Archive* file = archive_.archive(&why))
                table_->setItem(row, ColLast, new QTableWidgetItem(LastDownloadText(LastDownloadOf(*file, list_.members[row].entry.name, &why))));
            table_->resizeColumnToContents(ColLast);
        }
    });
    connect(runner_, &FleetRunner::runFinished, this, [this](const QString& summary, bool ok) {
        showProgress();
        setStatus(summary, ok);
        setButtons();
    });
    reload();
}

FleetDialog::~FleetDialog() = default;

bool FleetDialog::running() const { return runner_->running(); }

void FleetDialog::reload() {
    // A run in progress still refers to rows of the present table through runRows_.
    if (running()) return;
    list_ = LoadFleetList(host_.fleetFilePath(), host_.portsDir());
    // The old rows' bars go at the next turn of the event loop: nameless from now on.
    for (QProgressBar* bar : bars_) bar->setObjectName(QString());
    table_->setRowCount(0);
    // setRowCount(0) has given up the cell widgets, so these pointers must not be used again.
    // runRows_ is emptied as well, since its numbers belong to the old rows.
    bars_.clear();
    runRows_.clear();
    if (!list_.ok()) {
        setStatus(list_.fault, false);
        setButtons();
        return;
    }
    QString why;
    // An archive that cannot be opened does not stop the list: the rows are still filled, the
    // last-read column says so, and the status line gives the reason in red.
    archive::Archive* file = archive_.archive(&why);
    table_->setRowCount(int(list_.members.size()));
    for (int row = 0; row < list_.members.size(); ++row) {
        const settings::FleetEntry& e = list_.members[row].entry;
        table_->setItem(row, ColName, new QTableWidgetItem(e.name));
        auto* port = new QTableWidgetItem(e.port());
        port->setToolTip(list_.members[row].device);
        table_->setItem(row, ColPort, port);
        table_->setItem(row, ColStation, new QTableWidgetItem(QString::number(e.station)));
        table_->setItem(row, ColBaud, new QTableWidgetItem(QString::number(e.baud)));
        QString fault;
        table_->setItem(row, ColLast, new QTableWidgetItem(file ? LastDownloadText(LastDownloadOf(*file, e.name, &fault))
                                                             : QStringLiteral("（归档不可用）")));
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("barFleet(%1)").arg(row));
        // Not 0 to 0, which Qt draws as a busy bar that keeps moving.
        bar->setRange(0, 1);
        bar->setValue(0);
        bar->setAccessibleName(QStringLiteral("%1 进度").arg(e.name));
        table_->setCellWidget(row, ColProgress, bar);
        bars_ << bar;
        table_->setItem(row, ColResult, new QTableWidgetItem);
    }
    table_->resizeColumnsToContents();
    setStatus(file ? QStringLiteral("%1：%2 台记录仪").arg(list_.path).arg(list_.members.size())
                   : QStringLiteral("%1：%2 台记录仪；归档无法打开：%3").arg(list_.path).arg(list_.members.size()).arg(why),
              file != nullptr);
    setButtons();
}

// `rows` must be valid indexes into list_.members; the two read buttons take them from the table
// and from the list itself.
void FleetDialog::readRows(const QList<int>& rows) {
    if (!list_.ok()) {
        setStatus(list_.fault, false);
        return;
    }
    QList<fleetrun::Member> members;
    for (int row : rows) members << list_.members[row];
    QString why;
    const QList<int> before = runRows_;
    // Set before start(), so that a signal sent while the run starts would already find its row.
    // If the start is refused the old rows are put back, and the table keeps its earlier results
    // and bars.
    runRows_ = rows;
    if (!runner_->start(members, &why)) {
        runRows_ = before;
        setStatus(why, false);
        return;
    }
    for (int row : rows) {
        bars_[row]->setRange(0, 1);
        bars_[row]->setValue(0);
        table_->setItem(row, ColResult, new QTableWidgetItem(QStringLiteral("读取中…")));
    }
    setStatus(QStringLiteral("正在读取 %1 台记录仪…").arg(rows.size()), true);
    setButtons();
}

void FleetDialog::showProgress() {
    for (int i = 0; i < runRows_.size(); ++i) {
        QProgressBar* bar = bars_.value(runRows_[i]);
        if (!bar) continue;
        // Negative while the runner has no count for this member; the bar then stays as it is.
        const int blocks = runner_->blocksToRead(i);
        if (blocks < 0) continue;
        // A memory with nothing to read is complete at once.
        bar->setRange(0, std::max(blocks, 1));
        // Held to the range: 43 blocks read of 40 show as 40. With 0 blocks the range is 0 to 1
        // and the value 1, a full bar.
        bar->setValue(blocks == 0 ? 1 : std::min(runner_->blocksRead(i), blocks));
    }
}

void FleetDialog::setButtons() {
    // Reading and reloading are shut off during a run, and stopping outside one. An empty or
    // faulty list leaves just the reload button usable, so that a corrected fleet file can be
    // loaded.
    const bool run = running();
    readSelected_->setEnabled(!run && list_.ok() && !list_.members.isEmpty());
    readAll_->setEnabled(!run && list_.ok() && !list_.members.isEmpty());
    reload_->setEnabled(!run);
    stop_->setEnabled(run);
}

void FleetDialog::setStatus(const QString& text, bool ok) {
    status_->setText(text);
    // The full text is also given as the tooltip and the accessible name, so a screen reader gets
    // the message and not just its colour.
    status_->setToolTip(text);
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText, ok ? QColor(0, 110, 0) : QColor(200, 0, 0));
    status_->setPalette(p);
    status_->setAccessibleName(text);
}

// Closing during a run (the close button, Esc, "关闭") stops it; the list
// closes once every recorder has ended.
void FleetDialog::reject() {
    if (running()) {
        runner_->stop();
        setStatus(QStringLiteral("正在停止…"), true);
        return;
    }
    QDialog::reject();
}

}  // namespace fleetpage
