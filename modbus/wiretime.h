#pragma once
// How long bytes take on the line. Two rules, for two questions:
//
//   WireTime  how long to wait at most: 11 bits a byte (start, 8 data,
//             parity or a second stop, stop), rounded up. The verified
//             exchange's waits and quiet gaps use it, so that no setting
//             of the line makes them too short.
//   LineMs    when a request has landed and the recorder acts on it: 10
//             bits a byte (8N1) and the silence of 3.5 characters that ends
//             the frame, rounded up. 同步时钟 sends coil 8 this long before
//             the second it writes, and the clock's drift is read from this
//             moment.
#include <QtGlobal>
#include <chrono>

namespace modbus {

std::chrono::milliseconds WireTime(int bytes, qint32 baud);
int LineMs(int bytes, int baud);

}  // namespace modbus
