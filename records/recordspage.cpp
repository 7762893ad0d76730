#include "recordspage.h"

#include "bigtextbox.h"
#include "blockplan.h"
#include "coils.h"
#include "crc16.h"
#include "downloadfiles.h"
#include "exchange.h"
#include "formwidgets.h"
#include "hextext.h"
#include "operatorinput.h"
#include "outcome.h"
#include "recordinfo.h"
#include "registermap.h"
#include "replycheck.h"
#include "savedtext.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>

namespace records {
namespace {

using modbus::Messenger;
namespace wait = modbus::wait;

constexpr int kTimer3StartMs = 300;  // from start-up; its first tick finds no records and stops it
constexpr int kTimer3RunMs = 500;    // one record a tick during "按条读取所有记录"
// How long after a block's successor was sent the fast page loop keeps the
// block (its displays and its line in page.txt).
constexpr std::chrono::milliseconds kKeepAfterSend{1};

const QString kRecCountCaption = QStringLiteral("正在读取第          页");
const QString kOpRecordInfo = QStringLiteral("读记录信息");
const QString kOpAllPages = QStringLiteral("按页读取所有记录");
const QString kOpOneKey = QStringLiteral("一键读取所有记录");
const QString kOpOnePage = QStringLiteral("单页");
const QString kOpOneRecord = QStringLiteral("单条");
const QString kOpAllRecords = QStringLiteral("按条读取所有记录");
const QString kRecCountHead = QStringLiteral("正在读取第");

QLineEdit* Box(const QString& name, const QString& text, const QString& label) {
    return settings::form::Box(name, text, label, true);
}

using settings::form::Button;
using settings::form::Label;

// The caption "正在读取第          页" with the record number box set into
// the gap of its spaces.
class GapLabel : public QLabel {
public:
    GapLabel(const QString& caption, QLineEdit* box) : QLabel(caption), box_(box) {
        box_->setParent(this);
        setBuddy(box_);
        setMinimumHeight(box_->sizeHint().height());
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        const QFontMetrics fm = fontMetrics();
        const int x = contentsRect().left() + fm.horizontalAdvance(kRecCountHead);
        const int gap = fm.horizontalAdvance(QString(10, u' '));
        box_->setGeometry(x, 0, std::max(gap, 24), height());
    }

private:
    QLineEdit* box_;
};

QWidget* BuildRecordInfoFrame() {
    auto* box = new QGroupBox(QStringLiteral("有效记录总数（及指针）"));
    box->setObjectName(QStringLiteral("FrameRecordInfo"));
    auto* g = new QGridLayout(box);
    const struct {
        const char16_t* name;
        const char16_t* label;
    } fields[] = {{u"txtRecord", u"条数"}, {u"txtRecPoint", u"指针"}, {u"txtRecPages", u"页数"}};
    int row = 0;
    for (const auto& f : fields) {
        const QString label = QString::fromUtf16(f.label);
        auto* e = Box(QString::fromUtf16(f.name), QStringLiteral("0"), label);
        g->addWidget(Label(label, e), row, 0);
        g->addWidget(e, row, 1);
        ++row;
    }
    auto* buttons = new QGridLayout;
    buttons->addWidget(Button(QStringLiteral("cmdPoint"), QStringLiteral("读记录信息")), 0, 0);
    buttons->addWidget(Button(QStringLiteral("cmdWriteREC"), QStringLiteral("清指针")), 0, 1);
    buttons->addWidget(Button(QStringLiteral("cmdClearRecCount"), QStringLiteral("清条数")), 1, 0);
    buttons->addWidget(Button(QStringLiteral("Command1"), QStringLiteral("手动记录")), 1, 1);
    g->addLayout(buttons, row, 0, 1, 2);
    return box;
}

QWidget* BuildRecordReadFrame() {
    auto* box = new QGroupBox(QStringLiteral("按记录按条读取（建议数据量较小及记录未中断过的情况下使用）"));
    box->setObjectName(QStringLiteral("FrameRecordRead"));
    auto* g = new QGridLayout(box);

    auto* address = new QLabel(QStringLiteral("0"));
    address->setObjectName(QStringLiteral("lblSearchAdd"));
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(Label(QStringLiteral("起始指针")));
    addressRow->addWidget(address);
    addressRow->addStretch(1);
    // Off: every download reads as it always has.
    auto* newOnly = new QCheckBox(QStringLiteral("只读新记录"));
    newOnly->setObjectName(QStringLiteral("chkNewOnly"));
    // As tall as the row lets it be, so that the frame shares its height out as before.
    newOnly->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    newOnly->setToolTip(QStringLiteral("“按页读取所有记录”和“一键读取所有记录”只读上次归档以来新存的记录："
                                       "先比对存储器开头和上次指针前的记录，相符时从上次的指针读起，否则全部读取"));
    addressRow->addWidget(newOnly);
    g->addLayout(addressRow, 0, 0, 1, 2);

    auto* number = Box(QStringLiteral("txtRecCount"), QStringLiteral("1"), kRecCountCaption);
    g->addWidget(new GapLabel(kRecCountCaption, number), 1, 0, 1, 2);

    g->addWidget(Button(QStringLiteral("cmdReadOneRec"), QStringLiteral("单条")), 2, 0);
    g->addWidget(Button(QStringLiteral("Command2"), QStringLiteral("单页")), 2, 1);
    g->addWidget(Button(QStringLiteral("cmdRedall"), QStringLiteral("按条读取所有记录")), 3, 0);
    g->addWidget(Button(QStringLiteral("CmdReadByPage"), QStringLiteral("按页读取所有记录")), 3, 1);
    auto* stop = Button(QStringLiteral("cmdStopGet"), QStringLiteral("停止"));
    stop->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    g->addWidget(stop, 0, 2, 4, 1);
    return box;
}

// The place of the progress panel, kept while it is hidden, without a
// layout of its own: showing or hiding the panel, or a new count in it,
// then repaints the panel alone and not the whole window under a layout
// worked out anew.
class PanelPlace final : public QWidget {
public:
    explicit PanelPlace(QWidget* panel) : panel_(panel) {
        panel->setParent(this);
        panel->installEventFilter(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(panel->sizeHint().height());
    }
    QSize sizeHint() const override { return {panel_->sizeHint().width(), height()}; }
    QSize minimumSizeHint() const override { return {panel_->minimumSizeHint().width(), height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { panel_->setGeometry(rect()); }
    // The place grows when the panel needs more height (its progress bar
    // shown), and never shrinks back.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest && panel_->sizeHint().height() > height())
            setFixedHeight(panel_->sizeHint().height());
        return false;
    }

private:
    QWidget* panel_;
};

// Shown while a download or the processing runs, over the data source.
QWidget* BuildProgressPanel() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("PicCounter"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    auto* h = new QHBoxLayout(panel);
    auto* done = new QLabel(QStringLiteral("已处理"));
    done->setObjectName(QStringLiteral("Label5(0)"));
    auto* total = new QLabel;
    total->setObjectName(QStringLiteral("Label4(3)"));
    auto* count = new QLabel(QStringLiteral("0"));
    count->setObjectName(QStringLiteral("lblCountIC"));
    QPalette red = count->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    count->setPalette(red);
    QFont bold = count->font();
    bold.setBold(true);
    count->setFont(bold);
    auto* note = new QLabel(QStringLiteral("系统正在读取并转换数据，请耐心等待..."));
    note->setObjectName(QStringLiteral("Label21"));
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("pbDownload"));
    bar->setFormat(QStringLiteral("%v / %m"));
    bar->setVisible(false);
    h->addWidget(done);
    h->addWidget(total);
    h->addWidget(count);
    h->addWidget(note);
    h->addWidget(bar, 1);
    panel->setVisible(false);
    return panel;
}

QWidget* BuildLowerTabs() {
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("SSTab2"));
    tabs->setAccessibleName(QStringLiteral("记录数据"));

