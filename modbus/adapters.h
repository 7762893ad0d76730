#pragma once
// The serial adapters the system knows (USB-RS485 converters, built-in
// ports), for choosing one by its name instead of its device path.
#include <QList>
#include <QString>

namespace modbus {

struct SerialAdapter {
    QString device;        // what the port opens: /dev/ttyUSB0, or COM3 on Windows
    QString description;   // "FT232R USB UART", as the adapter names itself
    QString manufacturer;
    QString serialNumber;
};

// The adapters present now, from QSerialPortInfo, in the system's order.
QList<SerialAdapter> ListSerialAdapters();

// One line for a list entry: device, description, serial number ("SN ..."),
// leaving out what the adapter does not tell.
QString AdapterText(const SerialAdapter& a);

// Whether `device` is there: one of `adapters`, or (off Windows) a device
// file such as a pseudo-terminal, which the adapter list never holds. A
// /dev/ttySn node that is not among the adapters has no UART behind it.
bool DeviceExists(const QString& device, const QList<SerialAdapter>& adapters);

// The tooltip of COM `number` standing for `device`: "COM4 = /dev/ttyUSB0",
// with a note when there is no such device.
QString ComPortTip(int number, const QString& device, bool exists);

}  // namespace modbus
