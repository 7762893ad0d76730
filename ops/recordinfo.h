#pragma once
// The record information: the record count (register 38), then the record
// pointer, the bytes of record memory in use (registers 39 and 40), each an
// exchange of its own. Nothing here touches a widget: the caller shows the
// replies and the values, the count as soon as it is in (countRead) and the
// pointer from the result.
#include "exchange.h"

#include <QObject>
#include <cstdint>
#include <optional>

namespace modbus {
class ModbusLink;
}

namespace ops {

struct RecordInfoOptions {
    ExchangeOptions exchange;
    // How the pointer's request shows itself: after the count's request in
    // the command box, and with the count's reply left in the reply box until
    // its own arrives (the window); or on its own in both.
    bool appendPointer = false;
    bool keepCountReply = false;
    // Whether a count that was not answered ends the record information
    // before the pointer is asked for, or the pointer is read all the same.
    bool stopAtFailedCount = false;
};

struct RecordInfoResult {
    Exchange count;
    Exchange pointer;  // not sent when the count's exchange was not, or was cut off
    // The register 38 of an answered reply, and the record count it gives (a
    // signed 16-bit number: 32768 and above are no count).
    std::optional<uint16_t> countRegister;
    std::optional<int> records;
    // Register 39 of an answered reply: the bytes of record memory in use.
    std::optional<int> pointerBytes;
    // One of the two exchanges was cut off (the window closing, the port lost).
    bool interrupted() const { return count.interrupted || pointer.interrupted; }
    int retries() const { return count.retries() + pointer.retries(); }
};

class RecordInfo : public QObject {
    Q_OBJECT
public:
    RecordInfo(modbus::ModbusLink& link, const RecordInfoOptions& options, QObject* parent = nullptr);

    // Reads the count and the pointer of `station`. The pointer is not asked
    // for after a count request that could not be sent or whose wait was cut
    // off (nor after one not answered, with stopAtFailedCount).
    RecordInfoResult run(uint8_t station);

signals:
    // The count's exchange ran to its end (answered or not), before the
    // pointer is asked for.
    void countRead(const ops::RecordInfoResult& soFar);

private:
    modbus::ModbusLink& link_;
    RecordInfoOptions options_;
};

}  // namespace ops
