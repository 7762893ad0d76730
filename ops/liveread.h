#pragma once
// The real-time read: one request for the live registers and the values of
// its reply. With the fixed waits the reply is taken after twice 100 ms, the
// exchange shown as running (exchangeRan) between the two; with the verified
// exchange as soon as it is in, and shown as running when the exchange ended.
// Showing the reply and the values is the caller's.
#include "exchange.h"
#include "realtimedata.h"

#include <QList>
#include <QObject>
#include <cstdint>
#include <span>

namespace modbus {
class ModbusLink;
}

namespace ops {

// What is asked for: the function, the first register (0-based on the wire)
// and the number of registers, as the window's fields give them.
struct LiveRequest {
    uint8_t function = 0x03;
    uint8_t startLow = 0;
    uint8_t count = 1;
};

struct LiveReading {
    Exchange exchange;  // `interrupted`: cut off in its wait, nothing of it is kept
    uint8_t count = 0;   // registers asked for
    // The signed value of each register asked for whose bytes came in an
    // answered reply (65535, "no value", as 0).
    QList<int> values;
    // The texts of the value boxes 0 .. boxes - 1 ("#00.00" of value k over
    // divisors[k]); a value without its divisor, or one that did not come,
    // has none (its box keeps its text).
    QList<realtime::ValueText> texts(std::span<const int16_t> divisors, int boxes) const;
};

class LiveRead : public QObject {
    Q_OBJECT
public:
    LiveRead(modbus::ModbusLink& link, const ExchangeOptions& options, QObject* parent = nullptr);

    LiveReading read(uint8_t station, const LiveRequest& what);

signals:
    // The request went out and the exchange runs (the window's green lamp):
    // with the fixed waits halfway through the wait, with the verified
    // exchange once it has ended. Not after a request that could not be sent
    // or a wait cut off before that point.
    void exchangeRan();

private:
    modbus::ModbusLink& link_;
    ExchangeOptions options_;
};

}  // namespace ops