    auto* shown = new QWidget;
    auto* sv = new QVBoxLayout(shown);
    auto* haveDone = new BigTextBox;
    haveDone->setObjectName(QStringLiteral("txtHaveDone"));
    haveDone->setAccessibleName(QStringLiteral("数据显示"));
    sv->addWidget(haveDone, 1);
    auto* sb = new QHBoxLayout;
    sb->addWidget(Button(QStringLiteral("cmdDoWithData"), QStringLiteral("处理并导出EXCEL")));
    sb->addWidget(Button(QStringLiteral("cmdExportCsv"), QStringLiteral("导出CSV")));
    sb->addWidget(Button(QStringLiteral("cmdOpenDataDir"), QStringLiteral("打开数据文件夹")));
    sb->addWidget(Button(QStringLiteral("cmdClearShow"), QStringLiteral("清空显示区")));
    sb->addStretch(1);
    sv->addLayout(sb);

    auto* source = new QWidget;
    auto* dv = new QVBoxLayout(source);
    auto* receive = new BigTextBox;
    receive->setObjectName(QStringLiteral("txtReceive"));
    receive->setAccessibleName(QStringLiteral("数据源"));
    dv->addWidget(receive, 1);
    dv->addWidget(new PanelPlace(BuildProgressPanel()));
    auto* db = new QHBoxLayout;
    db->addWidget(Button(QStringLiteral("Command3"), QStringLiteral("处理数据")));
    db->addWidget(Button(QStringLiteral("Command4"), QStringLiteral("清空数据")));
    db->addWidget(Button(QStringLiteral("cmdOpenData"), QStringLiteral("打开…")));
    db->addStretch(1);
    dv->addLayout(db);

