// The buttons of the frames "记录时间间隔", "设备时钟" and "温度校准".
//
// Every handler holds one Operation of the link for its whole run, checks
// every typed value before anything is sent (a message naming the box, and
// nothing sent or changed when one is wrong), and takes reply values only
// from bytes that arrived.
#include "clock.h"
#include "clockcodec.h"
#include "clockdrift.h"
#include "deviceframes.h"
#include "hextext.h"
#include "interval.h"
#include "operatorinput.h"
#include "outcome.h"
#include "paramcodec.h"
#include "parameters.h"
#include "replycheck.h"
#include "settingspage.h"
#include "voltagecalibration.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace device {
namespace {

using modbus::Messenger;


// The parameter block by register offset.
enum ParamIndex { kCoefficient, kOffset, kVoltageMin, kVoltageMax, kDisplayLow, kDisplayHigh, kPointType };

// The clock boxes in the order they are checked: as they stand, left to
// right, then the hidden weekday.
constexpr int kClockCheckOrder[kClockBoxes] = {6, 5, 4, 2, 1, 0, 3};
const char* const kClockNames[kClockBoxes] = {"秒", "分", "时", "星期", "日", "月", "年"};

// What each step of a clock write sets, for the outcome line.
const char16_t* const kClockStepNames[4] = {u"年", u"星期、月", u"日、时", u"分、秒"};
const QString kClockCoilStep = QStringLiteral("设置时钟（线圈 8）");


const QString kOpTimeRead = QStringLiteral("读时钟");
const QString kOpTimeWrite = QStringLiteral("写时钟");
const QString kOpTimeSync = QStringLiteral("同步时钟");
const QString kOpIntervalRead = QStringLiteral("读时间间隔");
const QString kOpIntervalWrite = QStringLiteral("写时间间隔");
const QString kOpParamsRead = QStringLiteral("读参数");
const QString kOpParamsWrite = QStringLiteral("写参数");

}  // namespace

DeviceController::DeviceController(const settings::Context& ctx, SettingsPage& page, QObject* parent)
    : QObject(parent), ctx_(ctx), page_(page) {
    connect(&page_, &SettingsPage::readIntervalClicked, this, &DeviceController::onReadInterval);
    connect(&page_, &SettingsPage::writeIntervalClicked, this, &DeviceController::onSetInterval);
    connect(&page_, &SettingsPage::readClockClicked, this, &DeviceController::onTimeRead);
    connect(&page_, &SettingsPage::currentTimeClicked, this, &DeviceController::onCurrent);
    connect(&page_, &SettingsPage::writeClockClicked, this, &DeviceController::onTimeWrite);
    connect(&page_, &SettingsPage::syncClockClicked, this, &DeviceController::onTimeSync);
    connect(&page_, &SettingsPage::readParamsClicked, this, &DeviceController::onReadParams);
    connect(&page_, &SettingsPage::writeParamsClicked, this, &DeviceController::onWriteParams);
    connect(&page_, &SettingsPage::readVoltageMinClicked, this, [this](int n) { onReadVoltage(n, kVoltageMin); });
    connect(&page_, &SettingsPage::readVoltageMaxClicked, this, [this](int n) { onReadVoltage(n, kVoltageMax); });
    connect(&page_, &SettingsPage::calculateClicked, this, &DeviceController::onCalculate);
    connect(&page_, &SettingsPage::resetParamsClicked, this, &DeviceController::onReset);
}

void DeviceController::refuse(const QString& text) const { ctx_.message(text, settings::WindowTitle(), Messenger::Icon::Warning); }

QLineEdit* DeviceController::paramBox(int k, int n) const { return page_.paramBox(k, n); }

QString DeviceController::paramTitle(int k) const { return page_.paramTitle(k)->text(); }

std::optional<double> DeviceController::numberIn(QLineEdit* box, const QString& title) const {
    if (const auto v = modbus::ParseNumber(box->text())) return v;
    refuse(QStringLiteral("“%1”必须填一个数字，才能计算参数").arg(title));
    return std::nullopt;
}

std::optional<uint8_t> DeviceController::stationToRead(const QString& operation) {
    // As the first step of the exchange: the boxes are emptied, and a closed
    // port ends the operation here without a word, whatever the station box holds.
    ctx_.link->clearDisplays();
    if (!ctx_.link->isOpen()) {
        ctx_.link->reportPortClosed(operation);
        return std::nullopt;
    }
    return ctx_.station();
}

ops::ExchangeOptions DeviceController::windowExchange() const { return ops::WindowOptions(ctx_.link->fastMode()); }

