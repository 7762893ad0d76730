// The buttons of the frames "记录时间间隔", "设备时钟" and "温度校准".
//
// Every handler holds one Operation of the link for its whole run, checks
// every typed value before anything is sent (a message naming the box, and
// nothing sent or changed when one is wrong), and takes reply values only
// from bytes that arrived.
#include "calibration.h"
#include "clockcodec.h"
#include "deviceframes.h"
#include "frames.h"
#include "operatorinput.h"
#include "paramcodec.h"
#include "registermap.h"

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

bool IsReadReply(const QByteArray& reply) { return modbus::ReplyFunction(reply) == kFunctionRead; }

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

// --- recording interval -----------------------------------------------------

void DeviceController::onReadInterval() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = ctx_.link->station();
    if (!st) return;
    const QByteArray req = modbus::BuildReadRequest(*st, kFunctionRead, reg::kRecordInterval, 1);
    const auto reply = ctx_.link->ModbusExchange(req, modbus::wait::kRead, modbus::ExpectedReplyLength(req));
    if (!reply) return;
    ctx_.link->showReply(*reply);
    if (!IsReadReply(*reply)) return;
    if (const auto raw = modbus::ReplyRegister(*reply, 0))
        if (const auto seconds = DecodeInterval(*raw))
            ctx_.ctl<QLineEdit>(QStringLiteral("txtRecInt"))->setText(QString::number(*seconds));
}

void DeviceController::onSetInterval() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto n = modbus::ParseRoundedInRange(ctx_.ctl<QLineEdit>(QStringLiteral("txtRecInt"))->text(), 0, 0xFFFF);
    if (!n) {
        refuse(QStringLiteral("“时间间隔”必须是 0 到 65535 之间的秒数（建议 1 到 9999）"));
        return;
    }
    if (!ctx_.link->station()) return;
    ctx_.link->ModbusSetReg(reg::kRecordInterval >> 8, reg::kRecordInterval & 0xFF, *n >> 8, *n & 0xFF);
}

// --- clock ------------------------------------------------------------------

void DeviceController::onTimeRead() {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = ctx_.link->station();
    if (!st) return;
    const QByteArray req = modbus::BuildReadRequest(*st, kFunctionRead, reg::kClockRead, reg::kClockReadCount);
    const auto reply = ctx_.link->ModbusExchange(req, modbus::wait::kRead, modbus::ExpectedReplyLength(req));
    if (!reply) return;
    if (IsReadReply(*reply)) {
        // A reply cut short fills the boxes whose bytes arrived.
        for (int i = 0; i < kClockBoxes; ++i)
            if (const auto text = ClockBoxFromReply(*reply, i)) ctx_.ctl<QLineEdit>(QStringLiteral("txtTime"), i)->setText(*text);
    }
    ctx_.link->showReply(*reply);
}

void DeviceController::onCurrent() {
    const auto texts = ClockTextsFrom(ctx_.now());
    for (int i = 0; i < kClockBoxes; ++i) ctx_.ctl<QLineEdit>(QStringLiteral("txtTime"), i)->setText(texts[size_t(i)]);
}

void DeviceController::onTimeWrite() {
    auto op = ctx_.link->begin();
    if (!op) return;
    std::array<uint8_t, kClockBoxes> bytes{};
    for (int i : kClockCheckOrder) {
        const auto b = modbus::ParseHexByte(ctx_.ctl<QLineEdit>(QStringLiteral("txtTime"), i)->text());
        if (!b) {
            const QString name = QString::fromUtf8(kClockNames[i]);
            refuse(i == 3 ? QStringLiteral("“星期”（不显示的框）必须是一到两位数字（周日为 1，周六为 7）。"
                                           "请先按“读时钟”或“当前时间”填好时钟，再写时钟。")
                          : QStringLiteral("“%1”必须填一到两位数字，例如 09（按 BCD 码写入；十六进制的 00 到 FF 也接受）。").arg(name));
            return;
        }
        bytes[size_t(i)] = *b;
    }
    // Year register first, minute/second register last, each followed by a
    // pause; coil 8 then makes the recorder take the new clock. With the
    // port closed nothing is sent but the pauses still run; a closing window
    // or a lost port ends the sequence.
    for (const RegisterWrite& w : ClockWriteOrder(bytes)) {
        if (!ctx_.link->station()) return;
        ctx_.link->ModbusSetReg(w.address >> 8, w.address & 0xFF, w.high, w.low);
        if (!ctx_.link->WaitMs(modbus::wait::kClockStep)) return;
    }
    if (!ctx_.link->station()) return;
    ctx_.link->ModbusSetCoil(reg::kCoilSetClock >> 8, reg::kCoilSetClock & 0xFF, 1);
}

// --- channel parameters -----------------------------------------------------

void DeviceController::onReadParams(int n) {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = ctx_.link->station();
    if (!st) return;
    const QByteArray req = modbus::BuildReadRequest(*st, kFunctionRead, reg::ChannelParams(n), reg::kChannelParamsCount);
    const auto reply = ctx_.link->ModbusExchange(req, modbus::wait::kRead, modbus::ExpectedReplyLength(req));
    if (!reply) return;
    if (IsReadReply(*reply)) {
        // A reply cut short fills the boxes whose two bytes arrived.
        for (int k = 0; k < kParamCount; ++k)
            if (const auto raw = modbus::ReplyRegister(*reply, k)) paramBox(k, n)->setText(QString::number(DecodeParam(k, *raw)));
    }
    ctx_.link->showReply(*reply);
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
    if (!ctx_.link->station()) return;
    for (const QString& warning : ParamWarnings(values)) ctx_.message(warning, settings::WindowTitle(), Messenger::Icon::None);
    const QString replyText = ctx_.link->ModbusSetRegs(reg::ChannelParams(n), reg::kChannelParamsCount, data);
    ctx_.link->setStateText(replyText);
}

// --- calibration --------------------------------------------------------------

void DeviceController::onReadVoltage(int n, const QString& box) {
    auto op = ctx_.link->begin();
    if (!op) return;
    const auto st = ctx_.link->station();
    if (!st) return;
    const QByteArray req = modbus::BuildReadRequest(*st, kFunctionRead, reg::LiveVoltage(n), 1);
    const auto reply = ctx_.link->ModbusExchange(req, modbus::wait::kRead, modbus::ExpectedReplyLength(req));
    if (!reply) return;
    ctx_.link->showReply(*reply);
    // Only a read reply that holds both bytes of the register is taken: an
    // exception reply must not put its CRC into the box (a later "写参数"
    // would store it in the recorder).
    if (!IsReadReply(*reply)) return;
    if (const auto raw = modbus::ReplyRegister(*reply, 0)) ctx_.ctl<QLineEdit>(box, n)->setText(QString::number(*raw));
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
