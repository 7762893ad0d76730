/*
 * Turns the fleet file, the archive's download rows and a run's results into plain data and
 * phrases for the list. Loading is a chain of checks that each return early with a fault, and
 * members are filled in only after the last one, so a list with a fault carries no members. The
 * other functions keep no state: a download row becomes a time and an outcome, and a run's result
 * becomes one phrase.
 */
#include "fleetlist.h"

#include "archiverecords.h"
#include "fleetfile.h"
#include "replycheck.h"
#include "safefile.h"

#include <QFileInfo>

namespace fleetpage {

FleetList LoadFleetList(const QString& path, const QString& portsDir) {
    FleetList list;
    list.path = path;
    if (!QFileInfo::exists(path)) {
        list.fault = QStringLiteral("未找到设备列表文件：%1 （每行一台记录仪：名称,串口,站号,波特率）").arg(path);
        return list;
    }
    const fileio::ReadResult r = fileio::ReadRegularFile(path, 1 << 20);
    if (!r.ok()) {
        const QString kind = fileio::NonRegularKind(path);
        list.fault = kind.isEmpty() ? QStringLiteral("无法读取设备列表文件 %1").arg(path)
                                    : QStringLiteral("设备列表文件 %1 是%2，不是文件").arg(path, kind);
        return list;
    }
    // Fills list.fault and returns a copy of the list, so "return bad(...)" ends the load at the
    // first problem. A line of 0 or less means the fault belongs to the whole file and is worded
    // without a line number.
    auto bad = [&](int line, const QString& why) {
        list.fault = line > 0 ? QStringLiteral("设备列表文件 %1 第 %2 行有误：%3。未发送任何命令").arg(path).arg(line).arg(why)
                              : QStringLiteral("设备列表文件 %1 有误：%2。未发送任何命令").arg(path, why);
        return list;
    };
    const settings::FleetParse parsed = settings::ParseFleetFile(r.bytes);
    if (!parsed.ok()) return bad(parsed.fault->line, parsed.fault->why);
    // Downloads are archived under this name, so one with a problem is refused here, before a
    // recorder has been read for nothing.
    for (const settings::FleetEntry& e : parsed.entries)
        if (const auto why = archive::RecorderNameProblem(e.name)) return bad(e.line, *why);
    // If one line puts a device at 9600 baud and a later line puts it at 19200, the clash names
    // the later line and the earlier 9600.
    fleetrun::Resolved resolved = fleetrun::Resolve(parsed.entries, portsDir);
    if (const auto& c = resolved.clash)
        return bad(c->line, QStringLiteral("设备 %1 在前面的行中是 %2 波特：一个串口是一条总线，只有一个波特率").arg(c->device).arg(c->earlierBaud));
    list.members = resolved.members;
    return list;
}

// Takes the last row as the latest download, which relies on downloads() returning them oldest
// first.
std::optional<LastDownload> LastDownloadOf(const archive::Archive& file, const QString& recorder, QString* why) {
    const auto rows = file.downloads(recorder, why);
    if (!rows || rows->isEmpty()) return std::nullopt;
    const archive::DownloadRow& d = rows->last();
    // A download without an end time shows its start time instead.
    QDateTime ended = QDateTime::fromString(d.endedUtc.isEmpty() ? d.startedUtc : d.endedUtc, Qt::ISODate);
    LastDownload last;
    last.time = ended.isValid() ? ended.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : d.endedUtc;
    last.outcome = d.outcome;
    return last;
}

QString LastDownloadText(const std::optional<LastDownload>& last) {
    if (!last) return QStringLiteral("无");
    return QStringLiteral("%1 %2").arg(last->time, last->outcome).trimmed();
}

QString OutcomeText(const fleetrun::Result& r, const QString& openFault) {
    using O = fleetrun::Outcome;
    switch (r.outcome) {
    case O::Ok:
        if (!r.downloaded) return QStringLiteral("完成");
        // With 120 records decoded and 15 of them new this gives "完成：读取 120 条，新增 15 条"; a negative
        // added means there is no archive count to show.
        return r.added >= 0 ? QStringLiteral("完成：读取 %1 条，新增 %2 条").arg(r.decoded).arg(r.added)
                            : QStringLiteral("完成：读取 %1 条").arg(r.decoded);
    case O::NoReply: return QStringLiteral("无应答");
    case O::BadReply: return r.verdict ? QStringLiteral("应答有误：%1").arg(modbus::DescribeVerdict(*r.verdict)) : QStringLiteral("应答有误");
    case O::PortLost: return QStringLiteral("串口断开");
    case O::BadCount: return QStringLiteral("条数无效");
    case O::BlocksLost: return QStringLiteral("有数据块未读到（读取 %1 条）").arg(r.decoded);
    case O::Shortfall: return QStringLiteral("记录不全：读取 %1 条").arg(r.decoded);
    case O::Interrupted: return r.downloaded ? QStringLiteral("已停止（读取 %1 条）").arg(r.decoded) : QStringLiteral("已停止");
    case O::TooSlow:
    case O::ClockOff: return QStringLiteral("时钟未设好");
    case O::NotOpened: return openFault.isEmpty() ? QStringLiteral("串口无法打开") : QStringLiteral("串口无法打开：%1").arg(openFault);
    case O::NotArchived: return QStringLiteral("未归档（读取 %1 条）").arg(r.decoded);
    case O::NotWritten: return QStringLiteral("未写入文件");
    case O::NotRun: return QStringLiteral("未读取");
    }
    return {};
}

}  // namespace fleetpage
