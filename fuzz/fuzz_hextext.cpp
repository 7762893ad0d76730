// The hexadecimal texts of frames, and the record line made from a data text.
#include "fuzzsupport.h"
#include "hextext.h"
#include "operatorinput.h"
#include "recordlayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::Bytes(data, size);

    // Reply text: " XX" for each byte; read back it gives the bytes again.
    const QString reply = modbus::ShowHex(bytes);
    FUZZ_CHECK(reply.size() == 3 * bytes.size());
    FUZZ_CHECK(QByteArray::fromHex(reply.toLatin1()) == bytes);
    FUZZ_CHECK(reply == reply.toUpper());
    // Request text: "XX " for each byte.
    const QString request = modbus::RequestText(bytes);
    FUZZ_CHECK(request.size() == 3 * bytes.size());
    FUZZ_CHECK(QByteArray::fromHex(request.toLatin1()) == bytes);
    // Data text: the bytes between the header and the CRC.
    const QString dataText = modbus::ShowModbusDateHex(bytes);
    if (bytes.size() < 6) FUZZ_CHECK(dataText.isEmpty());
    else FUZZ_CHECK(dataText == modbus::ShowHex(bytes.mid(3, bytes.size() - 5)));

    // A text as the operator or a file gives it.
    const QString text = fuzz::Utf8(data, size);
    if (const auto b = modbus::ParseHexByte(text)) FUZZ_CHECK(modbus::ParseHexByte(modbus::FormatHex(*b)) == b);
    for (int channels = 1; channels <= 3; ++channels) (void)records::DoneData(text, channels);
    (void)records::DoneData(dataText, 1);
    return 0;
}