    tabs->addTab(shown, QStringLiteral("数据显示"));
    tabs->addTab(source, QStringLiteral("数据源"));
    tabs->setCurrentIndex(1);
    return tabs;
}

}  // namespace

RecordsPage::RecordsPage(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(BuildRecordInfoFrame());
    top->addWidget(BuildRecordReadFrame(), 1);
    v->addLayout(top);
    v->addWidget(BuildLowerTabs(), 1);

    using settings::form::Child;
    txtRecord_ = Child<QLineEdit>(this, QStringLiteral("txtRecord"));
    txtRecPoint_ = Child<QLineEdit>(this, QStringLiteral("txtRecPoint"));
    txtRecPages_ = Child<QLineEdit>(this, QStringLiteral("txtRecPages"));
    txtRecCount_ = Child<QLineEdit>(this, QStringLiteral("txtRecCount"));
    lblSearchAdd_ = Child<QLabel>(this, QStringLiteral("lblSearchAdd"));
    tabs_ = Child<QTabWidget>(this, QStringLiteral("SSTab2"));
    txtReceive_ = Child<BigTextBox>(this, QStringLiteral("txtReceive"));
    txtHaveDone_ = Child<BigTextBox>(this, QStringLiteral("txtHaveDone"));
    picCounter_ = Child<QWidget>(this, QStringLiteral("PicCounter"));
    caption_ = Child<QLabel>(this, QStringLiteral("Label5(0)"));
    total_ = Child<QLabel>(this, QStringLiteral("Label4(3)"));
    lblCountIC_ = Child<QLabel>(this, QStringLiteral("lblCountIC"));
    pbDownload_ = Child<QProgressBar>(this, QStringLiteral("pbDownload"));
    chkNewOnly_ = Child<QCheckBox>(this, QStringLiteral("chkNewOnly"));

    const auto forward = [this](const char16_t* name, void (RecordsPage::*signal)()) {
        connect(Child<QPushButton>(this, QString::fromUtf16(name)), &QPushButton::clicked, this, signal);
    };
    forward(u"cmdPoint", &RecordsPage::readRecordInfoClicked);
    forward(u"cmdWriteREC", &RecordsPage::clearPointerClicked);
    forward(u"cmdClearRecCount", &RecordsPage::clearCountClicked);
    forward(u"Command1", &RecordsPage::manualRecordClicked);
    forward(u"Command2", &RecordsPage::readOnePageClicked);
    forward(u"CmdReadByPage", &RecordsPage::readAllPagesClicked);
    forward(u"cmdStopGet", &RecordsPage::stopClicked);
    forward(u"cmdReadOneRec", &RecordsPage::readOneRecordClicked);
    forward(u"cmdRedall", &RecordsPage::readAllRecordsClicked);
    forward(u"cmdClearShow", &RecordsPage::clearShowClicked);
    forward(u"cmdOpenData", &RecordsPage::openDataClicked);
    forward(u"Command3", &RecordsPage::processClicked);
    forward(u"Command4", &RecordsPage::clearDataClicked);
    forward(u"cmdDoWithData", &RecordsPage::exportWorkbookClicked);
    forward(u"cmdExportCsv", &RecordsPage::exportCsvClicked);
}

// --- the controller ---------------------------------------------------------

RecordsController::RecordsController(const settings::Context& ctx, RecordsPage& page, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      txtRecord_(page.recordCountBox()),
      txtRecPoint_(page.pointerBox()),
      txtRecPages_(page.pagesBox()),
      txtRecCount_(page.recordNumberBox()),
      lblSearchAdd_(page.startAddressLabel()),
      lblCountIC_(page.progressCount()),
      picCounter_(page.progressPanel()),
      pbDownload_(page.progressBar()),
      txtReceive_(page.dataSource()),
      txtHaveDone_(page.rows()),
      chkNewOnly_(page.newOnlyBox()) {
    connect(&page, &RecordsPage::readRecordInfoClicked, this, &RecordsController::onReadRecordInfo);
    connect(&page, &RecordsPage::clearPointerClicked, this, &RecordsController::onClearPointer);
    connect(&page, &RecordsPage::clearCountClicked, this, &RecordsController::onClearCount);
    connect(&page, &RecordsPage::manualRecordClicked, this, &RecordsController::onManualRecord);
    connect(&page, &RecordsPage::readOnePageClicked, this, &RecordsController::onReadOnePage);
    connect(&page, &RecordsPage::readAllPagesClicked, this, &RecordsController::onReadAllPages);
    connect(&page, &RecordsPage::stopClicked, this, &RecordsController::onStop);
    connect(&page, &RecordsPage::readOneRecordClicked, this, &RecordsController::onReadOneRecord);
    connect(&page, &RecordsPage::readAllRecordsClicked, this, &RecordsController::onReadAllRecords);
    connect(&page, &RecordsPage::clearShowClicked, this, &RecordsController::onClearShow);
    connect(&page, &RecordsPage::openDataClicked, this, &RecordsController::onOpenData);

    // Any change of the box not made from the downloads' records is the
    // operator's (typing, paste, undo, a file opened, the box emptied).
    connect(txtReceive_, &BigTextBox::textChanged, this, [this] {
        if (!showingReceived_) received_.takeText(txtReceive_->text());
    });

    timer3_ = new QTimer(ctx_.window);
    timer3_->setObjectName(QStringLiteral("Timer3"));
    connect(timer3_, &QTimer::timeout, this, &RecordsController::onTimer3);
    timer3_->start(kTimer3StartMs);

    // An unplugged adapter ends a record-by-record run even between ticks.
    connect(ctx_.link, &modbus::ModbusLink::portLost, this, [this] {
        // What the record information said before may not be this
        // recorder's once the port is back; what the download under way
        // read before the loss still is.
        ++losses_;
        if (timer3_->isActive() || recordRun_) endRecordRun(DownloadEnd::PortLost);
    });
    connect(this, &RecordsController::downloadFinished, this, [this](const QString& note) {
        if (auto* main = qobject_cast<QMainWindow*>(ctx_.window)) main->statusBar()->showMessage(note);
    });
}

void RecordsController::reportNotSent(const QString& operation) {
    ctx_.link->reportPortClosed(operation);
    emit downloadFinished(QStringLiteral("%1：串口未打开，未发送").arg(operation));
}

std::optional<uint8_t> RecordsController::stationToSend() {
    // With the port closed nothing goes out: the station box is not read.
    if (!ctx_.link->isOpen()) return uint8_t(0);
    const auto st = ctx_.station();
    if (st) station_ = *st;
    return st;
}

RecordsController::Started RecordsController::startDownload(const QString& what, bool blocks) const {
    Started s{what, blocks, read_, {}};
    s.losses = losses_;
    s.clock.start();
    s.startedUtc = QDateTime::currentDateTimeUtc();
    return s;
}

void RecordsController::finishDownload(const Started& s, DownloadEnd end, const QString& replies, bool ok,
                                       qint64 firstUnreadBlock, const ops::DownloadResult* read,
                                       const ops::NewRecordsPlan* plan) {
    DownloadSummary sum;
    sum.what = s.what;
    sum.blocks = s.blocks;
    sum.count = read_.units - s.at.units;
    sum.bytes = read_.bytes - s.at.bytes;
    sum.elapsedMs = s.clock.elapsed();
    sum.end = end;
    sum.firstUnreadBlock = firstUnreadBlock;
    // What was read goes into the archive, from the download's result;
    // its fault is said on the outcome line, and loses nothing of the download.
    ArchiveNote archived;
    if (read && archive_ && !ctx_.link->closing()) {
        FinishedDownload d;
        d.operation = s.what;
        d.result = *read;
        // Only what the recorder said since the port was last lost before the download began.
        if (infoLosses_ == s.losses) d.info = info_;
        d.started = s.startedUtc;
        d.end = end == DownloadEnd::AddressLimit ? DownloadEnd::Completed : end;
        d.station = station_;
        d.profile = ctx_.state->profile;
        if (plan) d.plan = *plan;
        archived = archive_->archive(d);
    }
    QString facts = DownloadEnding(sum);
    const QString planFault = std::exchange(planFault_, {});
    if (plan && !planFault.isEmpty()) facts += QStringLiteral("；") + planFault;
    if (!archived.fault.isEmpty()) facts += QStringLiteral("；未归档：") + archived.fault;
    ctx_.link->reportOutcome(s.what, replies.isEmpty() ? facts : replies + QStringLiteral("；") + facts,
                             ok && end != DownloadEnd::PortLost && archived.fault.isEmpty() && (!plan || planFault.isEmpty()));
    QString note = DownloadNote(sum);
    if (plan) note += QStringLiteral("；") + newRecordsWords(*plan, info_ ? info_->pointer : 0);
    if (!archived.line.isEmpty()) note += QStringLiteral("；") + archived.line;
    emit downloadFinished(note);
}

QString RecordsController::newRecordsWords(const ops::NewRecordsPlan& plan, qint64 pointer) {
    switch (plan.basis) {
    case ops::NewBasis::Continued:
        return QStringLiteral("只读新记录：第 %1 到 %2 字节，之前的 %3 条已在档案中").arg(plan.from).arg(pointer).arg(plan.skipped);
    case ops::NewBasis::NothingKnown: return QStringLiteral("只读新记录：档案中没有可接续的下载，全部读取");
    case ops::NewBasis::Changed: return QStringLiteral("只读新记录：存储器已不是档案中的记录（清过指针或换了记录仪），全部读取");
    case ops::NewBasis::Unread: return QStringLiteral("只读新记录：用于比对的记录没有读到，全部读取");
    }
    return {};
}

bool RecordsController::interrupted() const { return ctx_.link->closing() || ctx_.link->lostDuringOperation(); }

void RecordsController::appendEntry(const QString& file, const QString& text) {
    QString error;
    if (AppendQuotedEntry(ctx_.dataDir(), file, text, &error) || fileWarned_) return;
    fileWarned_ = true;
    ctx_.message(QStringLiteral("无法写入 %1（%2）。读取继续进行，数据保留在窗口中，但本次读取不再存入该文件。")
                     .arg(file, error),
                 QStringLiteral("系统提示"), Messenger::Icon::Warning);
}

void RecordsController::emptySource() {
    received_.clear();
    showingReceived_ = true;
    txtReceive_->clear();
    showingReceived_ = false;
}

void RecordsController::appendBlock(const BlockRead& block) {
    const QString text = received_.appendBlock(block.address, block.data);
    showingReceived_ = true;
    txtReceive_->appendText(text);
    showingReceived_ = false;
}

void RecordsController::appendStep(const BlockRead& block) {
    const QString text = received_.appendStep(block.address, block.data);
    showingReceived_ = true;
    txtReceive_->setText(text);
    showingReceived_ = false;
}

void RecordsController::addressMessage(qint64 address, const QString& what) {
    ctx_.message(QStringLiteral("%1的地址 %2 超出记录存储器的地址范围（0 到 65535），没有读取。").arg(what).arg(address),
                 QStringLiteral("系统提示"), Messenger::Icon::Warning);
}

std::optional<double> RecordsController::recordNumberBox() {
    const auto n = modbus::ParseNumber(txtRecCount_->text());
    if (n && *n >= 1) return n;
    ctx_.message(QStringLiteral("“%1”中的页号或记录号必须是不小于 1 的数字，请改正后再读取。").arg(kRecCountCaption.simplified()),
                 QStringLiteral("系统提示"), Messenger::Icon::Warning);
    return std::nullopt;
}

std::optional<qint64> RecordsController::loopExtent() {
    if (!ctx_.link->fastMode().on) return lastBlockToRead();
    const auto pointer = modbus::ParseNumber(txtRecPoint_->text());
    if (pointer && *pointer >= 0 && *pointer <= kLastAddress) return qint64(std::floor(*pointer));
    ctx_.message(QStringLiteral("快速通讯按记录指针读取：“指针”必须是 0 到 65535 的数字。请先“读记录信息”，或填写指针。"),
                 QStringLiteral("系统提示"), Messenger::Icon::Warning);
    return std::nullopt;
}

std::optional<RecordsController::LoopEnd> RecordsController::PageLoopFor(uint8_t station, qint64 extent,
                                                                         const Started& started,
                                                                         const QList<modbus::Step>& before,
                                                                         const ops::NewRecordsPlan* plan) {
    return ctx_.link->fastMode().on ? FastPageLoop(station, extent, started, before, plan)
                                    : PageLoop(station, extent, started, before, plan);
}

int RecordsController::recordRunInterval() const { return ctx_.link->fastMode().on ? 0 : kTimer3RunMs; }

std::optional<qint64> RecordsController::lastBlockToRead() {
    const auto pages = modbus::ParseNumber(txtRecPages_->text());
    if (pages && *pages >= 1) return LastBlockIndex(*pages);
    ctx_.message(QStringLiteral("“页数”必须是不小于 1 的数字。请先“读记录信息”，或填写要读取的页数。"),
                 QStringLiteral("系统提示"), Messenger::Icon::Warning);
    return std::nullopt;
}

// --- record information -----------------------------------------------------

bool RecordsController::RecordInfo(uint8_t station, QList<modbus::Step>* steps) {
    modbus::ModbusLink& link = *ctx_.link;
    txtRecord_->clear();
    ops::RecordInfoOptions o;
    o.exchange = ops::WindowOptions(link.fastMode());
    // The second request is shown after the first one in the command box,
    // and the count's reply stays in the reply box until the pointer's comes.
    o.appendPointer = true;
    o.keepCountReply = true;
    o.stopAtFailedCount = false;
    ops::RecordInfo info(link, o);
    connect(&info, &ops::RecordInfo::countRead, this, [&](const ops::RecordInfoResult& r) {
        link.showReply(r.count.reply);
        // A value is taken only from a reply that answers its request;
        // otherwise the box is as after no reply.
        *steps << modbus::Step{QStringLiteral("条数"), r.count.verdict};
        if (r.records) txtRecord_->setText(QString::number(*r.records));
    });
    const ops::RecordInfoResult r = info.run(station);
    for (const ops::Exchange* x : {&r.count, &r.pointer}) {
        if (!x->sent) return !interrupted();
        if (x->interrupted) return false;
    }
    link.showReply(r.pointer.reply);
    *steps << modbus::Step{QStringLiteral("指针"), r.pointer.verdict};
    // Only what both replies said, as the recorder said it.
    if (r.records && r.pointerBytes) {
        info_ = KnownRecordInfo{station, int(*r.records), *r.pointerBytes};
        infoLosses_ = losses_;
    } else {
        info_.reset();
    }
    txtRecPoint_->setText(r.pointerBytes ? QString::number(*r.pointerBytes) : QString());
    txtRecPages_->setText(QString::number(PageCount(r.pointerBytes.value_or(0), layout())));
    return true;
}

void RecordsController::onReadRecordInfo() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = stationToSend();
    if (!st) return;
    QList<modbus::Step> steps;
    if (!RecordInfo(*st, &steps)) return;
    reportReads(kOpRecordInfo, steps);
}

void RecordsController::reportReads(const QString& operation, const QList<modbus::Step>& steps) {
    if (steps.isEmpty()) {
        if (!ctx_.link->isOpen()) ctx_.link->reportPortClosed(operation);
        return;
    }
    ctx_.link->reportOutcome(operation, modbus::ReadsSummary(steps), modbus::AllAnswered(steps));
}

void RecordsController::reportWrites(const QString& operation, const QList<modbus::Step>& steps) {
    bool sent = false;
    for (const auto& s : steps) sent = sent || s.verdict.has_value();
    if (!sent) {
        if (!ctx_.link->isOpen()) ctx_.link->reportPortClosed(operation);
        return;
    }
    ctx_.link->reportOutcome(operation, modbus::WritesSummary(steps), modbus::AllAnswered(steps));
}

void RecordsController::onClearPointer() {
    auto op = ctx_.link->begin();
    if (!op) return;
    modbus::ModbusLink& link = *ctx_.link;
    std::optional<uint8_t> st;
    if (link.isOpen() && !(st = ctx_.station())) return;
    link.clearDisplays();
    // A closed port sends nothing.
    const ops::Exchange x = st ? ops::ClearPointer(link, *st, ops::WindowOptions(link.fastMode())) : ops::Exchange{};
    // The memory the record information described may be gone now.
    if (x.sent) info_.reset();
    link.setStateText(x.sent ? modbus::ShowHex(x.reply) : QString());
    reportWrites(QStringLiteral("清指针"), {{QStringLiteral("指针"), x.verdict}});
}

void RecordsController::onClearCount() {
    auto op = ctx_.link->begin();
    if (!op) return;
    modbus::ModbusLink& link = *ctx_.link;
    std::optional<uint8_t> st;
    if (link.isOpen() && !(st = ctx_.station())) return;
    link.clearDisplays();
    QList<modbus::Step> steps;
    bool cut = false;
    const auto countWritten = [&](const ops::Exchange& x) {
        link.setStateText(x.sent ? modbus::ShowHex(x.reply) : QString());
        steps << modbus::Step{QStringLiteral("条数"), x.verdict};
        // The coil follows unless the window is closing or the port was
        // lost; its write empties the displays as it begins.
        cut = interrupted();
        if (!cut) link.clearDisplays();
    };
    ops::ClearCountResult r;
    if (st) r = ops::ClearCount(link, *st, ops::WindowOptions(link.fastMode()), countWritten);
    else countWritten(r.count);  // a closed port sends nothing
    // The count the record information gave may be gone now.
    if (r.count.sent) info_.reset();
    if (cut) return;
    if (r.coil.sent) link.showReply(r.coil.reply);
    steps << modbus::Step{QStringLiteral("清除记录（线圈 3）"), r.coil.verdict};
    reportWrites(QStringLiteral("清条数"), steps);
}

void RecordsController::onManualRecord() {
    auto op = ctx_.link->begin();
    if (!op) return;
    modbus::ModbusLink& link = *ctx_.link;
    link.clearDisplays();
    // With the port closed nothing goes out: the station box is not read.
    if (!link.isOpen()) {
        reportWrites(QStringLiteral("手动记录"), {{QStringLiteral("手动记录（线圈 0）"), std::nullopt}});
        return;
    }
    const auto st = ctx_.station();
    if (!st) return;
    // Each switching-on takes a record: with 快速通讯 on it is sent once,
    // never repeated, so a lost reply cannot make a second record. (The
    // register writes and the clear of 清条数 may be repeated: a second
    // time leaves the recorder as the first did.)
    const ops::Exchange x = ops::ManualRecord(link, *st, ops::WindowOptions(link.fastMode()));
    if (x.sent) link.showReply(x.reply);
    if (link.isOpen() && !x.verdict) return;
    reportWrites(QStringLiteral("手动记录"), {{QStringLiteral("手动记录（线圈 0）"), x.verdict}});
}

// --- reading record memory ----------------------------------------------------

ops::DownloadOptions RecordsController::downloadOptions() const {
    ops::DownloadOptions o;
    const modbus::FastMode& fast = ctx_.link->fastMode();
    if (fast.on) {
        o.policy = ops::Policy::Verified;
        o.timeout = fast.timeout;
        o.retries = fast.retries;
        // With the port closed nothing can be read: the loop ends at once.
        o.endWhenUnsent = true;
        // A reply whose records stand elsewhere than its address says is
        // asked again; a block lost through its retries, once more at the end.
        o.layout = layout();
        o.secondPass = true;
    } else {
        o.policy = ops::Policy::FixedWaits;
        o.pause = wait::kPagePause;
        // The data is kept whatever the reply is; the verdict names a block
        // that was missing, short or failed its CRC.
        o.keepUnverified = true;
        o.endWhenUnsent = false;
    }
    // The reply box keeps the previous reply until a good one arrives.
    o.clearState = false;
    o.setThreshold = false;
    return o;
}

RecordsController::BlockRead RecordsController::ReadRecordBlock(uint8_t station, qint64 address, int quantity,
                                                               ops::BlockRead* raw) {
    ops::Download download(*ctx_.link, downloadOptions());
    bool cut = false;
    const ops::BlockRead b = download.read(station, {address, quantity}, &cut);
    if (!b.sent || cut) return {address, {}, {}, cut, {}};
    if (raw) *raw = b;
    return KeepBlock(b);
}

RecordsController::BlockRead RecordsController::KeepBlock(const ops::BlockRead& b) {
    // The fixed waits show a reply whose CRC is right; the verified exchange
    // the reply that answers the request. One that stayed missing or damaged
    // through the retries gives an empty data text, and page.txt its line of
    // two quotes, as a missing reply does.
    const bool show = ctx_.link->fastMode().on ? b.ok() : modbus::ReplyCrcOk(b.reply);
    if (show) ctx_.link->showReply(b.reply);
    const QString text = modbus::ShowHex(b.data);
    appendEntry(PageFileName(), text);
    ++read_.units;
    read_.bytes += b.data.size();
    return {b.span.address, b.data, text, false, b.verdict};
}

std::optional<RecordsController::LoopEnd> RecordsController::FastPageLoop(uint8_t station, qint64 bytes,
                                                                          const Started& started,
                                                                          const QList<modbus::Step>& before,
                                                                          const ops::NewRecordsPlan* newPlan) {
    const QList<ops::BlockSpan> plan = newPlan ? newPlan->blocks : ops::PointerBlocks(bytes);
    // With the port closed the boxes keep what an earlier download brought.
    if (ctx_.link->isOpen()) {
        emptySource();
        txtHaveDone_->clear();
    }
    picCounter_->show();
    pbDownload_->setRange(0, int(plan.size()));
    pbDownload_->setValue(0);
    pbDownload_->show();
    QList<modbus::Step> faulty;  // for the outcome line
    // A block's displays and its line in page.txt are brought up to date
    // while the next block crosses the line: each block read is queued here
    // and kept during the next exchange's wait, and what is left when the
    // loop ends is kept then, in order. The next request is on its way
    // first: the keeping starts a moment after it was sent, once the system
    // has handed the request on (a pseudo-terminal, and some adapters'
    // drivers, pass it on from a worker that needs this processor free).
    std::deque<std::pair<qsizetype, ops::BlockRead>> pending;
    const auto keepPending = [&] {
        while (!pending.empty()) {
            const auto [i, b] = std::move(pending.front());
            pending.pop_front();
            const BlockRead block = KeepBlock(b);
            // The blocks follow each other as the fixed loop appends them:
            // the data texts back to back. A lost block adds nothing.
            appendBlock(block);
            if (!block.verdict || !block.verdict->ok())
                faulty << modbus::Step{QStringLiteral("第 %1 块（地址 %2）").arg(i + 1).arg(plan[i].address), block.verdict};
            pbDownload_->setValue(int(i + 1));
        }
    };
    QTimer keeper;
    keeper.setSingleShot(true);
    connect(&keeper, &QTimer::timeout, this, keepPending);
    ops::Download download(*ctx_.link, downloadOptions());
    connect(&download, &ops::Download::blockStarting, this,
            [this](qsizetype i) { lblCountIC_->setText(QString::number(i)); });
    connect(&download, &ops::Download::blockRead, this, [&](qsizetype i, const ops::BlockRead& b) {
        // The next block goes out at once.
        pending.emplace_back(i, b);
        if (!keeper.isActive()) keeper.start(kKeepAfterSend);
    });
    // The main pass is kept whole before the second one begins.
    connect(&download, &ops::Download::secondPassStarting, this, [&] {
        keeper.stop();
        keepPending();
    });
    QList<qsizetype> reread;
    connect(&download, &ops::Download::blockReread, this, [&](qsizetype i, const ops::BlockRead&) { reread << i; });
    const ops::DownloadResult read = download.run(station, plan, [this] { return !downloadActive_; });
    LoopEnd result{read.end};
    keeper.stop();
    keepPending();
    if (!reread.isEmpty()) keepSecondPass(read, reread, faulty);
    picCounter_->hide();
    pbDownload_->hide();
    if (ctx_.link->closing()) return std::nullopt;
    if (read.blocks.isEmpty() && !ctx_.link->isOpen() && result.end != DownloadEnd::PortLost) {
        reportNotSent(started.what);
        return result;
    }
    const QString blocks = modbus::BlocksSummary(int(read.blocks.size()), faulty, QStringLiteral("块"));
    if (!before.isEmpty() && !modbus::AllAnswered(before)) {
        // The record information failed: say so before the blocks.
        finishDownload(started, result.end, QStringLiteral("记录信息 %1；%2").arg(modbus::ReadsSummary(before), blocks), false,
                       -1, &read, newPlan);
    } else {
        finishDownload(started, result.end, blocks, faulty.isEmpty(), -1, &read, newPlan);
    }
    // A download cut short by "停止" or an unplugged adapter ends as the
    // fixed loop ends; only a whole one is held against the record count
    // (only the new records: against those after the ones not read again).
    if (result.end != DownloadEnd::Completed || !ctx_.link->isOpen()) return result;
    const qint64 expected = newPlan && newPlan->continued()
                                ? std::max<qint64>(0, IntegerPartOrZero(txtRecord_->text()) - newPlan->skipped)
                                : IntegerPartOrZero(txtRecord_->text());
    if (newPlan && newPlan->continued() && expected == 0) return result;
    const QString report = ops::ShortfallText(read, ops::MarkedRecords(read, layout()), expected);
    if (!report.isEmpty()) ctx_.message(report, QStringLiteral("系统提示"), Messenger::Icon::Warning);
    return result;
}

void RecordsController::keepSecondPass(const ops::DownloadResult& read, const QList<qsizetype>& reread,
                                       QList<modbus::Step>& faulty) {
    // A block read in the second pass goes into page.txt after the others,
    // and into "数据源" in its place: the box is made again in the plan's order.
    for (qsizetype i : reread)
        if (read.blocks[i].ok()) KeepBlock(read.blocks[i]);
    emptySource();
    faulty.clear();
    for (qsizetype i = 0; i < read.blocks.size(); ++i) {
        const ops::BlockRead& b = read.blocks[i];
        if (b.ok()) appendBlock({b.span.address, b.data, modbus::ShowHex(b.data), false, b.verdict});
        else faulty << modbus::Step{QStringLiteral("第 %1 块（地址 %2）").arg(i + 1).arg(b.span.address), b.verdict};
    }
}

std::optional<RecordsController::LoopEnd> RecordsController::PageLoop(uint8_t station, qint64 last, const Started& started,
                                                                      const QList<modbus::Step>& before,
                                                                      const ops::NewRecordsPlan* newPlan) {
    const QList<ops::BlockSpan> plan = newPlan ? newPlan->blocks : ops::PageLoopBlocks(last);
    // The blocks of the new records end where they end, not at an address limit.
    if (newPlan) last = plan.size() - 1;
    // With the port closed the loop makes its turns and reads nothing; the
    // boxes keep what an earlier download brought.
    if (ctx_.link->isOpen()) {
        emptySource();
        txtHaveDone_->clear();
    }
    picCounter_->show();
    pbDownload_->setRange(0, int(std::min<qint64>(last + 1, 1 << 30)));
    pbDownload_->setValue(0);
    pbDownload_->show();
    int read = 0;
    QList<modbus::Step> faulty;
    ops::Download download(*ctx_.link, downloadOptions());
    connect(&download, &ops::Download::blockStarting, this,
            [this](qsizetype i) { lblCountIC_->setText(QString::number(i)); });
    connect(&download, &ops::Download::blockRead, this, [&](qsizetype i, const ops::BlockRead& b) {
        // A block the closed port could not send adds nothing, and the loop goes on.
        const BlockRead block = b.sent ? KeepBlock(b) : BlockRead{};
        if (b.sent) appendBlock(block);
        if (block.verdict) {
            ++read;
            if (!block.verdict->ok())
                faulty << modbus::Step{QStringLiteral("第 %1 块（地址 %2）").arg(i + 1).arg(plan[i].address), block.verdict};
        }
        pbDownload_->setValue(int(i + 1));
    });
    const ops::DownloadResult r = download.run(station, plan, [this] { return !downloadActive_; });
    LoopEnd result{r.end};
    if (r.end == DownloadEnd::Completed && plan.size() <= last) {
        // The address range ended the plan at block i.
        const qint64 i = plan.size();
        lblCountIC_->setText(QString::number(i));
        if (!downloadActive_) {
            result.end = DownloadEnd::Stopped;
        } else if (RecordsLeftBeyond(i, txtRecord_->text(), layout())) {
            // The blocks read hold all the record memory can address; only
            // records counted beyond them were left unread.
            const qint64 address = Layout::blockAddress(i);
            result = {DownloadEnd::AddressLimit, i};
            ctx_.message(QStringLiteral("记录存储器的地址只能到 65535：已读完第 0 到第 %1 块（地址 0 到 %2），"
                                        "第 %3 块起没有读取。")
                             .arg(i - 1)
                             .arg(address - 1)
                             .arg(i),
                         QStringLiteral("系统提示"), Messenger::Icon::Warning);
        }
    }
    picCounter_->hide();
    pbDownload_->hide();
    if (ctx_.link->closing()) return std::nullopt;
    if (read == 0 && !ctx_.link->isOpen() && result.end != DownloadEnd::PortLost) {
        reportNotSent(started.what);
        return result;
    }
    const QString blocks = modbus::BlocksSummary(read, faulty, QStringLiteral("块"));
    if (!before.isEmpty() && !modbus::AllAnswered(before)) {
        // The record information failed: say so before the blocks.
        finishDownload(started, result.end, QStringLiteral("记录信息 %1；%2").arg(modbus::ReadsSummary(before), blocks), false,
                       result.firstUnreadBlock, &r, newPlan);
    } else {
        finishDownload(started, result.end, blocks, faulty.isEmpty(), result.firstUnreadBlock, &r, newPlan);
    }
    return result;
}

std::optional<bool> RecordsController::newOnlyWanted(const QString& operation) {
    // With the port closed nothing is sent either way.
    if (!chkNewOnly_->isChecked() || !ctx_.link->isOpen()) return false;
    if (!archive_ || !archive_->archiving()) {
        ctx_.link->reportOutcome(operation,
                                 QStringLiteral("“只读新记录”要靠档案中的上次下载：请在“软件设置”中勾选“归档下载的记录”；未发送"),
                                 false);
        return std::nullopt;
    }
    return true;
}

std::optional<ops::NewRecordsPlan> RecordsController::planNewRecords(uint8_t station, const Started& started,
                                                                     const QList<modbus::Step>& before) {
    if (!info_ || info_->station != station) {
        finishDownload(started, DownloadEnd::Completed,
                       QStringLiteral("记录信息 %1；没有条数和指针，“只读新记录”没有读取记录").arg(modbus::ReadsSummary(before)),
                       false);
        return std::nullopt;
    }
    const Layout l = layout();
    // Everything, as the loop reads it without "只读新记录".
    const QList<ops::BlockSpan> whole = ctx_.link->fastMode().on
                                            ? ops::PointerBlocks(info_->pointer)
                                            : ops::PageLoopBlocks(LastBlockIndex(PageCount(info_->pointer, l)));
    QString why;
    const auto known = archive_->lastMemory(station, &why);
    // Said with the download's outcome: everything is read then.
    if (!why.isEmpty()) planFault_ = QStringLiteral("档案无法说明哪些记录是新的（%1），全部读取").arg(why);
    ops::Download download(*ctx_.link, downloadOptions());
    ops::NewRecordsPlan plan = ops::PlanNewRecords(download, station, known, info_->count, info_->pointer, l, whole);
    if (plan.interrupted) {
        if (!ctx_.link->closing()) finishDownload(started, DownloadEnd::PortLost, QStringLiteral("比对记录时串口断开"), false);
        return std::nullopt;
    }
    return plan;
}

void RecordsController::onReadAllPages() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto newOnly = newOnlyWanted(kOpAllPages);
    if (!newOnly) return;
    if (*newOnly) {
        const auto st = stationToSend();
        if (!st) return;
        if (archive_) {
            if (const auto why = archive_->nameProblem(*st)) {
                ctx_.link->reportOutcome(kOpAllPages, *why + QStringLiteral("；未发送"), false);
                return;
            }
        }
        fileWarned_ = false;
        downloadActive_ = true;
        const Started started = startDownload(kOpAllPages, true);
        // The record information first: what is new is reckoned from what
        // the recorder says now.
        QList<modbus::Step> info;
        if (!RecordInfo(*st, &info)) {
            if (!ctx_.link->closing())
                finishDownload(started, DownloadEnd::PortLost, QStringLiteral("记录信息 %1").arg(modbus::ReadsSummary(info)), false);
            return;
        }
        const auto plan = planNewRecords(*st, started, info);
        if (!plan) return;
        PageLoopFor(*st, 0, started, modbus::AllAnswered(info) ? QList<modbus::Step>{} : info, &*plan);
        return;
    }
    const auto last = loopExtent();
    if (!last) return;
    const auto st = stationToSend();
    if (!st) return;
    if (archive_ && ctx_.link->isOpen()) {
        if (const auto why = archive_->nameProblem(*st)) {
            ctx_.link->reportOutcome(kOpAllPages, *why + QStringLiteral("；未发送"), false);
            return;
        }
    }
    fileWarned_ = false;
    downloadActive_ = true;
    PageLoopFor(*st, *last, startDownload(kOpAllPages, true), {});
}

