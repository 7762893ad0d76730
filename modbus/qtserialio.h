#pragma once
#include "serialio.h"

#include <QSerialPort>

namespace modbus {

class QtSerialIO final : public SerialIO {
    Q_OBJECT
public:
    explicit QtSerialIO(QObject* parent = nullptr);

    void setPortName(const QString& device) override;
    QString portName() const override;
    void setBaudRate(qint32 baud) override;
    qint32 baudRate() const override;
    bool open(QString* why) override;
    void close() override;
    bool isOpen() const override;
    void clearInput() override;
    void clearOutput() override;
    void setReceiveThreshold(int n) override { threshold_ = n; }
    int receiveThreshold() const override { return threshold_; }
    bool write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    // The system's own words for the last open that failed ("Permission
    // denied"), for a caller that words the failure itself.
    QString systemOpenError() const { return openError_; }

private:
    void onError(QSerialPort::SerialPortError e);

    QSerialPort port_;
    QString device_;
    qint32 baud_ = 9600;
    int threshold_ = 1;
    QString openError_;
};

// Why a device could not be opened, in the operator's words: absent, no
// permission (with the hint about the dialout group), or busy. A busy port
// whose lock file is in the way names the lock file, its process and
// whether that process still runs; Qt's own text for a lock it could not
// take ("Permission error while locking the device", `error`
// PermissionError on a device the user may open) is never passed on.
QString DescribeOpenFailure(const QString& device, const QString& systemText,
                            QSerialPort::SerialPortError error = QSerialPort::UnknownError);

}  // namespace modbus
