#pragma once
// The Modbus RTU link: one exchange at a time over one serial port.
//
// An exchange empties the command display, resets the serial input, sends
// one request, waits a fixed time while the window keeps processing its
// events, and takes whatever has arrived as the reply. Replies are never
// rejected here; each operation decodes what it finds.
//
// Device operations hold an Operation for their whole run (a clock write is
// four register writes and a coil). While one is held, another operation is
// refused and a timer tick is skipped, so no operation ever reads the reply
// of another. Stop buttons need no Operation and are always served.
#include "messenger.h"
#include "serialio.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcFrames)

namespace modbus {

enum class Lamp { None, Red, Yellow, Green };

class ModbusLink;

// Held by a running device operation; released when it goes out of scope.
class Operation {
public:
    Operation() = default;
    Operation(Operation&& o) noexcept : link_(std::exchange(o.link_, nullptr)) {}
    Operation& operator=(Operation&& o) noexcept;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    ~Operation();
    explicit operator bool() const { return link_ != nullptr; }

private:
    friend class ModbusLink;
    explicit Operation(ModbusLink* l) : link_(l) {}
    ModbusLink* link_ = nullptr;
};

class ModbusLink : public QObject {
    Q_OBJECT
public:
    ModbusLink(SerialIO& port, Messenger& messenger, QObject* parent = nullptr);

    SerialIO& port() { return port_; }
    bool isOpen() const { return port_.isOpen(); }

    // --- one operation at a time -------------------------------------------
    // Starts a device operation. Refused (an empty Operation) while another
    // runs or the window is closing; unless `quiet`, the refusal is reported
    // through refused() (a status-bar note). Timer ticks pass quiet = true.
    Operation begin(bool quiet = false);
    bool busy() const { return busy_; }

    // --- waiting -------------------------------------------------------------
    // Returns after `ms` milliseconds, processing window events meanwhile.
    // Returns false early when the window is closing or the port was lost:
    // the caller then ends its operation.
    bool WaitMs(int ms);
    bool WaitMs(std::chrono::milliseconds ms) { return WaitMs(int(ms.count())); }
    // The window is closing: every wait ends now, nothing more is sent.
    void shutdown();
    bool closing() const { return closing_; }
    // True once the port broke during the current operation (cleared by begin()).
    bool lostDuringOperation() const { return lostDuringOp_; }

    // --- station -----------------------------------------------------------
    // Where the station address is read from (the text of txtStationID).
    void setStationSource(std::function<QString()> source) { stationSource_ = std::move(source); }
    // The station as a byte. A text that is not a whole number 0..255 shows
    // a message naming the box and gives nothing: the caller sends nothing.
    std::optional<uint8_t> station();

    // --- the exchange --------------------------------------------------------
    // Steps 1-9 of an exchange: empty the displays (the command text is kept
    // when `appendCommand`, so two requests show one after the other), and
    // with the port open: yellow lamp, input reset, receive threshold (when
    // given), send, show the request. False when the port is closed or the
    // window closing: nothing was sent.
    bool send(const QByteArray& request, std::optional<int> threshold, bool appendCommand = false,
              bool clearState = true);
    // Whole receive buffer as the reply (logged).
    QByteArray takeReply();
    // send + WaitMs + takeReply. Nothing when nothing was sent.
    std::optional<QByteArray> ModbusExchange(const QByteArray& request, std::chrono::milliseconds wait,
                                             std::optional<int> threshold);

    // Register and coil writes; each is one exchange, showing its request and
    // reply. The reply is not examined. A bad station sends nothing.
    void ModbusSetReg(int startAddressH, int startAddL, int valueH, int valueL);
    void ModbusSetCoil(int startAddressH, int startAddL, int value);
    // Returns the reply text (empty when nothing was sent or nothing came).
    QString ModbusSetRegs(int start, int count, const QByteArray& data);

    // --- displays ------------------------------------------------------------
    const QString& sendHexText() const { return sendHexText_; }
    int expectedReplyLength() const { return expectedReplyLength_; }
    void setCommandText(const QString& t);
    void setStateText(const QString& t);
    void showReply(const QByteArray& reply);  // ShowHex of it into the state box
    void setLamp(Lamp l);
    Lamp lamp() const { return lamp_; }

    Messenger& messenger() { return messenger_; }

signals:
    void commandTextChanged(const QString& text);
    void stateTextChanged(const QString& text);
    void lampChanged(modbus::Lamp lamp);
    void refused(const QString& note);
    // The port broke and was closed; the message has been shown.
    void portLost();
    void waitsAborted();

private:
    friend class Operation;
    void onLost(const QString& why);

    SerialIO& port_;
    Messenger& messenger_;
    std::function<QString()> stationSource_;
    QString sendHexText_;
    int expectedReplyLength_ = 0;
    Lamp lamp_ = Lamp::None;
    bool busy_ = false;
    bool closing_ = false;
    bool lostDuringOp_ = false;
};

}  // namespace modbus