void RecordsController::onReadAllOneKey() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const bool closed = !ctx_.link->isOpen();
    const auto newOnly = newOnlyWanted(kOpOneKey);
    if (!newOnly) return;
    const auto st = stationToSend();
    if (!st) return;
    if (archive_ && !closed) {
        if (const auto why = archive_->nameProblem(*st)) {
            ctx_.link->reportOutcome(kOpOneKey, *why + QStringLiteral("；未发送"), false);
            return;
        }
    }
    fileWarned_ = false;
    const Started started = startDownload(kOpOneKey, true);
    // The download's own note, to be stated again with the processing's.
    std::optional<modbus::Outcome> downloaded;
    struct Listening {
        QMetaObject::Connection c;
        ~Listening() { QObject::disconnect(c); }
    } listening{connect(ctx_.link, &modbus::ModbusLink::outcomeReported, this,
                        [&downloaded](const modbus::Outcome& o) { downloaded = o; })};
    // Set before the record information, so that "停止" pressed during it
    // already keeps the loop from reading.
    downloadActive_ = true;
    QList<modbus::Step> info;
    if (!RecordInfo(*st, &info)) {
        // Lost before the loop began: txtReceive still holds what it held.
        if (!ctx_.link->closing())
            finishDownload(started, DownloadEnd::PortLost, QStringLiteral("记录信息 %1").arg(modbus::ReadsSummary(info)), false);
        return;
    }
    // The page count was just read: a box without pages makes a loop of no
    // turns, as it does not come from the operator's typing here.
    const auto pages = modbus::ParseNumber(txtRecPages_->text());
    const qint64 extent = ctx_.link->fastMode().on ? IntegerPartOrZero(txtRecPoint_->text())
                                                   : (pages ? LastBlockIndex(*pages) : -1);
    std::optional<ops::NewRecordsPlan> plan;
    if (*newOnly) {
        plan = planNewRecords(*st, started, info);
        if (!plan) return;
    }
    if (!PageLoopFor(*st, extent, started, info, plan ? &*plan : nullptr)) return;
    // However the loop ended (done, "停止", an unplugged adapter, the
    // address limit), what it read is processed. The processing is text
    // work: it runs as an operation of its own.
    op = {};
    QObject::disconnect(listening.c);
    std::optional<modbus::Outcome> processed;
    const auto heard = connect(ctx_.link, &modbus::ModbusLink::outcomeReported, this,
                               [&processed](const modbus::Outcome& o) { processed = o; });
    emit processingWanted();
    disconnect(heard);
    // With the port closed the outcome line still says so after what the
    // processing found.
    if (closed && processed && !ctx_.link->isOpen() && !ctx_.link->closing())
        ctx_.link->reportOutcome(kOpOneKey,
                                 QStringLiteral("串口未打开，未发送；%1：%2").arg(processed->operation, processed->text),
                                 false);
    // Otherwise the outcome line keeps how the download went, with the
    // rows the processing wrote after it.
    else if (processed && processed->ok && downloaded && downloaded->operation == kOpOneKey)
        ctx_.link->reportWork(kOpOneKey,
                              QStringLiteral("%1；%2：%3").arg(downloaded->text, processed->operation, processed->text),
                              downloaded->ok);
}

