/*
 * Turns the bytes of a fleet file into a list of recorders, or into one fault with a line and a
 * reason. ParseFleetFile decodes the text, walks it line by line and checks the four fields from
 * left to right, comparing them with the names, ports and stations gathered from earlier lines.
 * The first fault ends the parse and drops the entries collected so far, so a caller never gets
 * half a fleet. FleetFaultText makes one text of that fault.
 */
#include "fleetfile.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace settings {
namespace {

// The error text in ParseFleetFile spells these rates out again, and its range check stops at the
// highest, so change all three together.
const QList<int> kBauds{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Digits only, so a sign, a blank or a decimal point is refused; six digits at most keep toInt
// from overflowing. Leading zeros pass: "007" gives 7.
std::optional<int> Whole(const QString& s, int lo, int hi) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(s).hasMatch()) return std::nullopt;
    const int v = s.toInt();
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

}  // namespace

// The reason goes in last, so a percent sign it quotes from the file is not taken for a
// placeholder.
QString FleetFaultText(const FleetFault& f) {
    return f.line > 0 ? QStringLiteral("line %1: %2").arg(f.line).arg(f.why) : f.why;
}

FleetParse ParseFleetFile(const QByteArray& bytes) {
    FleetParse result;
    auto bad = [&](int line, const QString& why) {
        result.entries.clear();
        result.fault = FleetFault{line, why};
        return result;
    };
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return bad(0, QStringLiteral("the file is not UTF-8 text"));
    // A byte order mark left here would join the first line and hide a # at its start.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

    static const QRegularExpression comName(QStringLiteral("^COM([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    QMap<QString, int> baudOfPort, lineOfBaud;   // by the port's key
    QSet<QString> names, stations;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
        // Empty fields are kept: "north,,1,9600" still has four and is reported for its empty
        // port, not for its field count.
        QStringList f = trimmed.split(u',');
        for (QString& s : f) s = s.trimmed();
        if (f.size() != 4)
            return bad(lineNo, QStringLiteral("%1 fields where \"name,port,station,baud\" has 4").arg(f.size()));
        FleetEntry e;
        e.line = lineNo;
        e.name = f[0];
        if (e.name.isEmpty()) return bad(lineNo, QStringLiteral("the recorder's name is empty"));
        if (e.name.size() > kFleetNameMax)
            return bad(lineNo, QStringLiteral("the name \"%1…\" is longer than %2 characters").arg(e.name.left(16)).arg(kFleetNameMax));
        for (const QChar c : e.name)
            if (c.category() == QChar::Other_Control || c == u'/' || c == u'\\' || c == u'"')
                return bad(lineNo, QStringLiteral("the name \"%1\" holds a control character, a slash or a quote").arg(e.name));
        if (e.name == u"." || e.name == u"..") return bad(lineNo, QStringLiteral("the name \"%1\" is no file name").arg(e.name));
        if (names.contains(e.name)) return bad(lineNo, QStringLiteral("the name \"%1\" is taken by an earlier line").arg(e.name));

        const QString& port = f[1];
        if (port.isEmpty()) return bad(lineNo, QStringLiteral("the port is empty: give COMn or a device path"));
        const auto com = comName.match(port);
        // "COM4" and a bare "4" both give 4. "COM300" and "0" enter this branch too, so they are
        // refused as COM numbers instead of passing for device paths.
        if (com.hasMatch() || Whole(port, 0, 999999)) {
            const auto n = Whole(com.hasMatch() ? com.captured(1) : port, 1, 255);
            if (!n) return bad(lineNo, QStringLiteral("the port %1: COM numbers run from 1 to 255").arg(port));
            e.comNumber = *n;
        } else {
            e.device = port;
        }
        const auto station = Whole(f[2], 1, 250);
        if (!station) return bad(lineNo, QStringLiteral("the station must be a whole number from 1 to 250, not \"%1\"").arg(f[2]));
        e.station = *station;
        const auto baud = Whole(f[3], 1, 115200);
        if (!baud || !kBauds.contains(*baud))
            return bad(lineNo, QStringLiteral("the baud rate must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, "
                                              "115200, not \"%1\"").arg(f[3]));
        e.baud = *baud;

        // "4", "com4" and "COM04" share the key "COM4", so different spellings of one port are
        // still compared as one bus.
        const QString key = e.port().toUpper();
        if (baudOfPort.contains(key) && baudOfPort[key] != e.baud)
            return bad(lineNo, QStringLiteral("the port %1 is at %2 baud on line %3: one port is one bus at one baud rate")
                                   .arg(e.port()).arg(baudOfPort[key]).arg(lineOfBaud[key]));
        const QString stationKey = key + u'#' + QString::number(e.station);
        if (stations.contains(stationKey))
            return bad(lineNo, QStringLiteral("the station %1 on %2 is named by an earlier line").arg(e.station).arg(e.port()));
        baudOfPort.insert(key, e.baud);
        lineOfBaud.insert(key, lineNo);
        names.insert(e.name);
        stations.insert(stationKey);
        result.entries << e;
    }
    // A file of blank lines and comments is a fault, so a result that is ok holds at least one
    // entry.
    if (result.entries.isEmpty()) return bad(0, QStringLiteral("the file names no recorder"));
    return result;
}

}  // namespace settings
