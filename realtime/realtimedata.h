#pragma once
// The real-time read without widgets: the request fields, the loop interval
// and the decoding of the reply into the value boxes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <span>
#include <variant>

namespace realtime {

// The four request fields: station, function, start (1-based) and register
// count, as the operator typed them.
struct RequestFields {
    QString station, function, start, count;
};

struct Request {
    uint8_t station = 0;
    uint8_t function = 0;
    uint8_t startLow = 0;  // start - 1: the wire address is 0-based, its high byte always 0
    uint8_t count = 0;
};

// Each field is read as a decimal number and its fraction dropped; each must
// then fit one byte, and the start must be 1..255 (0 would have no wire
// address). Otherwise the message naming the first field that cannot be used.
std::variant<Request, QString> ParseRequest(const RequestFields& f);

// The loop interval from the text of "定时(ms)": 1..65535 ms after rounding
// to the nearest whole millisecond. Otherwise the message.
std::variant<int, QString> ParseInterval(const QString& text);

// The request frame: station, function, 0, start - 1, 0, count, CRC.
QByteArray BuildRequest(const Request& r);

// A raw register as a signed value: 65535 is the recorder's "no value" and
// counts as 0; above 40000 stands for raw - 65536; 0..40000 is itself.
int SignedRaw(uint16_t raw);

// "#00.00" of raw / divisor: at least two digits before the point, exactly
// two after it, a minus sign for negative values. A third decimal (divisor
// 1000) is rounded to the nearest hundredth, a half away from zero, so
// 3305 / 1000 gives "03.31" and -3305 / 1000 "-03.31". A value that rounds
// to zero shows no sign. `divisor` must not be 0.
QString FormatValue(int raw, int divisor);

struct ValueText {
    int index;  // k: the box txtValue1(k)
    QString text;
};

// DoData: the texts for the value boxes from a reply, for value indices
// 0..maxLength-1, register k at reply bytes 3 + 2k and 4 + 2k whatever the
// byte count field says. Nothing for a reply under 6 bytes. A value is left
// out (its box keeps its text) when its bytes did not arrive, when there is
// no box for it (k >= boxCount) or when its divisor is 0 or missing.
QList<ValueText> DoData(const QByteArray& inx, int maxLength, std::span<const int16_t> valueDivisor, int boxCount);

}  // namespace realtime