void RecordsController::onStop() {
    downloadActive_ = false;
    picCounter_->hide();
    timer3_->stop();
    if (recordRun_) {
        if (inStep_) recordRun_->stopPressed = true;
        else endRunReport(DownloadEnd::Stopped);
    }
}

void RecordsController::onReadOnePage() {
    auto op = ctx_.link->begin();
    if (!op) return;
    // The page number is limited by the record count, not the page count.
    const qint64 count = IntegerPartOrZero(txtRecord_->text());
    if (count == 0) {
        endRecordRun();
        return;
    }
    const auto n = recordNumberBox();
    if (!n) return;
    if (count < qint64(std::floor(*n))) {
        endRecordRun();
        return;
    }
    const Layout l = layout();
    const double exact = (*n - 1) * l.pageBytes();
    const qint64 address = qint64(modbus::RoundHalfEven(exact));
    if (!AddressFits(address)) {
        addressMessage(address, QStringLiteral("第 %1 页").arg(NumberText(*n)));
        return;
    }
    const auto st = stationToSend();
    if (!st) return;
    if (archive_ && ctx_.link->isOpen()) {
        if (const auto why = archive_->nameProblem(*st)) {
            ctx_.link->reportOutcome(kOpOnePage, *why + QStringLiteral("；未发送"), false);
            return;
        }
    }
    fileWarned_ = false;
    const Started started = startDownload(kOpOnePage, true);
    ops::DownloadResult read;
    read.plan = {ops::BlockSpan{address, l.pageRegisters()}};
    read.blocks = {ops::BlockRead{}};
    const BlockRead page = ReadRecordBlock(*st, address, l.pageRegisters(), &read.blocks.front());
    if (page.interrupted) {
        if (!ctx_.link->closing()) finishDownload(started, DownloadEnd::PortLost, QString(), false);
        return;
    }
    if (page.verdict)
        finishDownload(started, DownloadEnd::Completed, modbus::DescribeVerdict(*page.verdict), page.verdict->ok(), -1, &read);
    else reportNotSent(kOpOnePage);
    lblSearchAdd_->setText(NumberText(exact));
    lblCountIC_->setText(txtRecCount_->text());
    ctx_.link->setStateText(page.text);
    // With the port closed nothing was read: the data source keeps its text.
    if (page.verdict) appendStep(page);
    txtRecCount_->setText(NumberText(*n + 1));
}

