/*
 * Turns the verdicts of an operation's steps into the text of its outcome line. A step counts as
 * done only with a verdict that is ok; one without a verdict reads as not sent. The write and read
 * summaries collect every failure under its step's name and, beside that, the distinct reasons, so
 * a shared reason can be stated once. The block summary expects only the faulty steps and names a
 * limited number of them.
 */
#include "outcome.h"

#include <QStringList>

namespace modbus {
namespace {

QString Why(const Step& s) { return s.verdict ? DescribeVerdict(*s.verdict) : QStringLiteral("未发送"); }
bool Answered(const Step& s) { return s.verdict && s.verdict->ok(); }

}  // namespace

bool AllAnswered(const QList<Step>& steps) {
    for (const Step& s : steps)
        if (!Answered(s)) return false;
    // With no steps nothing was answered, so an empty list gives false.
    return !steps.isEmpty();
}

QString WritesSummary(const QList<Step>& steps) {
    const int total = int(steps.size());
    int confirmed = 0;
    QStringList failures;
    QStringList reasons;
    for (const Step& s : steps) {
        if (Answered(s)) {
            ++confirmed;
            continue;
        }
        failures << QStringLiteral("%1：%2").arg(s.name, Why(s));
        // Five writes that all went unanswered give five failures but one reason.
        if (!reasons.contains(Why(s))) reasons << Why(s);
    }
    if (confirmed == total) return total == 1 ? QStringLiteral("写入已确认") : QStringLiteral("%1 次写入均已确认").arg(total);
    // The single write failed here, so reasons holds exactly one entry and first() is valid.
    if (total == 1) return QStringLiteral("写入未确认：%1").arg(reasons.first());
    if (confirmed == 0 && reasons.size() == 1)
        return QStringLiteral("%1 次写入均未确认：%2").arg(total).arg(reasons.first());
    // The joined failures go in last, so a "%1" inside them is not filled by a later arg().
    return QStringLiteral("%1 次写入中 %2 次已确认；%3").arg(total).arg(confirmed).arg(failures.join(QStringLiteral("；")));
}

QString ReadsSummary(const QList<Step>& steps) {
    QStringList failures, reasons;
    for (const Step& s : steps) {
        if (Answered(s)) continue;
        failures << QStringLiteral("%1：%2").arg(s.name, Why(s));
        if (!reasons.contains(Why(s))) reasons << Why(s);
    }
    if (failures.isEmpty()) return QStringLiteral("成功");
    // Every read failed the same way: once is enough.
    if (failures.size() == steps.size() && reasons.size() == 1) return reasons.first();
    return failures.join(QStringLiteral("；"));
}

QString BlocksSummary(int total, const QList<Step>& faulty, const QString& unit, int named) {
    if (faulty.isEmpty()) return QStringLiteral("%1 %2均完好").arg(total).arg(unit);
    QStringList names;
    // With 12 faulty and named = 3, three are listed and the tail below counts the other 9.
    for (int i = 0; i < faulty.size() && i < named; ++i) names << faulty[i].name + Why(faulty[i]);
    QString text = QStringLiteral("读取 %1 %2，%3 %2有问题：%4")
                       .arg(total)
                       .arg(unit)
                       .arg(faulty.size())
                       .arg(names.join(QStringLiteral("；")));
    if (faulty.size() > named) text += QStringLiteral("；另有 %1 %2").arg(faulty.size() - named).arg(unit);
    return text;
}

QString OutcomeLineText(const QDateTime& at, const QString& operation, const QString& text) {
    // One arg() call fills all three places in a single pass, so a "%1" within the texts stays as
    // it is.
    return QStringLiteral("%1  %2：%3").arg(at.toString(QStringLiteral("HH:mm:ss")), operation, text);
}

QString StepLineText(const QDateTime& at, const QString& operation, int step, int steps) {
    return QStringLiteral("%1  %2 %3/%4").arg(at.toString(QStringLiteral("HH:mm:ss")), operation).arg(step).arg(steps);
}

}  // namespace modbus
