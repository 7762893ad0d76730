#pragma once
// The outcome line's words for operations of several exchanges: a clock
// write of five writes, the two reads of the record information, a download
// of many blocks. Each exchange is judged by JudgeReply; these only sum up.
#include "replycheck.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace modbus {

// One exchange of an operation: what it was for ("年" or "第 4 块（地址 600）")
// and its verdict; nothing when its request was not sent.
struct Step {
    QString name;
    std::optional<ReplyVerdict> verdict;
};

// Writes: "5 次写入均已确认"; otherwise how many were confirmed and what
// went wrong with each other one, e.g. "5 次写入中 0 次已确认：均为设备返回异常
// 02（非法数据地址）" or "5 次写入中 4 次已确认；年：无应答".
QString WritesSummary(const QList<Step>& steps);

// Reads of one operation: "成功" when every one was answered, otherwise each
// one that failed with its reason ("指针：无应答"), joined by "；".
QString ReadsSummary(const QList<Step>& steps);

// A download: "21 块均完好" or "读取 21 块，3 块有问题：第 4 块（地址 600）CRC 错误；…".
// `unit` is the counting word ("块", "条"); at most `named` faulty ones are
// named, the rest are counted.
QString BlocksSummary(int total, const QList<Step>& faulty, const QString& unit, int named = 10);

// True when every step was sent and answered.
bool AllAnswered(const QList<Step>& steps);

// The line as shown: "09:05:07  读时钟：成功".
QString OutcomeLineText(const QDateTime& at, const QString& operation, const QString& text);
// A step under way, as shown: "09:05:07  写时钟 3/5".
QString StepLineText(const QDateTime& at, const QString& operation, int step, int steps);

}  // namespace modbus