// --- record by record ---------------------------------------------------------

void RecordsController::endRecordRun(DownloadEnd end) {
    picCounter_->hide();
    pbDownload_->hide();
    timer3_->stop();
    endRunReport(end);
}

void RecordsController::endRunReport(DownloadEnd end) {
    if (!recordRun_) return;
    const Started run = *recordRun_;
    recordRun_.reset();
    if (ctx_.link->closing()) return;
    if (runRead_ == 0 && runUnread_ > 0) {
        reportNotSent(kOpAllRecords);
        return;
    }
    QString replies = modbus::BlocksSummary(runRead_, runFaulty_, unitWord(kOpAllRecords));
    if (runUnread_ > 0)
        replies += QStringLiteral("；%1 条因串口未打开没有读取（第 %2 条起）").arg(runUnread_).arg(runFirstUnread_);
    const ops::DownloadResult read = std::exchange(runResult_, {});
    finishDownload(run, end, replies, runFaulty_.isEmpty() && runUnread_ == 0, -1, &read);
}

QString RecordsController::unitWord(const QString& operation) {
    return operation == kOpAllRecords ? QStringLiteral("条") : QStringLiteral("块");
}

void RecordsController::SingleRecordStep() {
    // An empty count box (a count that did not arrive) leaves a run waiting.
    if (TrimSpaces(txtRecord_->text()).isEmpty()) return;
    const qint64 count = IntegerPartOrZero(txtRecord_->text());
    if (count == 0) {
        endRecordRun();
        return;
    }
    const auto number = modbus::ParseNumber(txtRecCount_->text());
    if (!number || *number < 1) {
        endRecordRun(DownloadEnd::Stopped);
        recordNumberBox();  // the message
        return;
    }
    const qint64 n = qint64(std::floor(*number));
    if (count < n) {
        endRecordRun();
        return;
    }
    const Layout l = layout();
    const qint64 address = l.recordAddress(n);
    if (!AddressFits(address)) {
        endRecordRun(DownloadEnd::AddressLimit);
        addressMessage(address, QStringLiteral("第 %1 条记录").arg(n));
        return;
    }
    const auto st = stationToSend();
    if (!st) {
        endRecordRun(DownloadEnd::Stopped);
        return;
    }
    ops::BlockRead raw;
    const BlockRead record = ReadRecordBlock(*st, address, l.recordRegisters(), &raw);
    if (record.interrupted) {
        endRecordRun(DownloadEnd::PortLost);
        return;
    }
    if (raw.sent) {
        if (recordRun_) {
            runResult_.plan << raw.span;
            runResult_.blocks << raw;
        } else {
            oneRecordRead_ = raw;
        }
    }
    // With the port closed (none chosen, or a port selection that failed)
    // the step still runs through: the record is counted, not read.
    if (recordRun_) {
        if (record.verdict) {
            ++runRead_;
            if (!record.verdict->ok()) runFaulty_ << modbus::Step{QStringLiteral("第 %1 条").arg(n), record.verdict};
        } else if (runUnread_++ == 0) {
            runFirstUnread_ = n;
            ctx_.link->reportOutcome(kOpAllRecords, QStringLiteral("串口未打开，未发送：第 %1 条起只计数，不读取").arg(n), false);
        }
    } else if (record.verdict) {
        oneRecordVerdict_ = record.verdict;
    } else {
        oneRecordUnsent_ = true;
    }
    lblSearchAdd_->setText(QString::number(address));
    txtHaveDone_->appendText(DoneData(record.text, l.channels) + QStringLiteral("\r\n"));
    // data.txt gets the whole decoded text so far, one snapshot a record.
    appendEntry(DataFileName(), txtHaveDone_->text());
    lblCountIC_->setText(txtRecCount_->text());
    ctx_.link->setStateText(record.text);
    // Nothing read with the port closed: the data source keeps its text.
    if (record.verdict) appendStep(record);
    txtRecCount_->setText(NumberText(*number + 1));
    if (pbDownload_->isVisible() || timer3_->isActive()) {
        pbDownload_->setRange(0, int(std::min<qint64>(count, 1 << 30)));
        pbDownload_->setValue(int(std::min(n, count)));
    }
}

