/*
 * Shows the frames of a traffic log in a table and saves the rows that pass the filter as text or
 * CSV. The log feeds a filter model, and both the table and saveTo read that filter, so a saved
 * file holds the rows the filter lets through. The scroll bar's signals keep atBottom_ up to date,
 * and the table moves along with new rows while it is set. A save runs from the button through
 * onSave and chooseFile to saveTo, and the messenger shows a failure.
 */
#include "trafficlogwindow.h"

#include "safefile.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace app {

TrafficLogWindow::TrafficLogWindow(modbus::TrafficLog* log, modbus::Messenger& messenger, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log), messenger_(messenger), filter_(new modbus::TrafficLogFilter(this)) {
    setObjectName(QStringLiteral("frmTrafficLog"));
    setWindowTitle(QStringLiteral("通讯记录"));
    filter_->setSourceModel(log_);

    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    show_ = new QComboBox;
    show_->setObjectName(QStringLiteral("cboLogFilter"));
    show_->setAccessibleName(QStringLiteral("按结果筛选"));
    // The filter's own value travels as the entry's data, so the order of the entries may change
    // without touching the handler that reads it back.
    for (const auto& [which, caption] : modbus::TrafficLogFilter::choices()) show_->addItem(caption, int(which));
    auto* label = new QLabel(QStringLiteral("显示"));
    label->setBuddy(show_);
    auto* save = new QPushButton(QStringLiteral("保存…"));
    save->setObjectName(QStringLiteral("cmdSaveLog"));
    auto* clear = new QPushButton(QStringLiteral("清空"));
    clear->setObjectName(QStringLiteral("cmdClearLog"));
    top->addWidget(label);
    top->addWidget(show_);
    top->addStretch(1);
    top->addWidget(clear);
    top->addWidget(save);
    v->addLayout(top);

    view_ = new QTableView;
    view_->setObjectName(QStringLiteral("tblLog"));
    view_->setAccessibleName(QStringLiteral("通讯记录"));
    view_->setModel(filter_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->verticalHeader()->hide();
    // Fixed row heights and column widths: a new row costs no measuring.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setStretchLastSection(true);
    // Each column as wide as a typical entry.
    const QFontMetrics fm = view_->fontMetrics();
    const QString samples[] = {QStringLiteral("2025-03-02 09:05:07.000"), QStringLiteral("接收"),
                               QStringLiteral("01 03 08 05 07 02 09 03 03 20 25 D6 94"),
                               QStringLiteral("读保持寄存器 28–31 → 时钟 2025-03-02 09:05:07"), QStringLiteral("不完整"),
                               QStringLiteral("往返(ms)")};
    for (int c = 0; c < int(std::size(samples)); ++c) view_->setColumnWidth(c, fm.horizontalAdvance(samples[c]) + 16);
    v->addWidget(view_, 1);
    resize(1100, 500);

    connect(show_, &QComboBox::currentIndexChanged, this,
            [this] { filter_->setShow(modbus::TrafficLogFilter::Show(show_->currentData().toInt())); });
    connect(save, &QPushButton::clicked, this, &TrafficLogWindow::onSave);
    // Goes to the log and not to the filter, so the choice of rows on view plays no part.
    connect(clear, &QPushButton::clicked, log_, &modbus::TrafficLog::clear);
    QScrollBar* bar = view_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { atBottom_ = value >= bar->maximum(); });
    // A longer range leaves the bar's value where it was and sends no valueChanged, so atBottom_
    // still tells how the view stood before the new rows. Setting the new maximum then moves the
    // view on and keeps atBottom_ true.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (atBottom_) bar->setValue(max);
    });

    // Either sign of CSV is enough: the CSV entry picked in the dialog, or a name ending in .csv.
    // So "a.CSV" under the text entry is saved as CSV, and "a.txt" under the CSV entry too. A
    // cancelled dialog gives an empty path.
    chooseFile = [this](Format* format) {
        QString selected;
        const QString csv = QStringLiteral("CSV 表格 (*.csv)"), text = QStringLiteral("文本文件 (*.txt)");
        QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存通讯记录"), QStringLiteral("通讯记录.txt"),
                                                    text + QStringLiteral(";;") + csv, &selected);
        *format = selected == csv || path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? Format::Csv : Format::Text;
        return path;
    };
}

void TrafficLogWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Opened by the program; the window system's own shows (back from
    // minimized) leave the view where it was.
    if (e->spontaneous()) return;
    // Set before scrolling, so a range that changes later, while the rows are laid out, still
    // takes the view to the end.
    atBottom_ = true;
    view_->scrollToBottom();
}

bool TrafficLogWindow::saveTo(const QString& path, Format format, QString* error) const {
    QByteArray bytes;
    // A byte order mark lets spreadsheet programs read the Chinese texts of a CSV.
    if (format == Format::Csv) bytes = "\xEF\xBB\xBF" + modbus::LogAsCsv(*filter_).toUtf8();
    else bytes = modbus::LogAsText(*filter_).toUtf8();
    // Whole or not at all; a failed save leaves an earlier file as it was.
    return fileio::WriteFileSafely(path, bytes, error);
}

void TrafficLogWindow::onSave() {
    Format format = Format::Text;
    // An empty function counts as a cancelled dialog, and an empty path ends the save without a
    // message.
    const QString path = chooseFile ? chooseFile(&format) : QString();
    if (path.isEmpty()) return;
    QString error;
    if (!saveTo(path, format, &error))
        messenger_.show(modbus::Messenger::Icon::Warning, QStringLiteral("通讯记录"),
                        QStringLiteral("无法保存通讯记录到 %1。").arg(path), error);
}

}  // namespace app
