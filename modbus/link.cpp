#include "link.h"

#include "frames.h"
#include "hextext.h"
#include "operatorinput.h"
#include "registermap.h"

#include <QEventLoop>
#include <QTimer>
#include <cmath>

Q_LOGGING_CATEGORY(lcFrames, "km4706.modbus.frames")

namespace modbus {

Operation& Operation::operator=(Operation&& o) noexcept {
    if (this != &o) {
        if (link_) link_->busy_ = false;
        link_ = std::exchange(o.link_, nullptr);
    }
    return *this;
}

Operation::~Operation() {
    if (link_) link_->busy_ = false;
}

ModbusLink::ModbusLink(SerialIO& port, Messenger& messenger, QObject* parent)
    : QObject(parent), port_(port), messenger_(messenger) {
    connect(&port_, &SerialIO::lost, this, &ModbusLink::onLost);
}

Operation ModbusLink::begin(bool quiet) {
    if (closing_) return {};
    if (busy_) {
        if (!quiet) emit refused(QStringLiteral("正在与记录仪通讯，请等这次操作结束后再试。"));
        return {};
    }
    busy_ = true;
    lostDuringOp_ = false;
    return Operation(this);
}

bool ModbusLink::WaitMs(int ms) {
    if (closing_ || lostDuringOp_) return false;
    if (ms > 0) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &ModbusLink::waitsAborted, &loop, &QEventLoop::quit);
        timer.start(ms);
        loop.exec();
    }
    return !closing_ && !lostDuringOp_;
}

void ModbusLink::shutdown() {
    closing_ = true;
    emit waitsAborted();
}

std::optional<uint8_t> ModbusLink::station() {
    const QString text = stationSource_ ? stationSource_() : QString();
    if (const auto v = ParseNumber(text); v && *v == std::floor(*v) && *v >= 0 && *v <= 255) return uint8_t(*v);
    messenger_.show(Messenger::Icon::Warning, QStringLiteral("系统提示"),
                    QStringLiteral("设备地址必须是 0 到 255 的整数，请检查“设备地址”。"));
    return std::nullopt;
}

void ModbusLink::setCommandText(const QString& t) { emit commandTextChanged(t); }
void ModbusLink::setStateText(const QString& t) { emit stateTextChanged(t); }
void ModbusLink::showReply(const QByteArray& reply) { setStateText(ShowHex(reply)); }

void ModbusLink::setLamp(Lamp l) {
    lamp_ = l;
    emit lampChanged(l);
}

bool ModbusLink::send(const QByteArray& request, std::optional<int> threshold, bool appendCommand, bool clearState) {
    if (!appendCommand) sendHexText_.clear();
    if (clearState) setStateText({});
    setCommandText(sendHexText_);
    if (!port_.isOpen() || closing_) return false;
    setLamp(Lamp::Yellow);
    port_.clearInput();
    if (threshold) {
        expectedReplyLength_ = *threshold;
        port_.setReceiveThreshold(*threshold);
    }
    qCDebug(lcFrames).noquote() << "TX" << port_.portName() << RequestText(request).trimmed();
    port_.write(request);
    sendHexText_ += RequestText(request);
    setCommandText(sendHexText_);
    return true;
}

QByteArray ModbusLink::takeReply() {
    const QByteArray reply = port_.readAll();
    qCDebug(lcFrames).noquote() << "RX" << port_.portName() << (reply.isEmpty() ? QStringLiteral("(nothing)") : ShowHex(reply).trimmed());
    return reply;
}

std::optional<QByteArray> ModbusLink::ModbusExchange(const QByteArray& request, std::chrono::milliseconds wait,
                                                     std::optional<int> threshold) {
    if (!send(request, threshold)) return std::nullopt;
    WaitMs(wait);
    return takeReply();
}

void ModbusLink::ModbusSetReg(int startAddressH, int startAddL, int valueH, int valueL) {
    const auto st = station();
    if (!st) return;
    const QByteArray req = BuildWriteRegister(*st, uint8_t(startAddressH), uint8_t(startAddL), uint8_t(valueH), uint8_t(valueL));
    if (const auto reply = ModbusExchange(req, wait::kSetRegister, 5 + 2 * uint8_t(valueL))) showReply(*reply);
}

void ModbusLink::ModbusSetCoil(int startAddressH, int startAddL, int value) {
    const auto st = station();
    if (!st) return;
    const QByteArray req = BuildWriteCoil(*st, uint8_t(startAddressH), uint8_t(startAddL), value);
    if (const auto reply = ModbusExchange(req, wait::kSetCoil, 5)) showReply(*reply);
}

QString ModbusLink::ModbusSetRegs(int start, int count, const QByteArray& data) {
    const auto st = station();
    if (!st) return {};
    const auto req = BuildWriteRegisters(*st, uint16_t(start), data.left(2 * count));
    if (!req || start < 0 || start > 0xFFFF || data.size() < 2 * count) return {};
    if (!send(*req, std::nullopt)) return {};
    WaitMs(wait::kSetRegisters);
    return ShowHex(takeReply());
}

void ModbusLink::onLost(const QString& why) {
    lostDuringOp_ = busy_;
    setLamp(Lamp::Red);
    emit waitsAborted();
    emit portLost();
    messenger_.show(Messenger::Icon::Warning, QStringLiteral("System Information"),
                    QStringLiteral("串口连接已断开，通讯已停止。请检查串口线或 USB 转换器后，在“串口号”中重新选择串口。"),
                    why);
}

}  // namespace modbus