void RecordsController::onReadOneRecord() {
    auto op = ctx_.link->begin();
    if (!op) return;
    if (!timer3_->isActive()) fileWarned_ = false;
    // A name chosen that cannot be used: nothing is sent (a name made from
    // the port and the station always can).
    if (!timer3_->isActive() && archive_ && ctx_.link->isOpen()) {
        if (const auto why = archive_->nameProblem(station_)) {
            ctx_.link->reportOutcome(kOpOneRecord, *why + QStringLiteral("；未发送"), false);
            return;
        }
    }
    const Started started = startDownload(kOpOneRecord, false);
    oneRecordVerdict_.reset();
    oneRecordRead_.reset();
    oneRecordUnsent_ = false;
    RecordStep();
    // A click that read its record, or lost the port reading it, says so;
    // one that found the end of the records reads nothing (a run ends with
    // its own outcome).
    if (ctx_.link->closing()) return;
    if (ctx_.link->lostDuringOperation()) finishDownload(started, DownloadEnd::PortLost, QString(), false);
    else if (oneRecordVerdict_) {
        ops::DownloadResult read;
        if (oneRecordRead_) {
            read.plan = {oneRecordRead_->span};
            read.blocks = {*oneRecordRead_};
        }
        finishDownload(started, DownloadEnd::Completed, modbus::DescribeVerdict(*oneRecordVerdict_), oneRecordVerdict_->ok(),
                       -1, &read);
    }
    else if (oneRecordUnsent_)
        reportNotSent(kOpOneRecord);
}

