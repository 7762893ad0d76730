#pragma once
// Modbus RTU framing as the simulated recorder sees it. Written apart from the
// program's own frame code on purpose: a peer that shares the master's CRC or
// address table could not catch a mistake in them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// CRC-16/MODBUS: polynomial 0xA001 (0x8005 reflected), start 0xFFFF, no final
// XOR. On the wire the low byte goes first.
uint16_t Crc16(const uint8_t* data, size_t length);

// Appends the CRC of everything in `frame`, low byte first.
void AppendCrc(Bytes& frame);

// True when the last two bytes are the CRC (low, high) of the bytes before.
bool CrcOk(const uint8_t* data, size_t length);
inline bool CrcOk(const Bytes& f) { return CrcOk(f.data(), f.size()); }

// Length of the request starting at `data`, from its function code (and byte
// count where the function has one): > 0 the length, 0 a function whose
// request length is unknown, -1 not enough bytes to tell yet.
int RequestLength(const uint8_t* data, size_t available);

// One piece of a burst: a whole request with a right CRC, or the bytes
// between such requests (noise, a cut or damaged frame).
struct Piece {
    Bytes bytes;
    bool request = false;
};

// Splits one burst of bytes (what arrived between two silences) into pieces,
// in order. A request of a function whose length is not known can only be
// recognised as the whole rest of the burst.
std::vector<Piece> SplitBurst(const Bytes& burst);

// station, function | 0x80, code, CRC.
Bytes ExceptionReply(uint8_t station, uint8_t function, uint8_t code);

// Exception codes the recorder uses.
inline constexpr uint8_t kIllegalFunction = 0x01;
inline constexpr uint8_t kIllegalAddress = 0x02;
inline constexpr uint8_t kIllegalValue = 0x03;

}  // namespace sim