ops::ClockOptions DeviceController::windowClock() const {
    ops::ClockOptions o;
    o.exchange = windowExchange();
    return o;
}

bool DeviceController::readDone(const QString& operation, const ops::Exchange& e) {
    if (!e.sent) {
        ctx_.link->reportPortClosed(operation);
        return false;
    }
    // Only a reply that answers this request is used: from the station asked,
    // with its function and byte count and a right CRC; an echo or noise in
    // front of it is passed over. Anything else leaves the boxes as they were.
    lastReply_ = e.reply;
    if (!e.ok()) {
        ctx_.link->reportOutcome(operation, e.judged());
        return false;
    }
    return true;
}

void DeviceController::reportWrites(const QString& operation, const QList<modbus::Step>& steps) {
    bool sent = false;
    for (const auto& s : steps) sent = sent || s.verdict.has_value();
    if (!sent && !ctx_.link->isOpen()) {
        ctx_.link->reportPortClosed(operation);
        return;
    }
    ctx_.link->reportOutcome(operation, modbus::WritesSummary(steps), modbus::AllAnswered(steps));
}

// --- recording interval -----------------------------------------------------

void DeviceController::onReadInterval() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = stationToRead(kOpIntervalRead);
    if (!st) return;
    const ops::IntervalReading r = ops::Interval(*ctx_.link, windowExchange()).read(*st);
    const bool ok = readDone(kOpIntervalRead, r.exchange);
    if (lastReply_) ctx_.link->showReply(*std::exchange(lastReply_, std::nullopt));
    if (!ok) return;
    if (!r.seconds) {
        ctx_.link->reportOutcome(kOpIntervalRead, QStringLiteral("设备返回的间隔 %1 超出可显示的范围（0 到 32767）").arg(*r.raw),
                                 false);
        return;
    }
    page_.intervalBox()->setText(QString::number(*r.seconds));
    ctx_.link->reportOutcome(kOpIntervalRead, QStringLiteral("成功"), true);
}

void DeviceController::onSetInterval() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto n = modbus::ParseRoundedInRange(page_.intervalBox()->text(), 0, 0xFFFF);
    if (!n) {
        refuse(QStringLiteral("“时间间隔”必须是 0 到 65535 之间的秒数（建议 1 到 9999）"));
        return;
    }
    // A closed port sends nothing and says nothing of the station box.
    ctx_.link->clearDisplays();
    std::optional<modbus::ReplyVerdict> verdict;
    if (ctx_.link->isOpen()) {
        const auto st = ctx_.station();
        if (!st) return;  // the message said it
        const ops::Exchange e = ops::Interval(*ctx_.link, windowExchange()).write(*st, uint16_t(*n));
        if (e.sent) ctx_.link->showReply(e.reply);
        verdict = e.verdict;
    }
    if (ctx_.link->isOpen() && !verdict) return;  // the window is closing
    reportWrites(kOpIntervalWrite, {{QStringLiteral("时间间隔"), verdict}});
}

// --- clock ------------------------------------------------------------------

void DeviceController::onTimeRead() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = stationToRead(kOpTimeRead);
    if (!st) return;
    const ops::ClockReading c = ops::Clock(*ctx_.link, windowClock()).read(*st, ctx_.now);
    if (const auto text = showClock(kOpTimeRead, c)) ctx_.link->reportOutcome(kOpTimeRead, text->first, text->second);
}

std::optional<std::pair<QString, bool>> DeviceController::showClock(const QString& operation, const ops::ClockReading& c) {
    const bool ok = readDone(operation, c.exchange);
    if (ok)
        for (int i = 0; i < kClockBoxes; ++i) page_.clockBox(i)->setText(c.boxes[size_t(i)]);
    if (lastReply_) ctx_.link->showReply(*std::exchange(lastReply_, std::nullopt));
    if (!ok) return std::nullopt;
    if (!c.drift) return std::pair{QStringLiteral("成功，但设备时钟不是有效的日期和时间"), false};
    lastDrift_ = c.drift;
    return std::pair{QStringLiteral("成功，%1").arg(DriftWords(*c.drift)), true};
}

void DeviceController::onCurrent() {
    const auto texts = ClockTextsFrom(ctx_.now());
    for (int i = 0; i < kClockBoxes; ++i) page_.clockBox(i)->setText(texts[size_t(i)]);
}

