#pragma once
// Request frames the program sends. Multi-byte fields travel high byte first,
// the CRC low byte first.
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace modbus {

// station, function, start high, start low, count high, count low, CRC.
// Function 0x03 for holding registers, 0x04 for record memory (where the
// start is a byte offset), any code for the real-time read.
QByteArray BuildReadRequest(uint8_t station, uint8_t function, uint16_t start, uint16_t count);

// The same eight-byte layout from its six bytes as given (the real-time read
// builds its request from four operator fields).
QByteArray BuildFrame6(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5);

// Function 0x06.
QByteArray BuildWriteRegister(uint8_t station, uint8_t addrHigh, uint8_t addrLow, uint8_t valueHigh, uint8_t valueLow);

// Function 0x05: 0xFF00 for ON (value 1), 0x0000 for anything else.
QByteArray BuildWriteCoil(uint8_t station, uint8_t addrHigh, uint8_t addrLow, int value);

// Function 0x10: `data` holds the 2n bytes of the n registers, high byte
// first. n is at most 127 (the byte count is one byte).
std::optional<QByteArray> BuildWriteRegisters(uint8_t station, uint16_t start, const QByteArray& data);

// The reply to a read that brings `data` whole: station, function, byte
// count, the data, CRC (what a block read in pieces shows as its reply).
QByteArray BuildReadReply(uint8_t station, uint8_t function, const QByteArray& data);

// 5 + 2 x byte 5 of an eight-byte request: the full reply length of a read.
int ExpectedReplyLength(const QByteArray& request);

// Register k (from 0) of a read reply, at bytes 3 + 2k and 4 + 2k; nothing
// when those bytes did not arrive.
std::optional<uint16_t> ReplyRegister(const QByteArray& reply, int k);

// The function code of a reply, or nothing when it has fewer than two bytes.
std::optional<uint8_t> ReplyFunction(const QByteArray& reply);

}  // namespace modbus
