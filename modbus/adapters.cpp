/*
 * Lists the serial ports Qt reports and makes the texts that show them. DeviceExists searches the
 * list its caller passes and does not ask the system again, so its answer is only as fresh as that
 * list. ComPortTip in turn is told whether the device exists.
 */
#include "adapters.h"

#include "portresolver.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStringList>

namespace modbus {

QList<SerialAdapter> ListSerialAdapters() {
    QList<SerialAdapter> out;
    // systemLocation() gives the full path, the form that DeviceExists compares exactly, case
    // included.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        out << SerialAdapter{info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()};
    return out;
}

QString AdapterText(const SerialAdapter& a) {
    QStringList parts{a.device};
    if (!a.description.trimmed().isEmpty()) parts << a.description.trimmed();
    if (!a.serialNumber.trimmed().isEmpty()) parts << QStringLiteral("SN %1").arg(a.serialNumber.trimmed());
    return parts.join(QStringLiteral("  "));
}

bool DeviceExists(const QString& device, const QList<SerialAdapter>& adapters) {
    for (const SerialAdapter& a : adapters)
        if (a.device == device) return true;
#ifdef Q_OS_WIN
    return false;
#else
    // Linux makes /dev/ttyS0 to ttyS3 (and more) whether or not a UART is
    // behind them; the adapter list holds the ones that are real.
    static const QRegularExpression uartNode(QStringLiteral("^/dev/ttyS[0-9]+$"));
    // Must follow the loop: a ttyS node in the list has already returned true, so only unlisted
    // ones are refused here.
    if (uartNode.match(device).hasMatch()) return false;
    return QFileInfo::exists(device);
#endif
}

QString ComPortTip(int number, const QString& device, bool exists) {
    const QString tip = QStringLiteral("COM%1 = %2").arg(number).arg(ShownDevicePath(device));
    return exists ? tip : tip + QStringLiteral("（没有这个设备）");
}

}  // namespace modbus
