// The settings files' parsers: comm.set, ModSet.set, link.set, ports.set, and the
// defaults as the operator types them.
#include "defaultsinput.h"
#include "fuzzsupport.h"
#include "linksettings.h"
#include "portresolver.h"
#include "settingsfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::Bytes(data, size);
    QString why;
    if (const auto comm = settings::ParseCommSet(bytes, &why)) FUZZ_CHECK(comm->baudRate >= 1);
    else FUZZ_CHECK(!why.isEmpty() && why.size() < 200);
    why.clear();
    if (!settings::ParseModSet(bytes, &why)) FUZZ_CHECK(!why.isEmpty() && why.size() < 200);

    if (const auto link = settings::ParseLinkSettings(QString::fromLatin1(bytes))) {
        FUZZ_CHECK(link->timeoutMs >= settings::kTimeoutMinMs && link->timeoutMs <= settings::kTimeoutMaxMs);
        FUZZ_CHECK(settings::ParseLinkSettings(settings::FormatLinkSettings(*link)) == link);
    }

    const QStringList lines = modbus::SplitPortsLines(bytes);
    for (const QString& line : lines) FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));
    for (int n = 0; n <= 26; ++n) FUZZ_CHECK(!modbus::PortFromLines(lines, n).contains(u'\n'));

    const QStringList fields = QString::fromUtf8(bytes).split(u',');
    (void)settings::ReadDefaultsInput(fields.value(0), fields.value(1), fields.value(2));
    return 0;
}