void RecordsController::onTimer3() {
    if (ctx_.link->closing()) {
        timer3_->stop();
        return;
    }
    // A tick that falls due while another operation runs is skipped.
    auto op = ctx_.link->begin(/*quiet=*/true);
    if (!op) return;
    // With 快速通讯 on a run reads its next record as soon as the previous
    // one is in: the timer keeps its 500 ms during the step (ticks inside the
    // exchange's wait would only be refused) and fires at once after it,
    // unless the step is waiting for an empty count box.
    const bool fast = ctx_.link->fastMode().on;
    if (fast && timer3_->interval() == 0) timer3_->setInterval(kTimer3RunMs);
    RecordStep();
    if (fast && timer3_->isActive() && timer3_->interval() == kTimer3RunMs &&
        !TrimSpaces(txtRecord_->text()).isEmpty())
        timer3_->setInterval(0);
}

void RecordsController::RecordStep() {
    inStep_ = true;
    SingleRecordStep();
    inStep_ = false;
    if (recordRun_ && recordRun_->stopPressed) endRunReport(DownloadEnd::Stopped);
}

void RecordsController::onReadAllRecords() {
    auto op = ctx_.link->begin();
    if (!op) return;
    if (!recordNumberBox()) return;
    const auto st = stationToSend();
    if (!st) return;
    if (archive_ && ctx_.link->isOpen()) {
        if (const auto why = archive_->nameProblem(*st)) {
            ctx_.link->reportOutcome(kOpAllRecords, *why + QStringLiteral("；未发送"), false);
            return;
        }
    }
    fileWarned_ = false;
    downloadActive_ = true;
    // With the port closed the run counts through the records without
    // reading; the boxes keep what an earlier download brought.
    if (ctx_.link->isOpen()) {
        emptySource();
        txtHaveDone_->clear();
    }
    picCounter_->show();
    pbDownload_->setRange(0, int(std::clamp<qint64>(IntegerPartOrZero(txtRecord_->text()), 0, 1 << 30)));
    pbDownload_->setValue(0);
    pbDownload_->show();
    recordRun_ = startDownload(kOpAllRecords, false);
    runResult_ = {};
    runRead_ = 0;
    runUnread_ = 0;
    runFirstUnread_ = -1;
    runFaulty_.clear();
    timer3_->start(recordRunInterval());
}

void RecordsController::onClearShow() {
    emptySource();
    txtHaveDone_->clear();
}

// --- saved data ---------------------------------------------------------------

void RecordsController::onOpenData() {
    // A download under way would go on appending to what is opened.
    if (ctx_.link->busy() || recordRun_) {
        if (auto* main = qobject_cast<QMainWindow*>(ctx_.window))
            main->statusBar()->showMessage(QStringLiteral("正在读取记录，请等读取结束后再打开文件。"), 3000);
        return;
    }
    const QString path = chooseFile_ ? chooseFile_()
                                     : QFileDialog::getOpenFileName(ctx_.window, QStringLiteral("打开保存的数据"), ctx_.dataDir(),
                                                                    QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (path.isEmpty()) return;
    openDataFile(path);
}

bool RecordsController::openDataFile(const QString& path) {
    QString why;
    const auto saved = ReadSavedText(path, &why);
    const QString name = QDir::toNativeSeparators(path);
    if (!saved) {
        ctx_.message(QStringLiteral("无法载入文件 %1：%2。数据源没有改动。").arg(name, why), QStringLiteral("系统提示"),
                     Messenger::Icon::Warning);
        return false;
    }
    // An edit of the box: Ctrl+Z in it brings back what it held before.
    txtReceive_->replaceRange(0, txtReceive_->text().size(), saved->text);
    txtReceive_->setCursorPosition(0);
    // With no count, "处理数据" decodes every record of the file.
    if (TrimSpaces(txtRecord_->text()).isEmpty()) txtRecord_->setText(QStringLiteral("0"));
    QString what = saved->quotedLines >= 0 ? QStringLiteral("%1 行数据").arg(saved->quotedLines)
                                           : QStringLiteral("%1 个字符").arg(saved->text.size());
    // page.txt is appended to by every download: the records of each are
    // in it once more. A file without a record is loaded, and said so.
    const RecordRepeats repeats = CountRecordRepeats(saved->text, layout().channels);
    if (repeats.records == 0) what += QStringLiteral("，其中没有记录（没有 5B 5D）");
    else if (repeats.repeated > 0)
        what += QStringLiteral("，%1 条记录中有 %2 条重复（与前面的记录字节相同）").arg(repeats.records).arg(repeats.repeated);
    if (auto* main = qobject_cast<QMainWindow*>(ctx_.window))
        main->statusBar()->showMessage(
            QStringLiteral("已载入 %1：%2（在“数据源”中按 Ctrl+Z 可恢复原来的内容）").arg(QFileInfo(path).fileName(), what));
    return true;
}

}  // namespace records
