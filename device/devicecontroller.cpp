// The buttons of the frames "记录时间间隔", "设备时钟" and "温度校准".
//
// Every handler holds one Operation of the link for its whole run, checks
// every typed value before anything is sent (a message naming the box, and
// nothing sent or changed when one is wrong), and takes reply values only
// from bytes that arrived.
#include "calibration.h"
#include "clockcodec.h"
#include "clockdrift.h"
#include "deviceframes.h"
#include "frames.h"
#include "operatorinput.h"
#include "outcome.h"
#include "paramcodec.h"
#include "registermap.h"
#include "replycheck.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace device {
namespace {

using modbus::Messenger;
namespace reg = modbus::reg;

constexpr uint8_t kFunctionRead = reg::kReadRegisters;

// Boxes of the parameter block, by register offset.
const char* const kParamBoxes[kParamCount] = {"txtVoltageA", "txtVoltageB", "txtVoltageH", "txtVoltageL",
                                              "txtDisplayH", "txtDisplayL", "txtUnit"};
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

DeviceController::DeviceController(const settings::Context& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {
    const auto on = [this](const QString& button, auto handler) {
        connect(ctx_.ctl<QPushButton>(button), &QPushButton::clicked, this, handler);
    };
    on(QStringLiteral("cmdReadInterv"), [this] { onReadInterval(); });
    on(QStringLiteral("cmdSetRecInt"), [this] { onSetInterval(); });
    on(QStringLiteral("cmdTimeRead"), [this] { onTimeRead(); });
    on(QStringLiteral("cmdCurrent"), [this] { onCurrent(); });
    on(QStringLiteral("cmdTimeWrite"), [this] { onTimeWrite(); });
    on(QStringLiteral("cmdTimeSync"), [this] { onTimeSync(); });
    on(QStringLiteral("cmdRead(0)"), [this] { onReadParams(0); });
    on(QStringLiteral("CmdWrite(0)"), [this] { onWriteParams(0); });
    on(QStringLiteral("cmdReadV(0)"), [this] { onReadVoltage(0, QStringLiteral("txtVoltageH")); });
    on(QStringLiteral("cmdReadV2(0)"), [this] { onReadVoltage(0, QStringLiteral("txtVoltageL")); });
    on(QStringLiteral("cmdCatalute"), [this] { onCalculate(); });
    on(QStringLiteral("cmdReset(0)"), [this] { onReset(0); });
}

void DeviceController::refuse(const QString& text) const { ctx_.message(text, settings::WindowTitle(), Messenger::Icon::Warning); }

QLineEdit* DeviceController::paramBox(int k, int n) const {
    return ctx_.ctl<QLineEdit>(QString::fromLatin1(kParamBoxes[k]), n);
}

QString DeviceController::paramTitle(int k) const { return ctx_.ctl<QLabel>(QStringLiteral("lblTitle"), k)->text(); }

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
    return ctx_.link->station();
}

std::optional<QByteArray> DeviceController::readFrame(const QString& operation, const QByteArray& request) {
    const auto reply = ctx_.link->ModbusExchange(request, modbus::wait::kRead, modbus::ExpectedReplyLength(request));
    if (!reply) {
        ctx_.link->reportPortClosed(operation);
        return std::nullopt;
    }
    // Only a reply that answers this request is used: from the station asked,
    // with its function and byte count and a right CRC; an echo or noise in
    // front of it is passed over. Anything else leaves the boxes as they were.
    const modbus::ReplyVerdict v = ctx_.link->judge(request, *reply);
    lastReply_ = *reply;
    if (!v.ok()) {
        ctx_.link->reportOutcome(operation, v);
        return std::nullopt;
    }
    return v.frame(*reply);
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
    const QByteArray req = modbus::BuildReadRequest(*st, kFunctionRead, reg::kRecordInterval, 1);
    const auto frame = readFrame(kOpIntervalRead, req);
    if (lastReply_) ctx_.link->showReply(*std::exchange(lastReply_, std::nullopt));
    if (!frame) return;
    const auto seconds = DecodeInterval(*modbus::ReplyRegister(*frame, 0));
    if (!seconds) {
        ctx_.link->reportOutcome(kOpIntervalRead, QStringLiteral("设备返回的间隔 %1 超出可显示的范围（0 到 32767）")
                                                      .arg(*modbus::ReplyRegister(*frame, 0)),
                                 false);
        return;
    }
    ctx_.ctl<QLineEdit>(QStringLiteral("txtRecInt"))->setText(QString::number(*seconds));
    ctx_.link->reportOutcome(kOpIntervalRead, QStringLiteral("成功"), true);
}

void DeviceController::onSetInterval() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto n = modbus::ParseRoundedInRange(ctx_.ctl<QLineEdit>(QStringLiteral("txtRecInt"))->text(), 0, 0xFFFF);
    if (!n) {
        refuse(QStringLiteral("“时间间隔”必须是 0 到 65535 之间的秒数（建议 1 到 9999）"));
        return;
    }
    ctx_.link->ModbusSetReg(reg::kRecordInterval >> 8, reg::kRecordInterval & 0xFF, *n >> 8, *n & 0xFF);
    if (ctx_.link->isOpen() && !ctx_.link->lastVerdict()) return;  // a bad station: the message said it
    reportWrites(kOpIntervalWrite, {{QStringLiteral("时间间隔"), ctx_.link->lastVerdict()}});
}

