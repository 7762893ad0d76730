#include "frmmain.h"
#include "linkpresenter.h"

#include "accessibility.h"
#include "archive.h"
#include "archivecontrols.h"
#include "archivepage.h"
#include "archivesession.h"
#include "dataarchive.h"
#include "shortcuts.h"
#include "defaults.h"
#include "deviceframes.h"
#include "windowfleethost.h"
#include "filelocations.h"
#include "fonts.h"
#include "portresolver.h"
#include "processingcontroller.h"
#include "realtimepage.h"
#include "recordspage.h"
#include "learnedset.h"
#include "linksettings.h"
#include "outcome.h"
#include "screenfit.h"
#include "settingsfiles.h"
#include "settingspage.h"
#include "trafficlogwindow.h"
#include "windowarchive.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace app {
namespace {

constexpr int kPortEntries = 25;  // COM1 .. COM25
const int kBaudRates[] = {9600, 19200, 38400};

// Twips to pixels at the usual 96 dpi: 15 twips a pixel.
constexpr int Twips(int t) { return t / 15; }

// A list that is filled afresh each time it opens. The mouse wheel turns it
// only once it has the focus: a wheel that scrolls the pages past it must
// not switch the port or assign an adapter.
class RefreshingCombo : public QComboBox {
public:
    RefreshingCombo() { setFocusPolicy(Qt::StrongFocus); }
    std::function<void()> beforePopup;
    void showPopup() override {
        if (beforePopup) beforePopup();
        QComboBox::showPopup();
    }

protected:
    void wheelEvent(QWheelEvent* e) override {
        if (hasFocus()) QComboBox::wheelEvent(e);
        else e->ignore();
    }
};

}  // namespace

