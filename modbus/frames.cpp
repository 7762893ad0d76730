/*
 * Builds request and reply frames and picks single fields out of replies. The fixed eight-byte
 * requests all go through BuildFrame6, while the frames with variable data are put together in
 * their own functions. AppendCrc covers whatever the frame holds at that moment, so it has to be
 * the last step. The reply readers check length only, so a caller has to judge the reply's CRC and
 * station separately.
 */
#include "frames.h"
#include "crc16.h"

namespace modbus {
namespace {
void AppendCrc(QByteArray& frame) {
    const Crc c = Crc16(frame, int(frame.size()) - 1);
    frame.append(char(c.low));
    frame.append(char(c.high));
}
}  // namespace

QByteArray BuildReadReply(uint8_t station, uint8_t function, const QByteArray& data) {
    QByteArray f;
    f.reserve(data.size() + 5);
    // The count field is a single byte, so `data` may hold at most 255 bytes.
    f.append(char(station)).append(char(function)).append(char(uint8_t(data.size())));
    f += data;
    AppendCrc(f);
    return f;
}

QByteArray BuildFrame6(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5) {
    QByteArray f;
    f.reserve(8);
    for (uint8_t b : {b0, b1, b2, b3, b4, b5}) f.append(char(b));
    AppendCrc(f);
    return f;
}

QByteArray BuildReadRequest(uint8_t station, uint8_t function, uint16_t start, uint16_t count) {
    return BuildFrame6(station, function, uint8_t(start >> 8), uint8_t(start & 0xFF), uint8_t(count >> 8),
                       uint8_t(count & 0xFF));
}

QByteArray BuildWriteRegister(uint8_t station, uint8_t addrHigh, uint8_t addrLow, uint8_t valueHigh, uint8_t valueLow) {
    return BuildFrame6(station, 0x06, addrHigh, addrLow, valueHigh, valueLow);
}

QByteArray BuildWriteCoil(uint8_t station, uint8_t addrHigh, uint8_t addrLow, int value) {
    // Only the value 1 switches the coil on (FF 00); any other number, 2 included, sends 00 00.
    return BuildFrame6(station, 0x05, addrHigh, addrLow, value == 1 ? 0xFF : 0x00, 0x00);
}

std::optional<QByteArray> BuildWriteRegisters(uint8_t station, uint16_t start, const QByteArray& data) {
    // Registers are two bytes each, and 254 is the largest even number that fits the one-byte
    // count written below.
    if (data.isEmpty() || data.size() % 2 != 0 || data.size() > 254) return std::nullopt;
    const int n = int(data.size()) / 2;
    QByteArray f;
    f.reserve(9 + 2 * n);
    f.append(char(station));
    f.append(char(0x10));
    f.append(char(start >> 8));
    f.append(char(start & 0xFF));
    f.append(char(n >> 8));
    f.append(char(n & 0xFF));
    f.append(char(2 * n));
    f.append(data);
    AppendCrc(f);
    return f;
}

int ExpectedReplyLength(const QByteArray& request) {
    // Three header bytes, the data and two CRC bytes: a count of 100 gives 205.
    return request.size() > 5 ? 5 + 2 * uint8_t(request[5]) : 0;
}

std::optional<uint16_t> ReplyRegister(const QByteArray& reply, int k) {
    const int hi = 3 + 2 * k;
    if (k < 0 || reply.size() <= hi + 1) return std::nullopt;
    return uint16_t(uint8_t(reply[hi]) << 8 | uint8_t(reply[hi + 1]));
}

std::optional<uint8_t> ReplyFunction(const QByteArray& reply) {
    if (reply.size() < 2) return std::nullopt;
    // Returned as it came: an exception to function 03 gives 0x83.
    return uint8_t(reply[1]);
}

}  // namespace modbus
