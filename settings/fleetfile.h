#pragma once
// The fleet file, fleet.set: the recorders of a site, one line each,
//
//     # name,port,station,baud
//     north,COM4,1,9600
//     south,/dev/ttyUSB1,3,38400
//
// where the port is a COM number (COM4, or 4 as in comm.set) or a device
// path, the station 1 to 250 and the baud rate one the recorder takes.
// Blank lines and lines beginning with # are passed over; spaces around a
// field are dropped. A port is one bus at one baud rate: two rates on one
// port make the file bad, as do two recorders of one name or two of one
// station on one port. The file is read whole before anything is sent.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace settings {

inline QString FleetFileName() { return QStringLiteral("fleet.set"); }

inline constexpr int kFleetNameMax = 64;

struct FleetEntry {
    QString name;
    int comNumber = 0;  // COMn; 0 when the port is a device path
    QString device;     // the device path as written; empty for a COM number
    int station = 1;
    int baud = 9600;
    int line = 0;       // its line in the file, from 1
    // The port as the file names it: "COM4" or the device path.
    QString port() const { return comNumber > 0 ? QStringLiteral("COM%1").arg(comNumber) : device; }
    bool operator==(const FleetEntry&) const = default;
};

struct FleetFault {
    int line = 0;  // 0: the file as a whole
    QString why;   // in English
};

struct FleetParse {
    QList<FleetEntry> entries;  // in the file's order; empty when there is a fault
    std::optional<FleetFault> fault;
    bool ok() const { return !fault; }
};

FleetParse ParseFleetFile(const QByteArray& bytes);

// "line 3: <why>", or the why alone for the file as a whole.
QString FleetFaultText(const FleetFault& f);

}  // namespace settings