void DeviceController::onTimeWrite() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto bytes = clockBoxBytes();
    if (!bytes) return;
    // With the port closed nothing is sent but the pauses still run (and
    // nothing is said of the station box).
    std::optional<uint8_t> st;
    if (ctx_.link->isOpen() && !(st = ctx_.station())) return;
    ops::Clock clock(*ctx_.link, windowClock());
    // Four register writes and coil 8.
    showWrites(clock, kOpTimeWrite, 5);
    const ops::ClockWrite w = clock.write(st, *bytes);
    // A closing window or a lost port ended the sequence.
    if (!w.finished) return;
    reportWrites(kOpTimeWrite, clockSteps(w));
}

std::optional<std::array<uint8_t, kClockBoxes>> DeviceController::clockBoxBytes() const {
    std::array<uint8_t, kClockBoxes> bytes{};
    for (int i : kClockCheckOrder) {
        const auto b = modbus::ParseHexByte(page_.clockBox(i)->text());
        if (!b) {
            const QString name = QString::fromUtf8(kClockNames[i]);
            refuse(i == 3 ? QStringLiteral("“星期”（不显示的框）必须是一到两位数字（周日为 1，周六为 7）。"
                                           "请先按“读时钟”或“当前时间”填好时钟，再写时钟。")
                          : QStringLiteral("“%1”必须填一到两位数字，例如 09（按 BCD 码写入；十六进制的 00 到 FF 也接受）。").arg(name));
            return std::nullopt;
        }
        bytes[size_t(i)] = *b;
    }
    return bytes;
}

void DeviceController::showWrites(ops::Clock& clock, const QString& operation, int steps) {
    // Each write empties the boxes as it begins, and shows what came back;
    // the outcome line names the step under way, while the port is open.
    connect(&clock, &ops::Clock::writing, this, [this, operation, steps](int index) {
        ctx_.link->clearDisplays();
        if (ctx_.link->isOpen()) ctx_.link->reportStep(operation, index + 1, steps);
    });
    connect(&clock, &ops::Clock::written, this, [this](int, const ops::Exchange& e) {
        if (e.sent) ctx_.link->showReply(e.reply);
    });
}

QList<modbus::Step> DeviceController::clockSteps(const ops::ClockWrite& w) {
    QList<modbus::Step> steps;
    for (qsizetype k = 0; k < w.registers.size(); ++k)
        steps << modbus::Step{QString::fromUtf16(kClockStepNames[k]), w.registers[k].verdict};
    if (w.coil) steps << modbus::Step{kClockCoilStep, w.coil->verdict};
    return steps;
}

void DeviceController::onTimeSync() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = stationToRead(kOpTimeSync);
    if (!st) return;
    ops::Clock clock(*ctx_.link, windowClock());
    // Four register writes, coil 8 and the read back.
    showWrites(clock, kOpTimeSync, 6);
    // The boxes show the second written before the first write; the read
    // back starts from empty boxes.
    connect(&clock, &ops::Clock::syncPlanned, this, [this](const QDateTime& second) {
        const auto texts = ClockTextsFrom(second);
        for (int i = 0; i < kClockBoxes; ++i) page_.clockBox(i)->setText(texts[size_t(i)]);
    });
    connect(&clock, &ops::Clock::readingBack, this, [this] {
        ctx_.link->clearDisplays();
        lastDrift_.reset();
        ctx_.link->reportStep(kOpTimeSync, 6, 6);
    });
    const ops::SyncResult r = clock.sync(*st, ctx_.now);
    if (!r.bytes) {
        clockBoxBytes();  // the message naming the box that cannot be written
        return;
    }
    if (!r.write.finished) return;
    const QList<modbus::Step> steps = clockSteps(r.write);
    if (!modbus::AllAnswered(steps) || !r.readBack) {
        reportWrites(kOpTimeSync, steps);
        return;
    }
    // Read back, as "读时钟" does, and say what difference is left.
    const auto read = showClock(kOpTimeSync, *r.readBack);
    if (!read) {
        const auto& v = r.readBack->exchange.verdict;
        ctx_.link->reportOutcome(kOpTimeSync,
                                 QStringLiteral("已写入，但读回时钟失败：%1").arg(v ? modbus::DescribeVerdict(*v) : QStringLiteral("未发送")),
                                 false);
        return;
    }
    if (!lastDrift_) {
        ctx_.link->reportOutcome(kOpTimeSync, QStringLiteral("已写入，但读回的设备时钟不是有效的日期和时间"), false);
        return;
    }
    const qint64 d = *lastDrift_;
    const bool within = d >= -1 && d <= 1;
    ctx_.link->reportOutcome(kOpTimeSync,
                             within ? QStringLiteral("已同步，剩余误差 %1 秒（%2）").arg(d < 0 ? -d : d).arg(DriftWords(d))
                                    : QStringLiteral("已写入，但剩余误差 %1 秒，超过 1 秒（%2）").arg(d < 0 ? -d : d).arg(DriftWords(d)),
                             within);
}

