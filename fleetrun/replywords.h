#pragma once
// The English words for a reply's verdict, as km4706 writes them (the
// window's own words are modbus::DescribeVerdict's, in Chinese).
#include "replycheck.h"

#include <QString>

namespace fleetrun {

// The verdict on a reply: "no reply", "the reply's CRC is wrong",
// "exception 02 (illegal data address)" ...
QString VerdictWords(const modbus::ReplyVerdict& v);

// Where a reply that never came usually went: the cable, the station and
// the baud rate asked for.
QString NoReplyHint(int station, qint32 baud);

}  // namespace fleetrun