// --- clock ------------------------------------------------------------------

void DeviceController::onTimeRead() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = stationToRead(kOpTimeRead);
    if (!st) return;
    if (const auto text = ReadClock(*st, kOpTimeRead)) ctx_.link->reportOutcome(kOpTimeRead, text->first, text->second);
}

std::optional<std::pair<QString, bool>> DeviceController::ReadClock(uint8_t station, const QString& operation) {
    const QByteArray req = modbus::BuildReadRequest(station, kFunctionRead, reg::kClockRead, reg::kClockReadCount);
    // The recorder reads its clock as the request lands.
    const QDateTime pcAtRead = ClockReadMoment(WallTime(ctx_.now()), ctx_.link->port().baudRate());
    const auto frame = readFrame(operation, req);
    if (frame)
        for (int i = 0; i < kClockBoxes; ++i) ctx_.ctl<QLineEdit>(QStringLiteral("txtTime"), i)->setText(*ClockBoxFromReply(*frame, i));
    if (lastReply_) ctx_.link->showReply(*std::exchange(lastReply_, std::nullopt));
    if (!frame) return std::nullopt;
    const auto recorder = RecorderClock(*frame);
    if (!recorder) return std::pair{QStringLiteral("成功，但设备时钟不是有效的日期和时间"), false};
    lastDrift_ = DriftSeconds(*recorder, pcAtRead);
    return std::pair{QStringLiteral("成功，%1").arg(DriftWords(*lastDrift_)), true};
}

void DeviceController::onCurrent() {
    const auto texts = ClockTextsFrom(ctx_.now());
    for (int i = 0; i < kClockBoxes; ++i) ctx_.ctl<QLineEdit>(QStringLiteral("txtTime"), i)->setText(texts[size_t(i)]);
}

void DeviceController::onTimeWrite() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto bytes = clockBoxBytes();
    if (!bytes) return;
    QList<modbus::Step> steps;
    if (!WriteClock(*bytes, &steps, {})) return;
    reportWrites(kOpTimeWrite, steps);
}

