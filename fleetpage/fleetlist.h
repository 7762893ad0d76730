#pragma once
// The device list's data, without widgets: the fleet file read whole and
// checked before anything is sent, each recorder's last download from the
// archive, and each outcome in the operator's words.
#include "archive.h"
#include "fleetwork.h"

#include <QList>
#include <QString>
#include <optional>

namespace fleetpage {

// fleet.set as the device list takes it.
struct FleetList {
    QString path;
    QList<fleetrun::Member> members;  // in the file's order
    // Why nothing can be read: the file is missing (and where it is
    // expected), unreadable, or bad (with its line); empty when it is good.
    QString fault;
    bool ok() const { return fault.isEmpty(); }
};

// Reads and checks fleet.set at `path`: its lines, each recorder's name,
// and one baud rate a port (a COM number looked up in ports.set under
// `portsDir`, so that two numbers of one device are one bus).
FleetList LoadFleetList(const QString& path, const QString& portsDir);

// A recorder's last download in the archive: when it ended (local time)
// and its outcome (完成, 已停止, 串口断开 …).
struct LastDownload {
    QString time;
    QString outcome;
};
// Nothing when the archive holds no download of it; nothing and `why` on a fault.
std::optional<LastDownload> LastDownloadOf(const archive::Archive& file, const QString& recorder, QString* why);
// "2026-12-31 16:05:24 完成", or "无".
QString LastDownloadText(const std::optional<LastDownload>& last);

// The outcome of one recorder's run in the operator's words: "完成：读取 120 条，新增 120 条",
// "无应答", "已停止" …; `openFault` is the system's reason when its port did not open.
QString OutcomeText(const fleetrun::Result& r, const QString& openFault = {});

}  // namespace fleetpage
