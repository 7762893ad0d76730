// The settings files' parsers: comm.set, ModSet.set, link.set, ports.set, fleet.set,
// archive.set, and the defaults as the operator types them.
#include "archivesettings.h"
#include "defaultsinput.h"
#include "fleetfile.h"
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

    // fleet.set: a fault names a line of the file, or none; a file that
    // parses holds recorders of one baud rate a port and names them once.
    const settings::FleetParse fleet = settings::ParseFleetFile(bytes);
    if (!fleet.ok()) {
        FUZZ_CHECK(fleet.entries.isEmpty() && fleet.fault->line >= 0 && fleet.fault->line <= bytes.count('\n') + 1);
    } else {
        FUZZ_CHECK(!fleet.entries.isEmpty());
        for (const settings::FleetEntry& a : fleet.entries) {
            FUZZ_CHECK(a.station >= 1 && a.station <= 250 && !a.name.isEmpty() && !a.port().isEmpty());
            for (const settings::FleetEntry& b : fleet.entries)
                if (&a != &b) FUZZ_CHECK(a.name != b.name && (a.port().toUpper() != b.port().toUpper() || a.baud == b.baud));
        }
    }

    // archive.set: what parses can be kept and comes back the same through
    // its text; a fault names a line.
    why.clear();
    if (const auto a = archive::ParseArchiveSettings(QString::fromUtf8(bytes), &why)) {
        FUZZ_CHECK(!archive::ArchiveSettingsProblem(*a));
        FUZZ_CHECK(archive::ParseArchiveSettings(archive::FormatArchiveSettings(*a)) == a);
    } else {
        FUZZ_CHECK(why.startsWith(u"第 "));
    }

    const QStringList fields = QString::fromUtf8(bytes).split(u',');
    (void)settings::ReadDefaultsInput(fields.value(0), fields.value(1), fields.value(2));
    return 0;
}