std::optional<std::array<uint8_t, kClockBoxes>> DeviceController::clockBoxBytes() const {
    std::array<uint8_t, kClockBoxes> bytes{};
    for (int i : kClockCheckOrder) {
        const auto b = modbus::ParseHexByte(ctx_.ctl<QLineEdit>(QStringLiteral("txtTime"), i)->text());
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

bool DeviceController::WriteClock(const std::array<uint8_t, kClockBoxes>& bytes, QList<modbus::Step>* steps,
                                  const std::function<bool()>& beforeCoil) {
    // Year register first, minute/second register last, each followed by a
    // pause; coil 8 then makes the recorder take the new clock. With the
    // port closed nothing is sent but the pauses still run (and nothing is
    // said of the station box); a closing window or a lost port ends the
    // sequence.
    int k = 0;
    for (const RegisterWrite& w : ClockWriteOrder(bytes)) {
        if (ctx_.link->isOpen() && !ctx_.link->station()) return false;
        ctx_.link->ModbusSetReg(w.address >> 8, w.address & 0xFF, w.high, w.low);
        *steps << modbus::Step{QString::fromUtf16(kClockStepNames[k++]), ctx_.link->lastVerdict()};
        if (!ctx_.link->WaitMs(modbus::wait::kClockStep)) return false;
    }
    if (beforeCoil && !beforeCoil()) return false;
    if (ctx_.link->isOpen() && !ctx_.link->station()) return false;
    // Coil 8 copies registers 34..37 into the clock each time it is switched
    // on: a repeat after a lost reply would set it again, a second or more
    // late, so even in fast mode it goes out once.
    ctx_.link->ModbusSetCoil(reg::kCoilSetClock >> 8, reg::kCoilSetClock & 0xFF, 1, /*once=*/true);
    *steps << modbus::Step{kClockCoilStep, ctx_.link->lastVerdict()};
    return !ctx_.link->closing() && !ctx_.link->lostDuringOperation();
}

void DeviceController::onTimeSync() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = stationToRead(kOpTimeSync);
    if (!st) return;
    // The second to write, late enough that the fixed sequence of "写时钟"
    // reaches the coil before it begins; the coil then waits for it.
    QElapsedTimer since;
    since.start();
    const SyncPlan plan = PlanSync(WallTime(ctx_.now()), ctx_.link->port().baudRate());
    const auto texts = ClockTextsFrom(plan.second);
    for (int i = 0; i < kClockBoxes; ++i) ctx_.ctl<QLineEdit>(QStringLiteral("txtTime"), i)->setText(texts[size_t(i)]);
    const auto bytes = clockBoxBytes();
    if (!bytes) return;
    QList<modbus::Step> steps;
    const bool done = WriteClock(*bytes, &steps, [&] {
        const qint64 left = WaitBeforeCoilMs(plan, since.elapsed());
        return left <= 0 || ctx_.link->WaitMs(int(left));
    });
    if (!done) return;
    if (!modbus::AllAnswered(steps)) {
        reportWrites(kOpTimeSync, steps);
        return;
    }
    // Read back, as "读时钟" does, and say what difference is left.
    ctx_.link->clearDisplays();
    lastDrift_.reset();
    const auto read = ReadClock(*st, kOpTimeSync);
    if (!read) {
        const auto v = ctx_.link->lastVerdict();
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
    const QByteArray req = modbus::BuildReadRequest(*st, kFunctionRead, reg::ChannelParams(n), reg::kChannelParamsCount);
    const auto frame = readFrame(kOpParamsRead, req);
    if (frame) {
        for (int k = 0; k < kParamCount; ++k)
            paramBox(k, n)->setText(QString::number(DecodeParam(k, *modbus::ReplyRegister(*frame, k))));
        ctx_.link->reportOutcome(kOpParamsRead, QStringLiteral("成功"), true);
    }
    if (lastReply_) ctx_.link->showReply(*std::exchange(lastReply_, std::nullopt));
}

void DeviceController::onWriteParams(int n) {
    auto op = ctx_.link->begin();
    if (!op) return;
    std::array<double, kParamCount> values{};
    QByteArray data;
    for (int k = 0; k < kParamCount; ++k) {
        const auto v = modbus::ParseNumber(paramBox(k, n)->text());
        const auto raw = v ? EncodeParam(*v) : std::nullopt;
        if (!raw) {
            refuse(QStringLiteral("“%1”必须是 -65535 到 65535 之间的数字").arg(paramTitle(k)));
            return;
        }
        values[size_t(k)] = *v;
        data.append(char(*raw >> 8)).append(char(*raw & 0xFF));
    }
    // The range warnings come first, then the write checks the port and the station.
    for (const QString& warning : ParamWarnings(values)) ctx_.message(warning, settings::WindowTitle(), Messenger::Icon::None);
    const QString replyText = ctx_.link->ModbusSetRegs(reg::ChannelParams(n), reg::kChannelParamsCount, data);
    ctx_.link->setStateText(replyText);
    if (ctx_.link->isOpen() && !ctx_.link->lastVerdict()) return;  // a bad station: the message said it
    reportWrites(kOpParamsWrite, {{QStringLiteral("参数"), ctx_.link->lastVerdict()}});
}

// --- calibration --------------------------------------------------------------

void DeviceController::onReadVoltage(int n, const QString& box) {
    auto op = ctx_.link->begin();
    if (!op) return;
    // "读电压最小值" / "读电压最大值", by the column's title.
    const QString operation = QStringLiteral("读") + paramTitle(box == QLatin1String("txtVoltageH") ? kVoltageMin : kVoltageMax);
    const auto st = stationToRead(operation);
    if (!st) return;
    const QByteArray req = modbus::BuildReadRequest(*st, kFunctionRead, reg::LiveVoltage(n), 1);
    // An exception reply or an echo must not put its bytes into the box (a
    // later "写参数" would store them in the recorder).
    const auto frame = readFrame(operation, req);
    if (lastReply_) ctx_.link->showReply(*std::exchange(lastReply_, std::nullopt));
    if (!frame) return;
    ctx_.ctl<QLineEdit>(box, n)->setText(QString::number(*modbus::ReplyRegister(*frame, 0)));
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
    const auto result = Calibrate({v[kDisplayLow], v[kDisplayHigh], v[kVoltageMin], v[kVoltageMax]});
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