frmMain::frmMain(const Deps& deps, QWidget* parent)
    : QMainWindow(parent), deps_(deps), link_(*deps.port, this) {
    // Before any control is built, and on the window itself (made before the
    // default changed), so that every control inherits the families.
    settings::fonts::UseForApplication();
    InstallWindowAccessibility();
    setFont(QApplication::font());
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(settings::WindowTitle());

    ctx_.window = this;
    ctx_.link = &link_;
    ctx_.messenger = deps_.messenger;
    ctx_.state = &state_;
    ctx_.programDir = deps_.programDir;
    ctx_.files = deps_.files.settingsDir.isEmpty() ? settings::PortableLocations(deps_.programDir) : deps_.files;
    ctx_.now = deps_.now;
    log_ = new modbus::TrafficLog(modbus::TrafficLog::kDefaultCapacity, this);
    connect(&link_, &modbus::ModbusLink::frameLogged, log_, &modbus::TrafficLog::append);
    connect(&link_, &modbus::ModbusLink::outcomeReported, this, &frmMain::showOutcome);
    connect(&link_, &modbus::ModbusLink::outcomeReported, this, &frmMain::saveLearned);
    link_.setTurnaround(&learned_);
    learnedLater_ = new QTimer(this);
    learnedLater_->setSingleShot(true);
    connect(learnedLater_, &QTimer::timeout, this, &frmMain::writeLearned);
    connect(&link_, &modbus::ModbusLink::stepReported, this, &frmMain::showStep);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/km4706-soil-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("SSTab1"));
    tabs->setAccessibleName(QStringLiteral("功能页"));
    auto* realtimePage = realtime::BuildRealtimePage();
    auto* recordsPage = new records::RecordsPage;
    realtimePage_ = realtimePage;
    // "串口设置" is the window's own; the page sets it in at its top left.
    settingsPage_ = new device::SettingsPage(buildSerialFrame());
    tabs->addTab(realtimePage, QStringLiteral("实时采集"));
    tabs->addTab(settingsPage_, QStringLiteral("仪器设置"));
    tabs->addTab(recordsPage, QStringLiteral("记录操作"));
    // The record archive of the downloads: archive.sqlite in the data
    // folder, as km4706 finds it, or the file or server archive.set's
    // location names; its settings in archive.set. The page 归档 reads it.
    archive_ = new records::ArchiveSession(archive::DefaultArchivePath(ctx_.files), ctx_.settingsDir(), this);
    archiveSource_ = std::make_unique<SessionArchiveSource>(*archive_);
    archivePage_ = new archivepage::ArchivePage(ctx_, *archiveSource_);
    tabs->addTab(archivePage_, QStringLiteral("归档"));
    tabs->setCurrentIndex(2);
    // On a screen lower or narrower than the window the pages scroll,
    // instead of being squeezed or cut off; the command frame with the
    // outcome line stays in view under them.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scrollMain"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);  // the keyboard starts on the page tabs
    scroll->setWidget(tabs);
    auto* central = new QWidget;
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);  // the pages span the window
    v->setSpacing(2);
    v->addWidget(scroll, 1);
    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(4, 0, 4, 0);
    bottom->addWidget(buildCommandFrame());
    v->addLayout(bottom);
    setCentralWidget(central);
    statusBar();  // there from the start, so the first message moves nothing
    resize(Twips(10650), Twips(11250));
    tabs->tabBar()->setFocus();

    connect(&link_, &modbus::ModbusLink::refused, this, [this](const QString& note) { statusBar()->showMessage(note, 3000); });
    // The outcome of each verified exchange ("快速通讯"), in words.
    connect(&link_, &modbus::ModbusLink::outcome, this,
            [this](const modbus::VerifiedReply& r) { statusBar()->showMessage(modbus::DescribeOutcome(r)); });
    QLineEdit* stationBox = realtimePage->stationBox();
    ctx_.stationText = [stationBox] { return stationBox->text(); };

    auto* defaults = new settings::DefaultsController(ctx_, *settingsPage_->defaultsFrame(), this);
    connect(defaults, &settings::DefaultsController::defaultsSaved, this, [this, stationBox](int station) {
        stationBox->setText(QString::number(station));
        applyPointTypes();
    });
    // After the save's own handler: the frame names the ModSet.set now in use.
    connect(settingsPage_->defaultsFrame(), &settings::DefaultsFrame::saveClicked, this, &frmMain::updateFilesTip);
    fleet_ = new WindowFleetHost(ctx_, *deps_.port, std::make_unique<WindowArchive>([this] { return archive_->path(); }),
                                 [recordsPage] { return recordsPage->newOnlyBox()->isChecked(); }, this);
    connect(settingsPage_->defaultsFrame(), &settings::DefaultsFrame::fleetClicked, fleet_, &WindowFleetHost::showDialog);
    new device::DeviceController(ctx_, *settingsPage_, this);
    new realtime::RealtimeController(ctx_, this);
    auto* records = new records::RecordsController(ctx_, *recordsPage, this);
    // A download archived while 归档 is in front shows in its lists at once.
    connect(archive_, &records::ArchiveSession::archived, archivePage_, [this] {
        if (archivePage_->isVisible()) archivePage_->refresh();
    });
    archive_->setPortSource([this] {
        return records::ArchiveSession::Port{QStringLiteral("COM%1").arg(portOnPort_), deps_.port->baudRate()};
    });
    records->setArchive(archive_);
    // "档案位置" of 归档 follows the archive in use.
    connect(archive_, &records::ArchiveSession::locationChanged, archivePage_, &archivepage::ArchivePage::showLocation);
    archiveControls_ = new ArchiveControls(ctx_, *archive_, *settingsPage_->defaultsFrame(), *recordsPage->newOnlyBox(), this);
    auto* processing = new processing::ProcessingController(ctx_, *recordsPage, this);
    processing->setRecordSource([records] { return records->recordSource(); });
    connect(realtimePage, &realtime::RealtimePage::readAllRecordsClicked, records, &records::RecordsController::readAllOneKey);
    connect(records, &records::RecordsController::processingWanted, processing, &processing::ProcessingController::processData);
    // "绘制曲线" of 归档: the records in 曲线 of 记录操作, in front.
    connect(archivePage_, &archivepage::ArchivePage::chartWanted, this,
            [tabs, recordsPage, processing](const processing::RecordSeries& series, const QStringList& titles) {
                processing->drawSeries(series, titles);
                tabs->setCurrentWidget(recordsPage);
            });
    // After the pages: what they do on the link's reports comes first.
    new LinkPresenter(link_, *deps_.messenger,
                      {findChild<QLineEdit*>(QStringLiteral("txtCommand")),
                       findChild<QPlainTextEdit*>(QStringLiteral("txtState")),
                       findChild<QStackedWidget*>(QStringLiteral("LampStatus"))},
                      this);
    InstallShortcuts(this);
}

frmMain::~frmMain() {
    delete fleet_;  // a run of the device list ends while the link is there
    link_.shutdown();
    deps_.port->close();
    writeLearned();
}

