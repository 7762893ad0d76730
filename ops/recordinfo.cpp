/*
 * Asks a station for its record count and then for its record pointer, gathering both exchanges in
 * one result. The count is announced between the two, so a listener sees a result whose pointer
 * part is still unset.
 */
#include "recordinfo.h"

#include "frames.h"
#include "link.h"
#include "recordlayout.h"
#include "registermap.h"

namespace ops {
namespace {
namespace reg = modbus::reg;
namespace wait = modbus::wait;
}  // namespace

RecordInfo::RecordInfo(modbus::ModbusLink& link, const RecordInfoOptions& options, QObject* parent)
    : QObject(parent), link_(link), options_(options) {}

RecordInfoResult RecordInfo::run(uint8_t station) {
    RecordInfoResult r;
    Request count;
    count.bytes = modbus::BuildReadRequest(station, reg::kReadRegisters, reg::kRecordCount, 1);
    count.wait = wait::kRead;
    count.threshold = modbus::ExpectedReplyLength(count.bytes);
    r.count = Ask(link_, count, options_.exchange);
    // A request that never went out, or a wait cut off, ends the run here without countRead; a
    // reply that merely failed goes on to the signal.
    if (!r.count.sent || r.count.interrupted) return r;
    // A value is taken only from a reply that answers its request.
    if (r.count.ok()) {
        const QByteArray frame = r.count.frame();
        r.countRegister = modbus::ReplyRegister(frame, 0);
        r.records = records::RecordCountFromReply(frame);
    }
    emit countRead(r);
    if (!r.count.ok() && options_.stopAtFailedCount) return r;

    Request pointer;
    pointer.bytes = modbus::BuildReadRequest(station, reg::kReadRegisters, reg::kRecordPointer, reg::kRecordPointerCount);
    pointer.wait = wait::kReadPointer;
    pointer.threshold = modbus::ExpectedReplyLength(pointer.bytes);
    pointer.appendCommand = options_.appendPointer;
    // Clearing the state would remove the count's reply, so the option to keep it is passed on
    // inverted.
    pointer.clearState = !options_.keepCountReply;
    r.pointer = Ask(link_, pointer, options_.exchange);
    if (r.pointer.ok()) r.pointerBytes = records::RecordPointerFromReply(r.pointer.frame());
    return r;
}

}  // namespace ops
