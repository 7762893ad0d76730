#pragma once
// The narrow seam between the link and a serial port: what the exchange
// needs and nothing more. QtSerialIO stands behind it in the program; tests
// put a fake or a pseudo-terminal behind it.
#include <QByteArray>
#include <QObject>
#include <QString>

namespace modbus {

class SerialIO : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialIO() override = default;

    // Device path (or Windows port name) and line speed; N,8,1 always.
    virtual void setPortName(const QString& device) = 0;
    virtual QString portName() const = 0;
    virtual void setBaudRate(qint32 baud) = 0;
    virtual qint32 baudRate() const = 0;

    // Opens the port; on failure `why` says what the system reported.
    virtual bool open(QString* why) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual void clearInput() = 0;              // receive buffer emptied
    virtual void clearOutput() = 0;             // transmit buffer emptied
    virtual void setReceiveThreshold(int n) = 0;
    virtual int receiveThreshold() const = 0;
    virtual bool write(const QByteArray& bytes) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;

signals:
    // The open port broke (adapter unplugged, device gone). Emitted once;
    // the port is closed by then.
    void lost(const QString& why);
    // The port was opened (anew): whatever is behind it may have changed.
    void opened();
    // New bytes are waiting to be read. Nothing depends on it but the
    // verified exchange, which reacts to it to end its wait early.
    void readyRead();
};

}  // namespace modbus
