/*
 * Turns a judged Modbus reply into one English phrase. VerdictWords picks the phrase by the
 * verdict's status and reads just the fields that status needs; for an exception it shows the code
 * twice, as hex through Hex2 and in words through ExceptionWords. NoReplyHint works apart from any
 * verdict, from the station and baud rate handed to it. No state is kept between calls.
 */
#include "replywords.h"

namespace fleetrun {
namespace {

// The zero fill keeps both digits: 2 gives "02" and 11 gives "0B".
QString Hex2(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

// The Modbus names of the exception codes.
QString ExceptionWords(uint8_t code) {
    // Codes without a case, such as 07 and 09, share the default; VerdictWords prints the hex
    // beside these words, so the code still shows.
    switch (code) {
    case 0x01: return QStringLiteral("illegal function");
    case 0x02: return QStringLiteral("illegal data address");
    case 0x03: return QStringLiteral("illegal data value");
    case 0x04: return QStringLiteral("server device failure");
    case 0x05: return QStringLiteral("acknowledge, still working");
    case 0x06: return QStringLiteral("server device busy");
    case 0x08: return QStringLiteral("memory parity error");
    case 0x0A: return QStringLiteral("gateway path unavailable");
    case 0x0B: return QStringLiteral("gateway target device failed to respond");
    default: return QStringLiteral("unknown exception");
    }
}

}  // namespace

QString VerdictWords(const modbus::ReplyVerdict& v) {
    using S = modbus::ReplyStatus;
    switch (v.status) {
    case S::Answered: return QStringLiteral("answered");
    case S::Exception:
        return QStringLiteral("the recorder answered with exception %1 (%2)").arg(Hex2(v.exceptionCode), ExceptionWords(v.exceptionCode));
    case S::NoReply: return QStringLiteral("no reply");
    case S::Echo: return QStringLiteral("only the echo of the request came back, no reply");
    case S::Short: return QStringLiteral("the reply was cut short (%1 bytes of %2)").arg(v.received).arg(v.expected);
    case S::BadCrc: return QStringLiteral("the reply's CRC is wrong");
    case S::WrongStation: return QStringLiteral("the reply came from another station (%1)").arg(v.station);
    case S::WrongFunction: return QStringLiteral("the reply's function %1 is not the request's").arg(Hex2(v.function));
    case S::WrongLength: return QStringLiteral("the reply has %1 bytes, not the %2 asked for").arg(v.received).arg(v.expected);
    case S::WrongEcho: return QStringLiteral("the reply to the write does not repeat the request");
    case S::Garbled: return QStringLiteral("the bytes that came are no reply");
    case S::AdapterEchoOnly: return QStringLiteral("the recorder did not answer (only the adapter's echo came back)");
    case S::Misplaced: return QStringLiteral("the records in the reply are not where the address asked for puts them");
    case S::UnconfirmedCopy:
        return QStringLiteral("not confirmed: one copy of the request came back, and whether the adapter echoes is not "
                              "known yet (a read first tells)");
    }
    // Reached only by a status value that no case handles, since each case returns; the caller
    // then gets a null QString. Without a default label, a compiler can warn when a new status has
    // no words.
    return {};
}

QString NoReplyHint(int station, qint32 baud) {
    return QStringLiteral("check the cable, that the recorder is station %1 (--station) and that it runs at %2 baud (--baud)")
        .arg(station)
        .arg(baud);
}

}  // namespace fleetrun