// --- channel parameters -----------------------------------------------------

void DeviceController::onReadParams(int n) {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = stationToRead(kOpParamsRead);
    if (!st) return;
    const ops::ParameterBlock b = ops::Parameters(*ctx_.link, windowExchange()).read(*st, n);
    if (readDone(kOpParamsRead, b.exchange)) {
        for (int k = 0; k < kParamCount; ++k) paramBox(k, n)->setText(QString::number(b.values[size_t(k)]));
        ctx_.link->reportOutcome(kOpParamsRead, QStringLiteral("成功"), true);
    }
    if (lastReply_) ctx_.link->showReply(*std::exchange(lastReply_, std::nullopt));
}

void DeviceController::onWriteParams(int n) {
    auto op = ctx_.link->begin();
    if (!op) return;
    std::array<double, kParamCount> values{};
    ops::ParameterRaw raw{};
    for (int k = 0; k < kParamCount; ++k) {
        const auto v = modbus::ParseNumber(paramBox(k, n)->text());
        const auto coded = v ? EncodeParam(*v) : std::nullopt;
        if (!coded) {
            refuse(QStringLiteral("“%1”必须是 -65535 到 65535 之间的数字").arg(paramTitle(k)));
            return;
        }
        values[size_t(k)] = *v;
        raw[size_t(k)] = *coded;
    }
    // The range warnings come first, then the write checks the port and the station.
    for (const QString& warning : ParamWarnings(values)) ctx_.message(warning, settings::WindowTitle(), Messenger::Icon::None);
    ctx_.link->clearDisplays();
    std::optional<modbus::ReplyVerdict> verdict;
    QString replyText;
    if (ctx_.link->isOpen()) {
        if (const auto st = ctx_.station()) {  // a bad station: the message says it
            const ops::Exchange e = ops::Parameters(*ctx_.link, windowExchange()).write(*st, n, raw);
            if (e.sent) replyText = modbus::ShowHex(e.reply);
            verdict = e.verdict;
        }
    }
    ctx_.link->setStateText(replyText);
    if (ctx_.link->isOpen() && !verdict) return;
    reportWrites(kOpParamsWrite, {{QStringLiteral("参数"), verdict}});
}

// --- calibration --------------------------------------------------------------

void DeviceController::onReadVoltage(int n, int k) {
    auto op = ctx_.link->begin();
    if (!op) return;
    // "读电压最小值" / "读电压最大值", by the column's title.
    const QString operation = QStringLiteral("读") + paramTitle(k);
    const auto st = stationToRead(operation);
    if (!st) return;
    // An exception reply or an echo must not put its bytes into the box (a
    // later "写参数" would store them in the recorder).
    const ops::VoltageReading r = ops::Calibration(*ctx_.link, windowExchange()).readVoltage(*st, n);
    const bool ok = readDone(operation, r.exchange);
    if (lastReply_) ctx_.link->showReply(*std::exchange(lastReply_, std::nullopt));
    if (!ok) return;
    paramBox(k, n)->setText(QString::number(*r.value));
    ctx_.link->reportOutcome(operation, QStringLiteral("成功"), true);
}

void DeviceController::onCalculate() {
    // Checked in the order the columns stand.
    std::array<double, kParamCount> v{};
    for (int k : {kVoltageMin, kVoltageMax, kDisplayLow, kDisplayHigh}) {
        const auto x = numberIn(paramBox(k, 0), paramTitle(k));
        if (!x) return;
        v[size_t(k)] = *x;
    }
    const auto result = ops::Calibration::compute({v[kDisplayLow], v[kDisplayHigh], v[kVoltageMin], v[kVoltageMax]});
    if (!result) {
        ctx_.message(DivisorMessage(), settings::WindowTitle(), Messenger::Icon::None);
        return;
    }
    paramBox(kCoefficient, 0)->setText(QString::number(result->coefficient, 'f', 0));
    paramBox(kOffset, 0)->setText(QString::number(result->offset, 'f', 0));
}

void DeviceController::onReset(int n) {
    for (int k = 0; k < kParamCount; ++k) paramBox(k, n)->setText(QString::number(kResetValues[size_t(k)]));
}

}  // namespace device