void frmMain::applyPointTypes() {
    settings::ApplyPointTypes(ctx_);
    settingsPage_->showPointTypes(state_.profile);
    realtimePage_->showPointTypes(state_.profile);
}

QWidget* frmMain::buildSerialFrame() {
    auto* box = new QGroupBox(QStringLiteral("串口设置"));
    box->setObjectName(QStringLiteral("FrameSerial"));
    auto* g = new QGridLayout(box);
    auto* ports = new RefreshingCombo;
    ports->beforePopup = [this] { updatePortTip(); };
    combo1_ = ports;
    combo1_->setObjectName(QStringLiteral("Combo1"));
    for (int i = 1; i <= kPortEntries; ++i) combo1_->addItem(QStringLiteral("COM%1").arg(i));
    combo1_->setPlaceholderText(QStringLiteral("COM4"));
    combo1_->setCurrentIndex(-1);
    combo1_->setAccessibleName(QStringLiteral("串口号"));
    combo2_ = new QComboBox;
    combo2_->setObjectName(QStringLiteral("Combo2"));
    for (int b : kBaudRates) combo2_->addItem(QString::number(b));
    combo2_->setPlaceholderText(QStringLiteral("9600"));
    combo2_->setCurrentIndex(-1);
    combo2_->setAccessibleName(QStringLiteral("波特率"));
    auto* save = new QPushButton(QStringLiteral("保存"));
    save->setObjectName(QStringLiteral("cmdCom"));
    auto* l1 = new QLabel(QStringLiteral("串口号"));
    l1->setBuddy(combo1_);
    auto* l2 = new QLabel(QStringLiteral("波特率"));
    l2->setBuddy(combo2_);
    g->addWidget(l1, 0, 0);
    g->addWidget(combo1_, 0, 1);
    g->addWidget(l2, 1, 0);
    g->addWidget(combo2_, 1, 1);

    // The adapters present, by name; choosing one puts it under the selected
    // COM number.
    auto* adapters = new RefreshingCombo;
    adapters->beforePopup = [this] { refreshAdapters(); };
    adapterList_ = adapters;
    adapterList_->setObjectName(QStringLiteral("ComboAdapter"));
    adapterList_->setAccessibleName(QStringLiteral("串口设备"));
    adapterList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    adapterList_->setMinimumContentsLength(12);
    adapterList_->setToolTip(QStringLiteral("电脑上的串口设备（USB 转换器等）。选择一个，它就成为所选串口号对应的设备（存入 ports.set）"));
    auto* l3 = new QLabel(QStringLiteral("设备"));
    l3->setBuddy(adapterList_);
    // Beside the COM number it stands for, with "保存" under it.
    g->addWidget(l3, 0, 2);
    g->addWidget(adapterList_, 0, 3);
    g->addWidget(save, 1, 3, Qt::AlignLeft);
    g->setColumnStretch(3, 1);
    serialFrame_ = box;
    updateFilesTip();

    connect(adapterList_, &QComboBox::activated, this, &frmMain::chooseAdapter);
    connect(combo1_, &QComboBox::activated, this, &frmMain::selectPort);
    connect(combo1_, &QComboBox::currentIndexChanged, this, &frmMain::updatePortTip);
    connect(save, &QPushButton::clicked, this, &frmMain::onSave);
    updatePortTip();
    return box;
}

QWidget* frmMain::buildCommandFrame() {
    auto* box = new QGroupBox(QStringLiteral("命令状态"));
    box->setObjectName(QStringLiteral("Frame1"));
    auto* g = new QGridLayout(box);
    auto* command = new QLineEdit;
    command->setObjectName(QStringLiteral("txtCommand"));
    command->setReadOnly(true);
    command->setAccessibleName(QStringLiteral("发送命令"));
    auto* state = new QPlainTextEdit;
    state->setObjectName(QStringLiteral("txtState"));
    state->setReadOnly(true);
    state->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    state->setAccessibleName(QStringLiteral("接收命令"));
    state->setMaximumHeight(60);
    auto* l1 = new QLabel(QStringLiteral("发送命令"));
    l1->setBuddy(command);
    auto* l2 = new QLabel(QStringLiteral("接收命令"));
    l2->setBuddy(state);
    g->setVerticalSpacing(4);
    g->addWidget(l1, 0, 0);
    g->addWidget(command, 0, 1);
    g->addWidget(l2, 1, 0, Qt::AlignTop);
    g->addWidget(state, 1, 1, 1, 2);
    // How the last operation went, in words, under the reply.
    outcome_ = new QLabel;
    outcome_->setObjectName(QStringLiteral("lblOutcome"));
    outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One line whatever its length: a long one is cut at the frame's edge
    // (its tooltip and accessible name hold all of it), so the window keeps
    // its size.
    outcome_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    outcome_->setMinimumWidth(1);
    outcome_->setAccessibleName(QStringLiteral("通讯结果"));
    outcome_->setAccessibleDescription(QStringLiteral("最近一次操作的结果"));
    auto* logButton = new QPushButton(QStringLiteral("通讯记录…"));
    logButton->setObjectName(QStringLiteral("cmdTrafficLog"));
    logButton->setToolTip(QStringLiteral("逐帧列出收发的数据，可保存为文本或 CSV 文件"));
    connect(logButton, &QPushButton::clicked, this, &frmMain::showTrafficLog);
    g->addWidget(logButton, 0, 2);
    g->addWidget(outcome_, 2, 1, 1, 2);
    return box;
}

