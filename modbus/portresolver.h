#pragma once
// COM numbers on Linux.
//
// The operator picks a port as "COMn". On Windows that name is the device.
// Elsewhere the number is looked up in ports.set in the program's directory:
// one line per port, "number,path" (for example 4,/dev/ttyUSB0). A number
// without a line resolves to /dev/ttyS(n-1), the usual name of COMn.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace modbus {

inline constexpr const char* kPortsFileName = "ports.set";

// The lines of a ports.set text, without their line ends (CR LF, LF or CR).
QStringList SplitPortsLines(const QByteArray& contents);

// The path the first "number,path" line for `number` gives; empty when
// there is none.
QString PortFromLines(const QStringList& lines, int number);

// A device path as a message shows it: whole when it can be a path, quoted
// to its first 24 characters when it cannot (longer than a path or a name
// of one may be, or with a control character in it), as a ports.set of junk
// gives it.
QString ShownDevicePath(const QString& path);

// Why ports.set cannot be used, when it stands there but is no readable
// regular file (a directory, a link that leads nowhere or in a loop, a
// FIFO, no permission): "ports.set（PATH）它是目录，不是普通文件". Empty when
// it is missing or readable. The COM numbers then go by their usual names.
QString PortsFileProblem(const QString& programDir);

// The device path (or Windows port name) that COM `number` stands for.
QString ResolveComPort(int number, const QString& programDir);

// Adds or replaces the line for `number` in ports.set. Returns false and
// fills `error` when the file cannot be written.
bool RegisterComPort(const QString& programDir, int number, const QString& path,
                     QString* error = nullptr);

// Removes the line for `number` from ports.set, if there is one.
bool UnregisterComPort(const QString& programDir, int number, QString* error = nullptr);

}  // namespace modbus
