#pragma once
// What a frame means, in the operator's words, for the traffic log:
//   "读保持寄存器 28–31（时钟）"
//   "读保持寄存器 28–31 → 时钟 2025-03-02 09:05:07"
//   "读记录存储 0x00C8 ×100"
//   "写寄存器 45 = 0x003C（记录间隔） → 已确认"
// The names come from the recorder's register map.
#include "replycheck.h"

#include <QByteArray>
#include <QString>

namespace modbus {

// A request as sent.
QString RequestMeaning(const QByteArray& request);

// What was taken as the reply to `request`, judged as `verdict`: the request's
// meaning, an arrow and what the reply says (the values it carries, that a
// write was confirmed, the exception), or what is wrong with it.
QString ReplyMeaning(const QByteArray& request, const QByteArray& bytes, const ReplyVerdict& verdict);

}  // namespace modbus
