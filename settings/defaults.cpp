/*
 * Builds the settings frame and carries its save button through to the files, the profile and the
 * link. A click travels from the button to the frame's saveClicked, and from there to the
 * controller, which saves the defaults first and the link settings second. Both steps read the
 * boxes, write their file, and only then change the shared state, so a refused or failed save
 * leaves the running settings as they were. The save does not set the divisors itself:
 * ApplyPointTypes takes them from the profile, so it has to run after the profile has changed.
 */
#include "defaults.h"

#include "defaultsinput.h"
#include "pointtypes.h"
#include "settingsfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <tuple>

namespace settings {
namespace {

const QColor kDarkBlue(0, 0, 128);

// Label and box are created without a parent; the grid hands them to the widget it is installed
// on, which then owns them. The caption also becomes the accessible name, and labelOut is for a
// caller that must reach the label later, as the hidden row does.
QLineEdit* AddBox(QGridLayout* g, int row, const QString& caption, const QString& name, const QString& text,
                  QLabel** labelOut = nullptr) {
    auto* label = new QLabel(caption);
    auto* box = new QLineEdit(text);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    label->setBuddy(box);
    g->addWidget(label, row, 0);
    g->addWidget(box, row, 1);
    if (labelOut) *labelOut = label;
    return box;
}

// The divisor of one real-time row.
void ApplyChannel(const Context& ctx, double code, int row) {
    // A code the table does not know leaves the row's divisor at its earlier value rather than
    // resetting it.
    const auto t = pointtypes::LookupCode(code);
    if (!t) return;
    // The index is not range-checked: row must be 0 to 2, the size of valueDivisor.
    if (ctx.state) ctx.state->valueDivisor[size_t(row)] = int16_t(t->divisor);
}

}  // namespace

DefaultsFrame::DefaultsFrame(QWidget* parent) : QGroupBox(QStringLiteral("软件设置"), parent) {
    setObjectName(QStringLiteral("FrameDefaults"));
    // Passing the frame installs the grid on it, so everything added below becomes its child.
    auto* g = new QGridLayout(this);
    txtDoADDress_ = AddBox(g, 0, QStringLiteral("默认操作设备地址"), QStringLiteral("txtDoADDress"), QStringLiteral("1"));
    txtSensor1type_ = AddBox(g, 1, QStringLiteral("通道1类型"), QStringLiteral("txtSensor1type"), QStringLiteral("3"));
    QLabel* label2 = nullptr;
    // The second channel is not fitted on this recorder; its type is kept
    // in ModSet.set all the same.
    txtSensor2type_ = AddBox(g, 2, QStringLiteral("通道2类型"), QStringLiteral("txtSensor2type"), QStringLiteral("2"), &label2);
    label2->hide();
    // Hidden, but still read by every save: text in this box that is not a usable number refuses
    // the whole save of the defaults, just as in a visible box.
    txtSensor2type_->hide();

    // The recorder the downloads are archived under, in the hidden row's place.
    auto* recorderLabel = new QLabel(QStringLiteral("记录仪"));
    cmbRecorder_ = new QComboBox;
    cmbRecorder_->setObjectName(QStringLiteral("cmbRecorder"));
    cmbRecorder_->setEditable(true);
    cmbRecorder_->setInsertPolicy(QComboBox::InsertAtBottom);
    cmbRecorder_->setDuplicatesEnabled(false);
    cmbRecorder_->setAccessibleName(QStringLiteral("记录仪"));
    cmbRecorder_->setToolTip(QStringLiteral("下载的记录归档在这个名称下；输入新名称即可添加。不填时按串口和站号命名，如 COM4-1"));
    cmbRecorder_->lineEdit()->setPlaceholderText(QStringLiteral("串口-站号"));
    cmbRecorder_->lineEdit()->setAccessibleName(QStringLiteral("记录仪"));
    // The width follows the minimum length of 8 characters, not the longest entry, so a long
    // recorder name cannot widen the frame.
    cmbRecorder_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbRecorder_->setMinimumContentsLength(8);
    recorderLabel->setBuddy(cmbRecorder_);
    cmdRenameRecorder_ = new QPushButton(QStringLiteral("改名…"));
    cmdRenameRecorder_->setObjectName(QStringLiteral("cmdRenameRecorder"));
    auto* recorderRow = new QHBoxLayout;
    recorderRow->addWidget(cmbRecorder_, 1);
    recorderRow->addWidget(cmdRenameRecorder_);
    g->addWidget(recorderLabel, 2, 0);
    g->addLayout(recorderRow, 2, 1);

    auto* list = new QLabel(QStringLiteral(
        "测点类型： 0-土壤温度 1-环境温度 2-环境湿度 3-土壤水分 4-光照度 5-二氧化碳 6-电压 7-电流 8-酸碱度 9-氨气 10-硫化氢 "
        "11-氧气 12-pm2.5 13-土壤温度PT100"));
    list->setObjectName(QStringLiteral("Label10"));
    list->setWordWrap(true);
    QPalette p = list->palette();
    p.setColor(QPalette::WindowText, kDarkBlue);
    list->setPalette(p);
    g->addWidget(list, 0, 2, 3, 1);

    // How the program talks to the recorder; kept in a file of its own.
    auto* link = new QHBoxLayout;
    chkFastLink_ = new QCheckBox(QStringLiteral("快速通讯"));
    chkFastLink_->setObjectName(QStringLiteral("chkFastLink"));
    chkFastLink_->setToolTip(QStringLiteral("每次应答都校验，收到完整应答即继续，出错时重发；不勾选时按固定等待时间通讯"));
    link->addWidget(chkFastLink_);
    // A default-constructed LinkSettings supplies the starting texts, so the boxes hold numbers
    // even before ApplyLinkSettings has run.
    const LinkSettings defaults;
    // The last element of each tuple is the address of a member pointer: the loop stores the new
    // box through it, which is how txtLinkTimeout_ and txtLinkRetries_ get their values.
    for (const auto& [caption, name, value, edit] :
         {std::tuple{QStringLiteral("应答超时(ms)"), QStringLiteral("txtLinkTimeout"), defaults.timeoutMs, &txtLinkTimeout_},
          std::tuple{QStringLiteral("重试次数"), QStringLiteral("txtLinkRetries"), defaults.retries, &txtLinkRetries_}}) {
        auto* label = new QLabel(caption);
        *edit = new QLineEdit(QString::number(value));
        (*edit)->setObjectName(name);
        (*edit)->setAccessibleName(caption);
        (*edit)->setMaximumWidth(70);
        label->setBuddy(*edit);
        link->addWidget(label);
        link->addWidget(*edit);
    }
    chkArchive_ = new QCheckBox(QStringLiteral("归档下载的记录"));
    chkArchive_->setObjectName(QStringLiteral("chkArchive"));
    chkArchive_->setChecked(true);
    chkArchive_->setToolTip(QStringLiteral("每次下载结束后，把读到的记录存入数据文件夹中的档案 archive.sqlite，重复的不再存"));
    link->addWidget(chkArchive_);
    link->addStretch(1);
    g->addLayout(link, 3, 0, 1, 3);

    auto* save = new QPushButton(QStringLiteral("保存设置"));
    save->setObjectName(QStringLiteral("cmdSaveSet"));
    // Signal to signal: the frame only passes the click on and saves nothing itself.
    connect(save, &QPushButton::clicked, this, &DefaultsFrame::saveClicked);
    g->addWidget(save, 0, 3, 3, 1);
    // The recorders of fleet.set, read in one run.
    auto* fleet = new QPushButton(QStringLiteral("设备列表"));
    fleet->setObjectName(QStringLiteral("cmdFleet"));
    fleet->setToolTip(QStringLiteral("fleet.set 中的各台记录仪：上次读取，一次读取所选的或全部"));
    connect(fleet, &QPushButton::clicked, this, &DefaultsFrame::fleetClicked);
    g->addWidget(fleet, 3, 3);
    g->setColumnStretch(2, 1);
}

// Sets the first two of the three divisors; the entry at index 2 is left alone.
void ApplyPointTypes(const Context& ctx) {
    if (!ctx.state) return;
    ApplyChannel(ctx, ctx.state->profile.pointType(0), 0);
    ApplyChannel(ctx, ctx.state->profile.pointType(1), 1);
}

// Brings profile, boxes and link to the same values in one call. State and link may each be null
// and are then skipped, but the frame is required. The boxes are rewritten from the numbers, so
// what was typed is replaced by the values in use.
void ApplyLinkSettings(const Context& ctx, DefaultsFrame& frame, const LinkSettings& s) {
    if (ctx.state) ctx.state->profile.link = s;
    frame.fastLinkBox()->setChecked(s.fast);
    frame.linkTimeoutBox()->setText(QString::number(s.timeoutMs));
    frame.linkRetriesBox()->setText(QString::number(s.retries));
    if (ctx.link) ctx.link->setFastMode({s.fast, std::chrono::milliseconds(s.timeoutMs), s.retries});
}

// The context is copied, so fields changed later in the caller's own are not seen here, while the
// window state behind its pointer stays shared. The frame is held by reference and must live as
// long as clicks can arrive.
DefaultsController::DefaultsController(const Context& ctx, DefaultsFrame& frame, QObject* parent)
    : QObject(parent), ctx_(ctx), frame_(frame) {
    connect(&frame_, &DefaultsFrame::saveClicked, this, &DefaultsController::onCmdSaveSet);
}

void DefaultsController::onCmdSaveSet() {
    // An early return in there leaves only that function: after a refused address the link
    // settings are still read and saved.
    saveDefaults();
    // 快速通讯 is a step of its own, after the defaults and their message:
    // its boxes are checked and link.set written whether it is on or off,
    // and what goes wrong is said on the outcome line.
    saveLinkSettings();
}

// Refusal, warnings, file, profile, signal and success message come in that order. Fractions are
// dropped after the range test: type 11.5 is above 11 and warns, yet is stored as 11, while 3.9 is
// stored as 3 without a warning.
void DefaultsController::saveDefaults() {
    const DefaultsInput in = ReadDefaultsInput(frame_.sensor1TypeBox()->text(), frame_.sensor2TypeBox()->text(),
                                               frame_.stationBox()->text());
    if (!in.refusal.isEmpty()) {
        ctx_.message(in.refusal, WindowTitle(), modbus::Messenger::Icon::Warning);
        return;
    }
    // Range warnings only: the values are stored and applied anyway.
    for (const QString& w : in.warnings) ctx_.message(w, WindowTitle(), modbus::Messenger::Icon::Warning);

    QString error;
    // The file is written before the profile is touched, so after a failed write the program still
    // works by the old values.
    if (!WriteModSet(ctx_.settingsDir(), in.sensor1Type, in.sensor2Type, in.address, &error)) {
        ctx_.message(QStringLiteral("无法保存设备初始设置到 ModSet.set：%1").arg(error), WindowTitle(),
                     modbus::Messenger::Icon::Warning);
        return;
    }
    // The state must not be null here, unlike in ApplyPointTypes, which returns without one.
    ctx_.state->profile.setPointTypes(in.sensor1Type, in.sensor2Type);
    ctx_.state->profile.station = in.address;
    // Emitted once the profile is complete, so a directly connected slot that reads it finds the
    // new types and station.
    emit defaultsSaved(in.address);
    ctx_.message(QStringLiteral("设备初始设置保存成功"), QStringLiteral("系统提示"));
}

// Failures here go through the link's outcome report, not a message box, and without a link
// nothing is reported.
void DefaultsController::saveLinkSettings() {
    const auto link = ReadLinkInput(frame_.fastLinkBox()->isChecked(), frame_.linkTimeoutBox()->text(),
                                    frame_.linkRetriesBox()->text());
    auto fail = [this](const QString& why) {
        if (ctx_.link) ctx_.link->reportOutcome(QStringLiteral("保存设置"), QStringLiteral("快速通讯设置未保存：%1").arg(why), false);
    };
    if (const auto* refusal = std::get_if<QString>(&link)) {
        fail(*refusal);  // the link keeps working as before
        return;
    }
    // The text alternative has returned above, so this get cannot throw; the reference points into
    // `link`, which lives to the end of the function.
    const LinkSettings& chosen = std::get<LinkSettings>(link);
    QString error;
    if (!WriteLinkSet(ctx_.settingsDir(), chosen, &error)) {
        fail(QStringLiteral("无法写入 %1：%2").arg(LinkFileName(), error));
        return;
    }
    // Reached only when link.set was written, so the link never runs on values the file failed to
    // take. On the failing paths the boxes keep what was typed.
    ApplyLinkSettings(ctx_, frame_, chosen);
}

}  // namespace settings