void frmMain::saveLearned() {
    if (!learned_.changed()) return;
    if (learnedSaved_.isValid() && learnedSaved_.elapsed() < kLearnedSaveMs) {
        if (!learnedLater_->isActive()) learnedLater_->start(int(kLearnedSaveMs - learnedSaved_.elapsed()));
        return;
    }
    writeLearned();
}

void frmMain::writeLearned() {
    if (learnedLater_) learnedLater_->stop();
    if (!learned_.changed()) return;
    learnedSaved_.start();
    QString error;
    if (settings::WriteLearnedSet(ctx_.settingsDir(), learned_, &error)) {
        learned_.markSaved();
        learnedFaultShown_ = false;
        return;
    }
    // The operation itself went as its outcome says; only the keeping failed.
    if (learnedFaultShown_ || link_.closing()) return;  // closing: no one to tell
    learnedFaultShown_ = true;
    statusBar()->showMessage(
        QStringLiteral("无法保存 %1：%2（学到的应答超时只用于本次运行）").arg(modbus::LearnedFileName(), error), 10000);
}

void frmMain::showOutcome(const modbus::Outcome& o) {
    const QString line = modbus::OutcomeLineText(ctx_.now(), o.operation, o.text);
    outcome_->setText(line);
    outcome_->setToolTip(line);
    QPalette p = outcome_->palette();
    p.setColor(QPalette::WindowText, o.ok ? QColor(0, 110, 0) : QColor(200, 0, 0));
    outcome_->setPalette(p);
    // Screen readers read the line as the label's name; a failure is an alert.
    outcome_->setAccessibleName(line);
    outcome_->setAccessibleDescription(o.ok ? QStringLiteral("通讯结果：成功") : QStringLiteral("通讯结果：失败"));
    if (!o.ok && QAccessible::isActive()) {
        QAccessibleEvent alert(outcome_, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

// A step of a long operation under way, in the label's own colour until
// the outcome comes.
void frmMain::showStep(const QString& operation, int step, int steps) {
    const QString line = modbus::StepLineText(ctx_.now(), operation, step, steps);
    outcome_->setText(line);
    outcome_->setToolTip(line);
    outcome_->setPalette(QPalette());
    outcome_->setAccessibleName(line);
    outcome_->setAccessibleDescription(QStringLiteral("通讯进行中"));
}

TrafficLogWindow* frmMain::showTrafficLog() {
    if (!logWindow_) logWindow_ = new TrafficLogWindow(log_, *deps_.messenger, this);
    logWindow_->show();
    logWindow_->raise();
    logWindow_->activateWindow();
    return logWindow_;
}

int frmMain::selectedIndex(const QComboBox* c) const { return c->currentIndex(); }

void frmMain::updatePortTip() {
    const auto present = deps_.adapters ? deps_.adapters() : QList<modbus::SerialAdapter>{};
    auto tip = [&](int number) {
        const QString device = modbus::ResolveComPort(number, ctx_.settingsDir());
        return modbus::ComPortTip(number, device, modbus::DeviceExists(device, present));
    };
    for (int i = 0; i < combo1_->count(); ++i) combo1_->setItemData(i, tip(i + 1), Qt::ToolTipRole);
    const int i = combo1_->currentIndex();
    const int number = i >= 0 ? i + 1 : 4;
    combo1_->setToolTip(tip(number));
    if (adapterList_)
        adapterList_->setPlaceholderText(modbus::ResolveComPort(number, ctx_.settingsDir()));
}

void frmMain::refreshAdapters() {
    adapters_ = deps_.adapters ? deps_.adapters() : QList<modbus::SerialAdapter>{};
    adapterList_->clear();
    for (const auto& a : adapters_) {
        adapterList_->addItem(modbus::AdapterText(a));
        QStringList tip{a.device};
        if (!a.description.isEmpty()) tip << a.description;
        if (!a.manufacturer.isEmpty()) tip << a.manufacturer;
        if (!a.serialNumber.isEmpty()) tip << QStringLiteral("SN %1").arg(a.serialNumber);
        adapterList_->setItemData(adapterList_->count() - 1, tip.join(u'\n'), Qt::ToolTipRole);
    }
    if (adapters_.isEmpty()) {
        adapterList_->addItem(QStringLiteral("没有找到串口设备"));
        if (auto* m = qobject_cast<QStandardItemModel*>(adapterList_->model())) m->item(0)->setEnabled(false);
    }
    // The device the selected COM number stands for now, when it is one of them.
    const int i = combo1_->currentIndex();
    const QString current = modbus::ResolveComPort(i >= 0 ? i + 1 : 4, ctx_.settingsDir());
    int selected = -1;
    for (int k = 0; k < adapters_.size(); ++k)
        if (adapters_[k].device == current) selected = k;
    adapterList_->setCurrentIndex(selected);
    updatePortTip();
}

void frmMain::chooseAdapter(int index) {
    if (index < 0 || index >= adapters_.size()) return;
    const int entry = combo1_->currentIndex();
    if (entry < 0) {
        adapterList_->setCurrentIndex(-1);
        deps_.messenger->show(modbus::Messenger::Icon::Warning, settings::WindowTitle(),
                              QStringLiteral("请先在“串口号”中选择一个串口号，再选择它对应的设备。"));
        return;
    }
    const int number = entry + 1;
    QString error;
    if (!modbus::RegisterComPort(ctx_.settingsDir(), number, adapters_[index].device, &error)) {
        deps_.messenger->show(modbus::Messenger::Icon::Warning, settings::WindowTitle(),
                              QStringLiteral("无法把 %1 存为 COM%2 的设备：ports.set 写不进去。")
                                  .arg(adapters_[index].device).arg(number),
                              error);
        return;
    }
    selectPort(entry);
}

void frmMain::placeOnScreen() {
    const QScreen* s = screen();
    if (!s) return;
    // Once the window manager has framed the window its frame is known;
    // before that, a title bar of the style's height and thin borders are
    // assumed, generously.
    const int border = 8;
    QMargins frame(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
    if (isVisible()) {
        const QRect outer = frameGeometry(), inner = geometry();
        if (outer != inner)
            frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
    }
    // The window's own size; a smaller screen makes it smaller, and its
    // pages scroll.
    const QSize wanted(Twips(10650), Twips(11250));
    const QRect want = FitToScreen(wanted, frame, s->availableGeometry());
    if (want != geometry()) setGeometry(want);
}

void frmMain::showOnScreen() {
    placeOnScreen();
    show();
    QTimer::singleShot(250, this, &frmMain::placeOnScreen);
}

void frmMain::updateFilesTip() {
    if (serialFrame_) serialFrame_->setToolTip(settings::DescribeFileLocations(ctx_.files));
}

void frmMain::setBoxText(const QString& name, const QString& text) {
    if (auto* box = findChild<QLineEdit*>(name)) box->setText(text);
}

bool frmMain::Load() {
    QString error;
    // The installed layout starts with its folders and default files made.
    if (!settings::PrepareFileLocations(ctx_.files, &error)) {
        deps_.messenger->show(modbus::Messenger::Icon::Critical, settings::WindowTitle(), error);
        return false;
    }
    // Each file from the per-user folder, or from a read-only program
    // folder that holds one of its own.
    const auto comm = settings::ReadCommSet(settings::SettingsFileDir(ctx_.files, settings::CommFileName()), &error);
    if (!comm) {
        deps_.messenger->show(modbus::Messenger::Icon::Critical, settings::WindowTitle(), error);
        return false;
    }
    const auto mod = settings::ReadModSet(settings::SettingsFileDir(ctx_.files, settings::ModSetFileName()), &error);
    if (!mod) {
        deps_.messenger->show(modbus::Messenger::Icon::Critical, settings::WindowTitle(), error);
        return false;
    }
    updateFilesTip();
    state_.portNumber = comm->portNumber;
    state_.baudRate = comm->baudRate;
    state_.profile = settings::ProfileOf(*mod);

    applyPointTypes();
    // link.set is optional: without it (or with a damaged one) the link
    // keeps its fixed waits.
    QString linkNote;
    settings::ApplyLinkSettings(ctx_, *settingsPage_->defaultsFrame(), settings::ReadLinkSet(ctx_.settingsDir(), &linkNote));
    // archive.set is optional too: without it every download is archived.
    const QString archiveNote = archive_->load();
    // learned.set too: without it the verified exchange learns anew.
    QString learnedNote;
    learned_ = settings::ReadLearnedSet(ctx_.settingsDir(), &learnedNote);
    const QString notes =
        QStringList{linkNote, archiveNote, learnedNote}.filter(QRegularExpression(QStringLiteral("."))).join(QStringLiteral("；"));
    if (!notes.isEmpty()) statusBar()->showMessage(notes, 10000);
    // A location that cannot be used is named; the archive stays in the data folder.
    if (!archive_->locationNote().isEmpty()) link_.reportWork(QStringLiteral("档案位置"), archive_->locationNote(), false);

    setBoxText(QStringLiteral("txtStationID"), QString::number(state_.profile.station));
    setBoxText(QStringLiteral("txtDataLength"), QStringLiteral("2"));

    portOnPort_ = state_.portNumber;
    deps_.port->setPortName(modbus::ResolveComPort(state_.portNumber, ctx_.settingsDir()));
    deps_.port->setBaudRate(state_.baudRate);
    deps_.port->setReceiveThreshold(1);

    for (int i = 0; i < combo2_->count(); ++i)
        if (combo2_->itemText(i).toInt() == state_.baudRate) {
            combo2_->setCurrentIndex(i);
            break;
        }

    const int entry = combo1_->findText(QStringLiteral("COM%1").arg(state_.portNumber));
    if (entry >= 0) {
        combo1_->setCurrentIndex(entry);
        selectPort(entry);
    }
    return true;
}

bool frmMain::openPort() {
    QString why;
    if (!deps_.port->open(&why)) {
        deps_.messenger->show(modbus::Messenger::Icon::Warning, QStringLiteral("System Information"),
                              QStringLiteral("Selected serial port has been used by other devices!"), why);
        return false;
    }
    // OpenOnComm: receive threshold 1, binary input.
    deps_.port->setReceiveThreshold(1);
    return true;
}

void frmMain::selectPort(int index) {
    if (index < 0) return;
    if (deps_.port->isOpen()) deps_.port->close();
    portOnPort_ = index + 1;
    deps_.port->setPortName(modbus::ResolveComPort(index + 1, ctx_.settingsDir()));
    // A ports.set that cannot be read is named, not passed over.
    if (const QString problem = modbus::PortsFileProblem(ctx_.settingsDir()); !problem.isEmpty())
        statusBar()->showMessage(problem);
    openPort();
    updatePortTip();
}

void frmMain::onSave() {
    if (deps_.port->isOpen()) deps_.port->close();
    // With nothing selected the port keeps the number it had.
    const int portIndex = selectedIndex(combo1_);
    const int number = portIndex >= 0 ? portIndex + 1 : portOnPort_;
    portOnPort_ = number;
    deps_.port->setPortName(modbus::ResolveComPort(number, ctx_.settingsDir()));
    state_.portNumber = number;
    const int baudIndex = selectedIndex(combo2_);
    state_.baudRate = baudIndex >= 0 ? combo2_->itemText(baudIndex).toInt() : 9600;
    deps_.port->setBaudRate(state_.baudRate);
    if (!openPort()) return;
    QString error;
    if (!settings::WriteCommSet(ctx_.settingsDir(), {state_.portNumber, state_.baudRate}, &error)) {
        deps_.messenger->show(modbus::Messenger::Icon::Warning, QStringLiteral("System Prompted"),
                              QStringLiteral("串口已按新设置打开，但无法保存到 comm.set。"), error);
        return;
    }
    updateFilesTip();  // the per-user comm.set is the one in use from now on
    deps_.messenger->show(modbus::Messenger::Icon::Information, QStringLiteral("System Prompted"),
                          QStringLiteral("Save successfully"));
}

void frmMain::closeEvent(QCloseEvent* e) {
    link_.shutdown();
    QMainWindow::closeEvent(e);
}

}  // namespace app
