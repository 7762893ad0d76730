/*
 * Turns the argument list into either a checked job description or a text with an exit code.
 * ParseCommandLine declares the options, answers help and version requests, rejects options
 * foreign to the command, then fills one Invocation from the command line and the settings files.
 * The ...Problem helpers share a convention: they write into that Invocation and return a message
 * when something is wrong, nothing when it may go on. Order matters: the folders are settled
 * before any settings file or default archive path is derived from them, and station and port
 * before the recorder's default name.
 */
#include "options.h"

#include "archive.h"
#include "filelocations.h"
#include "output.h"
#include "portresolver.h"
#include "safefile.h"
#include "linksettings.h"
#include "messages.h"
#include "settingsfiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>
#include <set>

namespace cli {
namespace {

// Goes into the parser's general help, above its generated list of options. The ranges and
// defaults here are typed by hand, as they are in the per-command texts, the option descriptions
// and the error messages, so a changed limit has to be changed in each of these places as well as
// in the check itself.
const char* kDescription =
    "The recorder's jobs from a terminal, a script or cron.\n"
    "\n"
    "Commands:\n"
    "  ports                     serial devices of this machine and their COM numbers\n"
    "  info                      record count, pointer and pages; recording interval;\n"
    "                            the recorder's clock against the PC's; channel 1 parameters\n"
    "  clock                     reads the recorder's clock\n"
    "    --set-now               writes the PC's time on a second boundary, reads it back\n"
    "    --set \"YYYY-MM-DD hh:mm:ss\"  writes the given time, reads it back\n"
    "  interval [SECONDS]        reads the recording interval, or writes it (1-9999)\n"
    "                            and reads it back\n"
    "  download                  reads the record information and every stored record\n"
    "    --out FILE              written when the download is complete (default: standard output)\n"
    "    --format xlsx|csv|txt|json  (default: from the name of --out, else csv)\n"
    "    --from T, --to T        only records from/to T: YYYY-MM-DD[ hh:mm[:ss]]\n"
    "    --raw FILE              also appends the data texts as page.txt lines to FILE\n"
    "    --recorder NAME         the recorder's name in the archive, 1-64 characters\n"
    "                            (default: port and station, \"COM4-1\")\n"
    "    --archive FILE          the archive to keep it in (default: archive.sqlite in the\n"
    "                            data folder), or postgresql://[user@]host[:port]/dbname\n"
    "                            for a PostgreSQL server's (its password from ~/.pgpass\n"
    "                            or PGPASSWORD, never in the URL)\n"
    "    --no-archive            does not keep it in the archive\n"
    "    --new                   reads only the records stored since the recorder's last\n"
    "                            download in the archive, when its memory still begins with\n"
    "                            the records archived then (else everything, a fresh start);\n"
    "                            --out, --raw then hold the records read this time\n"
    "  live                      one line per reading: ISO time, value, unit\n"
    "    --interval MS           between readings (default 1000)\n"
    "    --count N               this many readings (default: until Ctrl-C)\n"
    "  decode FILE               decodes a saved page.txt or data text; no recorder needed;\n"
    "                            takes --out, --format, --from and --to as download does\n"
    "    --unique                each record once, where it is first seen\n"
    "  archive recorders|downloads|gaps|conflicts\n"
    "                            what the record archive holds: its recorders, their\n"
    "                            downloads, the gaps against the recording interval\n"
    "                            (from, to, records missing), values that differ\n"
    "    --archive FILE          (default: archive.sqlite in the data folder)\n"
    "    --recorder NAME         only this recorder\n"
    "    --interval SECONDS      gaps: the recording interval (default: the most common\n"
    "                            spacing of the recorder's records)\n"
    "  archive export            a recorder's archived records as one file\n"
    "    --recorder NAME         (needed) the recorder\n"
    "    --from T, --to T        only the records from/to T\n"
    "    --out FILE, --format csv|xlsx|json  as download takes them\n"
    "  archive import FILE...    brings saved files into the archive, each as a download\n"
    "                            of its own: page.txt, data.txt, the program's workbook\n"
    "                            or CSV file, told by their contents; a record already\n"
    "                            there adds nothing; the files are only read\n"
    "    --recorder NAME         the recorder the files came from (required)\n"
    "    --archive FILE          (default: archive.sqlite in the data folder)\n"
    "  fleet check|info|clock|download  every recorder of the fleet file, those on different ports\n"
    "                            at the same time, those on one port one after another;\n"
    "                            a summary table on standard error\n"
    "    --fleet FILE            the fleet file (default: fleet.set beside comm.set)\n"
    "    --set-now               clock: writes the PC's time into each recorder, reads it back\n"
    "    --new                   download: only the records stored since the last download\n"
    "    --out-dir DIR           download: also one file a recorder, DIR/<name>.<format>\n"
    "    --format xlsx|csv|txt|json  the format of those files (default csv)\n"
    "    --archive FILE          download: the archive (default: archive.sqlite in the data folder)\n"
    "\n"
    "km4706 COMMAND --help explains one command, with an example.\n"
    "\n"
    "The port, baud rate and station default to comm.set and ModSet.set in the\n"
    "program's folder, or in ~/.config/km4706-soil when the program is installed\n"
    "in a folder it cannot write (such a folder's own comm.set and ModSet.set are\n"
    "read until the window saves a copy there), or in --dir; the reply timeout's\n"
    "ceiling and the retries to link.set there (--timeout auto learns each\n"
    "recorder's reply time under that ceiling and keeps it in the archive);\n"
    "COMn is looked up in ports.set there.";

// Appended after the parser's own help text, because the application description is printed before
// the option list and this belongs below it. In the cron example the backslash before the percent
// sign has to reach the reader: cron takes a bare % in a command as a line break, so the doubled
// backslash here prints as one. The text is joined with +, not passed through arg(), so %F is not
// at risk of being read as a placeholder.
const char* kExitCodes =
    "\nExit codes:\n"
    "  0    done\n"
    "  1    the recorder failed: no reply, an exception, a verification shortfall,\n"
    "       the port lost during the command; decode: no record in the file\n"
    "  2    usage error: a bad command, option or value (nothing was sent)\n"
    "  3    the port cannot be opened: absent, busy or no permission\n"
    "  130  ended by Ctrl-C (128 + the signal's number for SIGTERM and SIGHUP);\n"
    "       \"live\" without --count ends by Ctrl-C with 0\n"
    "A download cut short keeps what was read in FILE.partial and leaves FILE untouched.\n"
    "A download is archived even when the archive fails: it is written to its files,\n"
    "the archive's fault is named and the exit code is 1.\n"
    "Standard output carries data only; summaries and errors go to standard error.\n"
    "\n"
    "Example (cron, every night at 02:00):\n"
    "  0 2 * * * km4706 download --port COM4 --out \"$HOME/soil/$(date +\\%F).csv\"\n";

// "km4706 COMMAND --help": what the command does, its options and an example.
const char* kLinkOptions =
    "\nThe recorder is reached through --port COMn|DEVICE, --baud RATE and --station N\n"
    "(defaults from comm.set and ModSet.set), with --timeout auto|MS, --retries N or\n"
    "--fixed-waits; -v prints every frame to standard error. See km4706 --help.\n";

// Picks the command's text and, for commands that talk to one recorder, adds kLinkOptions.
// onRecorder starts out true, so a command without a single-recorder link has to clear it in its
// own case, as ports, decode, archive and fleet do. The switch has no default: a new Command needs
// a case here, or its help would consist of the link options alone.
QString CommandHelp(Command c) {
    const char* text = "";
    bool onRecorder = true;
    switch (c) {
    case Command::Ports:
        onRecorder = false;
        text =
            "Usage: km4706 ports [--json] [--dir DIR]\n"
            "\n"
            "Lists the serial devices of this machine, one a line: the device, its COM\n"
            "numbers (from ports.set), description, manufacturer, serial number and\n"
            "vendor:product. Then the lines of ports.set whose device the system does not\n"
            "list (a pseudo-terminal, an adapter that is unplugged). Nothing is sent.\n"
            "\n"
            "  --json      one JSON object a line\n"
            "  --dir DIR   the folder of ports.set\n"
            "\n"
            "Example:\n"
            "  km4706 ports\n";
        break;
    case Command::Info:
        text =
            "Usage: km4706 info [--json] [link options]\n"
            "\n"
            "Reads the record count, the record pointer and the pages it makes, the\n"
            "recording interval, the recorder's clock against the PC's (the difference in\n"
            "seconds, positive when the recorder is ahead) and the parameters of channel 1.\n"
            "Nothing is written.\n"
            "\n"
            "  --json      one JSON object\n"
            "\n"
            "Example:\n"
            "  km4706 info --port COM4\n";
        break;
    case Command::Clock:
        text =
            "Usage: km4706 clock [--set-now | --set \"YYYY-MM-DD hh:mm:ss\"] [--json] [link options]\n"
            "\n"
            "Without an option, reads the recorder's clock and its difference from the PC's\n"
            "clock, measured at the moment the recorder read it. --set-now writes the PC's\n"
            "time so that the recorder's new second begins as the PC's does; --set writes\n"
            "the time given (years 2000 to 2099). Either reads the clock back and reports\n"
            "the difference before and after; it ends with 1 when the clock read back is\n"
            "more than a second from the time written.\n"
            "\n"
            "  --set-now   write the PC's time\n"
            "  --set T     write the time T\n"
            "  --json      one JSON object\n"
            "\n"
            "Examples:\n"
            "  km4706 clock\n"
            "  km4706 clock --set-now --port COM4\n"
            "  km4706 clock --set \"2030-01-02 03:04:05\"\n";
        break;
    case Command::Interval:
        text =
            "Usage: km4706 interval [SECONDS] [--json] [link options]\n"
            "\n"
            "Reads the recording interval, in seconds. With SECONDS (1 to 9999), writes it\n"
            "first and reads it back; it ends with 1 when the recorder kept another value.\n"
            "\n"
            "  --json      one JSON object\n"
            "\n"
            "Examples:\n"
            "  km4706 interval\n"
            "  km4706 interval 300\n";
        break;
    case Command::Download:
        text =
            "Usage: km4706 download [--out FILE] [--format xlsx|csv|txt|json] [--from T] [--to T]\n"
            "                       [--raw FILE] [--recorder NAME] [--archive FILE | --no-archive]\n"
            "                       [--json] [link options]\n"
            "\n"
            "Reads the record count and pointer, then every stored record, checks the\n"
            "records read against the count and writes them. FILE is written only when the\n"
            "download is complete: one cut short (the port lost, Ctrl-C, blocks that stayed\n"
            "lost) leaves FILE alone and keeps what was read in FILE.partial; a complete one\n"
            "removes an older FILE.partial. Without --out the records go to standard output\n"
            "(CSV without a byte-order mark). The summary line goes to standard error, and\n"
            "a progress bar too when that is a terminal. What was read also goes into the\n"
            "record archive, each record once however often it is downloaded; a fault of\n"
            "the archive never costs the files, and ends with 1.\n"
            "\n"
            "  --out FILE       the file to write\n"
            "  --format F       xlsx (the window's workbook), csv (UTF-8 with a byte-order mark,\n"
            "                   ISO 8601 times), txt (the rows of the window's \"处理数据\") or json\n"
            "                   (JSON Lines); default: from the name of --out, else csv\n"
            "  --from T, --to T only the records from/to T: YYYY-MM-DD[ hh:mm[:ss]]\n"
            "  --raw FILE       also append each block read as a page.txt line to FILE\n"
            "  --recorder NAME  the recorder's name in the archive, 1-64 characters\n"
            "                   (default: the port and the station, such as COM4-1)\n"
            "  --archive FILE   the archive (default: archive.sqlite in the data folder), or\n"
            "                   postgresql://[user@]host[:port]/dbname: a PostgreSQL server's,\n"
            "                   its password from ~/.pgpass or PGPASSWORD\n"
            "  --no-archive     keep nothing in the archive\n"
            "  --json           the summary as one JSON object\n"
            "\n"
            "Examples:\n"
            "  km4706 download --port COM4 --out records.csv\n"
            "  km4706 download --out june.xlsx --from 2026-06-01 --to 2026-06-30\n";
        break;
    case Command::Live:
        text =
            "Usage: km4706 live [--interval MS] [--count N] [--json] [link options]\n"
            "\n"
            "Reads the live value of channel 1, one line a reading: ISO time, value, unit.\n"
            "Without --count it reads until Ctrl-C, and then ends with 0.\n"
            "\n"
            "  --interval MS   between readings, 1 to 65535 (default 1000)\n"
            "  --count N       this many readings (default 0: until Ctrl-C)\n"
            "  --json          one JSON object a reading\n"
            "\n"
            "Example:\n"
            "  km4706 live --interval 5000 --count 12\n";
        break;
    case Command::Decode:
        onRecorder = false;
        text =
            "Usage: km4706 decode FILE [--unique] [--out FILE] [--format xlsx|csv|txt|json]\n"
            "                     [--from T] [--to T] [--json] [--dir DIR]\n"
            "\n"
            "Decodes a saved page.txt (or a data text) without the recorder, into the\n"
            "formats of download. It takes the files the window's \"打开…\" takes: text in\n"
            "UTF-8, at most 64 MiB. page.txt marks no boundary between downloads, so after\n"
            "several downloads it holds each record once a download: the records seen again\n"
            "(the same ten bytes) are counted on standard error, and --unique keeps each\n"
            "record once, where it is first seen. A file without a record ends with 1.\n"
            "\n"
            "  --unique         each record once\n"
            "  --out FILE       the file to write (default: standard output)\n"
            "  --format F       xlsx, csv, txt or json, as for download\n"
            "  --from T, --to T only the records from/to T\n"
            "  --json           the summary as one JSON object\n"
            "  --dir DIR        the folder of ModSet.set (the channels' point types)\n"
            "\n"
            "Examples:\n"
            "  km4706 decode page.txt --unique --out records.csv\n"
            "  km4706 decode page.txt --format txt | less\n";
        break;
    case Command::Archive:
        onRecorder = false;
        text =
            "Usage: km4706 archive recorders|downloads|gaps|conflicts [--recorder NAME]\n"
            "                      [--interval SECONDS] [--archive FILE] [--json] [--dir DIR]\n"
            "       km4706 archive export --recorder NAME [--from T] [--to T]\n"
            "                      [--out FILE] [--format csv|xlsx|json] [--archive FILE]\n"
            "\n"
            "Lists what the record archive holds: its recorders; their downloads; the gaps\n"
            "in each recorder's records against the recording interval (from, to and the\n"
            "records missing); and the conflicts, records downloaded again with another\n"
            "value (the first value stays). export writes one recorder's records, each\n"
            "once, in the recorder's local time with its UTC offset, as CSV (to standard\n"
            "output without --out), a workbook or JSON Lines. Nothing is sent and no\n"
            "archive is made.\n"
            "\n"
            "  --recorder NAME     only this recorder\n"
            "  --from T, --to T    export: only the records from/to T (YYYY-MM-DD [hh:mm[:ss]])\n"
            "  --out FILE          export: the file (csv, xlsx or json by its ending)\n"
            "  --format F          export: csv, xlsx or json\n"
            "  --interval SECONDS  gaps: the recording interval (default: the most common\n"
            "                      spacing of the recorder's records)\n"
            "  --archive FILE      the archive (default: archive.sqlite in the data folder)\n"
            "  --json              one JSON object a line\n"
            "  --dir DIR           the folder whose archive.sqlite is read\n"
            "\n"
            "Examples:\n"
            "  km4706 archive recorders\n"
            "  km4706 archive gaps --recorder COM4-1\n"
            "  km4706 archive export --recorder COM4-1 --from 2019-03-01 --out march.xlsx\n";
        break;
    case Command::Fleet:
        text =
            "Usage: km4706 fleet check|info|clock|download [--fleet FILE] [--json] [--timeout auto|MS] [--retries N]\n"
            "       km4706 fleet clock [--set-now]\n"
            "       km4706 fleet download [--new] [--out-dir DIR [--format xlsx|csv|txt|json]]\n"
            "                             [--archive FILE | --no-archive]\n"
            "       km4706 fleet check [--archive FILE | --no-archive]\n"
            "\n"
            "Works through every recorder of the fleet file. Recorders on different ports run\n"
            "at the same time, each port on a thread of its own; recorders on one port (one\n"
            "RS-485 bus) one after another on the one open port, each request to its station.\n"
            "A recorder that does not answer costs its own timeout and retries once; no\n"
            "recorder on another port waits for it, and an unplugged adapter ends only the\n"
            "recorders on that port. The archive keeps which recorders failed a download:\n"
            "the next download asks each of them once, without retries, for its record\n"
            "count, and reports it failed at once when that goes unanswered; one that\n"
            "answers is read as usual, and a success takes it off the list.\n"
            "\n"
            "  check     reads each recorder's record count and pointer and its clock against\n"
            "            the PC's (the drift, positive when the recorder is ahead), with its\n"
            "            retries, and names the recorders that failed the last download\n"
            "  info      also its recording interval and the parameters of channel 1, one\n"
            "            line a recorder on standard output\n"
            "  clock     reads each recorder's clock against the PC's; with --set-now writes\n"
            "            the PC's time as km4706 clock --set-now does, and reads it back: a\n"
            "            clock more than a second from the time written is a failure\n"
            "  download  reads each recorder's point type (its parameter block), clock, record\n"
            "            count and pointer, then its records, and keeps them in the record\n"
            "            archive under its name, with its port, station and baud rate\n"
            "            (when the archive cannot take them and --out-dir holds no file of\n"
            "            them, they are kept in data/<name>-<yyyyMMdd-HHmmss>.txt of the data\n"
            "            folder, or in --out-dir, as page.txt lines for km4706 archive import)\n"
            "\n"
            "  --fleet FILE   the fleet file (default: fleet.set beside comm.set, per user when\n"
            "                 the program is installed)\n"
            "  --set-now      clock: write the PC's time into each recorder\n"
            "  --new          only the records stored since each recorder's last download in the\n"
            "                 archive (as km4706 download --new)\n"
            "  --out-dir DIR  also writes each complete download to DIR/<name>.<format>\n"
            "  --format F     xlsx, csv, txt or json (default csv)\n"
            "  --archive FILE the archive (default: archive.sqlite in the data folder)\n"
            "  --no-archive   download: keeps nothing in the archive, neither the records nor\n"
            "                 which recorders failed, and gives each its retries at once\n"
            "  --json         one JSON object a recorder on standard output\n"
            "\n"
            "At the end a table on standard error: name, port, station, outcome, records\n"
            "read and new to the archive, seconds taken, clock drift where it was read.\n"
            "Each failure is named on a line of its own.\n"
            "\n"
            "The fleet file holds one line a recorder, name,port,station,baud, where the\n"
            "port is COMn (looked up in ports.set) or a device path. Blank lines and lines\n"
            "beginning with # are passed over. One port is one bus at one baud rate. A bad\n"
            "line is named with its number, and nothing is sent. For example:\n"
            "\n"
            "  # name,port,station,baud\n"
            "  greenhouse,COM4,1,9600\n"
            "  field-north,/dev/ttyUSB1,1,38400\n"
            "  field-south,/dev/ttyUSB1,2,38400\n"
            "\n"
            "Exit codes: 0 all succeeded; 1 any failed; 2 a bad fleet file or argument\n"
            "(nothing was sent); 3 no port at all could be opened; 130 Ctrl-C (what was read\n"
            "is kept in the archive).\n"
            "\n"
            "Examples:\n"
            "  km4706 fleet check\n"
            "  km4706 fleet download --new --out-dir \"$HOME/soil\" --format csv\n";
        onRecorder = false;
        break;
    }
    // Both parts are decoded as UTF-8, since some texts quote the window's Chinese labels. A
    // Latin-1 conversion would garble them.
    return QString::fromUtf8(text) + (onRecorder ? QString::fromUtf8(kLinkOptions) : QString());
}

// The one shape of a refusal: no Invocation, the usage exit code and the reason. Whatever had been
// filled in before the fault was found is dropped with it, so a caller cannot run a half-checked
// command.
Parsed Usage(const QString& why) { return {std::nullopt, kExitUsage, why}; }

// The words accepted as a command. The lookup is exact, so "Info" is unknown while "info" is
// found. The key found here also serves as the command's name in later messages. A command added
// here also needs its help in CommandHelp, its options in CommandOptions and a decision in
// NeedsRecorder.
const std::map<QString, Command> kCommands = {
    {QStringLiteral("ports"), Command::Ports},       {QStringLiteral("info"), Command::Info},
    {QStringLiteral("clock"), Command::Clock},       {QStringLiteral("interval"), Command::Interval},
    {QStringLiteral("download"), Command::Download}, {QStringLiteral("live"), Command::Live},
    {QStringLiteral("decode"), Command::Decode},     {QStringLiteral("archive"), Command::Archive},
    {QStringLiteral("fleet"), Command::Fleet},
};

// The options of one command; the global ones are taken by all.
std::set<QString> CommandOptions(Command c) {
    // Names the options per command only. Where an option belongs to just one action of a command,
    // such as --interval to "archive gaps" or --set-now to "fleet clock", it is let through here
    // and narrowed down later, once the action is known. Commands under default take the global
    // options alone; note that the command "interval" gets its seconds as a plain argument, not
    // through --interval.
    switch (c) {
    case Command::Clock: return {QStringLiteral("set-now"), QStringLiteral("set")};
    case Command::Download:
        return {QStringLiteral("out"),      QStringLiteral("format"),  QStringLiteral("from"),      QStringLiteral("to"),
                QStringLiteral("raw"),      QStringLiteral("recorder"), QStringLiteral("archive"), QStringLiteral("no-archive"),
                QStringLiteral("new")};
    case Command::Archive:
        return {QStringLiteral("archive"), QStringLiteral("recorder"), QStringLiteral("interval"), QStringLiteral("out"),
                QStringLiteral("format"),  QStringLiteral("from"),     QStringLiteral("to")};
    case Command::Decode:
        return {QStringLiteral("out"), QStringLiteral("format"), QStringLiteral("from"), QStringLiteral("to"),
                QStringLiteral("unique")};
    case Command::Live: return {QStringLiteral("interval"), QStringLiteral("count")};
    case Command::Fleet:
        return {QStringLiteral("fleet"), QStringLiteral("new"), QStringLiteral("format"), QStringLiteral("out-dir"),
                QStringLiteral("archive"), QStringLiteral("no-archive"), QStringLiteral("set-now")};
    default: return {};
    }
}
// The union of the sets in CommandOptions. An option missing from this list counts as global and
// is accepted with every command, so an option added to a command above must be added here too, or
// the check in ParseCommandLine will not refuse it elsewhere.
const std::set<QString> kAllCommandOptions = {
    QStringLiteral("set-now"), QStringLiteral("set"), QStringLiteral("out"),      QStringLiteral("format"),
    QStringLiteral("from"),    QStringLiteral("to"),  QStringLiteral("raw"),      QStringLiteral("interval"),
    QStringLiteral("count"),   QStringLiteral("recorder"), QStringLiteral("archive"), QStringLiteral("no-archive"),
    QStringLiteral("unique"),
    QStringLiteral("new"),     QStringLiteral("fleet"), QStringLiteral("out-dir"),
};

// A whole decimal number in lo..hi, nothing else ("12", not "12.0", "0x0C" or " 12").
std::optional<int> WholeIn(const QString& text, int lo, int hi) {
    // At most nine digits, so the largest text let through is 999999999, which fits a 32-bit int;
    // toInt below can therefore not overflow. Signs, and an empty text, fail the pattern as well.
    // Leading zeros pass and mean nothing: "010" is ten, as toInt reads base 10.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    const int v = text.toInt();
    // Both bounds are included: with 1 to 9999, "9999" is taken, while "0" and "10000" give
    // nothing. Callers build their own message from the empty result, as only they know the option
    // and its unit.
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// "YYYY-MM-DD hh:mm:ss" (or with T); the recorder keeps years 2000..2099.
std::optional<QDateTime> ClockTime(const QString& text) {
    // The pattern fixes the number of digits, so "2030-1-2 3:4:5" is refused; seconds are required
    // here, unlike in RangeTime. Space around the whole text is forgiven by the trim below.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[ T](\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern lets impossible values through, such as 2030-02-30 or 24:00:00; QDate and QTime
    // find those invalid. The year is held to the recorder's range here, before anything can be
    // sent to it.
    if (!d.isValid() || !t.isValid() || d.year() < 2000 || d.year() > 2099) return std::nullopt;
    return QDateTime(d, t);
}

// --from/--to: a date, or a date and a time to the minute or second. A date
// alone stands for its first second (--from) or its last (--to).
std::optional<QDateTime> RangeTime(const QString& text, bool end) {
    // The time is one optional group and the seconds another inside it, so three forms match: a
    // date, a date with hh:mm, and a date with hh:mm:ss. An hour alone, as in "2026-06-01 12",
    // matches none of them. Groups that took no part come back as empty strings, which is how the
    // code below tells the forms apart.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return std::nullopt;
    // Together with the inclusive test in Wanted this makes one date a whole day: --from
    // 2026-06-30 --to 2026-06-30 runs from 00:00:00 to 23:59:59 of that day. If the end stood for
    // midnight too, only a record at exactly 00:00:00 would be kept.
    if (m.captured(4).isEmpty()) return QDateTime(d, end ? QTime(23, 59, 59) : QTime(0, 0, 0));
    // A time to the minute covers that whole minute in the same way: --to "2026-06-30 12:30" ends
    // at 12:30:59, while --from with the same text begins at 12:30:00. Seconds that were given are
    // taken as they are.
    const int sec = m.captured(6).isEmpty() ? (end ? 59 : 0) : m.captured(6).toInt();
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), sec);
    if (!t.isValid()) return std::nullopt;
    return QDateTime(d, t);
}

// --from and --to, each a time or a date, the first not after the second.
std::optional<QString> TimeRangeProblem(const QCommandLineParser& p, Invocation* inv) {
    // Each bound is stored only when its option was given, so a bound left out stays an invalid
    // QDateTime. Wanted and the order check below both read an invalid bound as "no limit on this
    // side".
    for (const char* o : {"from", "to"}) {
        const QString opt = QString::fromLatin1(o);
        if (!p.isSet(opt)) continue;
        const auto t = RangeTime(p.value(opt), opt == u"to");
        if (!t)
            return QStringLiteral("--%1 needs a date YYYY-MM-DD, optionally with hh:mm or hh:mm:ss, not \"%2\"").arg(opt, p.value(opt));
        (opt == u"from" ? inv->from : inv->to) = *t;
    }
    // Compares the expanded times, not the texts, so the same date in both options is in order.
    // Equal bounds are allowed and select a single second. The message repeats what the user typed
    // instead of the expanded values.
    if (inv->from.isValid() && inv->to.isValid() && inv->from > inv->to)
        return QStringLiteral("--from %1 is later than --to %2").arg(p.value(QStringLiteral("from")), p.value(QStringLiteral("to")));
    return std::nullopt;
}

// Serves both for the value of --format and for the ending of an output file's name, which is why
// case is ignored ("JUNE.XLSX" is a workbook) and "jsonl" is accepted beside "json". An unknown or
// empty name gives nothing, and the caller decides: an unknown --format is an error, an unknown
// ending falls back to CSV.
std::optional<Format> FormatFrom(const QString& name) {
    const QString n = name.toLower();
    if (n == u"csv") return Format::Csv;
    if (n == u"xlsx") return Format::Xlsx;
    if (n == u"txt") return Format::Txt;
    if (n == u"json" || n == u"jsonl") return Format::Json;
    return std::nullopt;
}

// A file the command will write: its folder must exist and take files.
// `named` is how the message names it ("--out x.csv").
std::optional<QString> WriteProblem(const QString& named, const QString& path) {
    // Goes from the coarse reason to the fine one, so that the message names the real cause: a
    // folder given as a file first, then a missing or closed folder around it, then what stands at
    // the path itself. The file need not exist yet. Nothing is created or changed here, so a
    // refusal leaves the disk as it was.
    const QFileInfo fi(path);
    if (fi.isDir()) return QStringLiteral("%1 is a folder, not a file").arg(named);
    // absolutePath is the folder part of the path, resolved against the current directory. A bare
    // "x.csv" is therefore checked against the directory the command was started in.
    const QFileInfo dir(fi.absolutePath());
    if (!dir.isDir()) return QStringLiteral("%1: the folder %2 does not exist").arg(named, dir.filePath());
    if (!dir.isWritable()) return QStringLiteral("%1: the folder %2 is not writable").arg(named, dir.filePath());
    if (const QString kind = NonRegularWords(path); !kind.isEmpty()) return QStringLiteral("%1: it is %2, not a file").arg(named, kind);
    // Read-only by its mode, which the checked write refuses to replace even for root.
    if (fi.exists() && (!fi.isWritable() || !(fi.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther))))
        return QStringLiteral("%1: it is read-only").arg(named);
    QString why;
    // Last, as the earlier tests give plainer reasons; what this one finds is passed on in its own
    // words.
    if (!fileio::CheckReplaceable(path, &why)) return QStringLiteral("%1: %2").arg(named, why);
    return std::nullopt;
}

// Builds the name the message uses from the option and its value, for example "--out x.csv". The
// check for the .partial file calls WriteProblem directly, because that name does not come from an
// option.
std::optional<QString> OutputProblem(const QString& option, const QString& path) {
    return WriteProblem(QStringLiteral("%1 %2").arg(option, path), path);
}

// archive export: the recorder, the range, and a file in CSV, a workbook or
// JSON Lines (the rows of "处理数据" need the records' bytes, which the
// archive does not keep).
std::optional<QString> ExportProblem(const QCommandLineParser& p, Invocation* inv) {
    // Only the presence of the option is tested here. ParseCommandLine has already put the name
    // through RecorderNameProblem by the time it calls this.
    if (!p.isSet(QStringLiteral("recorder")))
        return QStringLiteral("archive export needs --recorder NAME: the recorder whose records to export");
    // value() is empty both for an option not given and for one given as an empty text. The next
    // line separates the two with isSet: without --out the export goes to standard output, while
    // an empty --out is an error.
    inv->out = p.value(QStringLiteral("out"));
    if (p.isSet(QStringLiteral("out")) && inv->out.isEmpty()) return QStringLiteral("--out needs a file name");
    if (p.isSet(QStringLiteral("format"))) {
        const auto f = FormatFrom(p.value(QStringLiteral("format")));
        if (!f || *f == Format::Txt)
            return QStringLiteral("archive export: --format must be csv, xlsx or json, not \"%1\"").arg(p.value(QStringLiteral("format")));
        inv->format = *f;
    } else if (!inv->out.isEmpty()) {
        // Without --format the ending decides, and an ending that is no export format gives CSV:
        // march.xlsx becomes a workbook, march.dat and also march.txt become CSV. An explicit
        // --format txt is refused above, because there the user asked for that format by name.
        const auto f = FormatFrom(QFileInfo(inv->out).suffix());
        inv->format = f && *f != Format::Txt ? *f : Format::Csv;
    } else {
        inv->format = Format::Csv;
    }
    // Must come after the format is settled. With no --out the format can only be a workbook
    // through an explicit --format xlsx, hence the wording of the message.
    if (inv->format == Format::Xlsx && inv->out.isEmpty())
        return QStringLiteral("--format xlsx needs --out FILE (a workbook is not written to a terminal)");
    if (!inv->out.isEmpty())
        if (const auto why = OutputProblem(QStringLiteral("--out"), inv->out)) return why;
    // The last check hands its own result on, so its "nothing wrong" is also that of the whole
    // export.
    return TimeRangeProblem(p, inv);
}

// A settings file of the window, read as the window reads it (its start, a
// FIFO or a device never waited on), the reason in the command line's words.
// `line` names the line it should hold.
template <typename Parse>
auto ReadSettingsFile(const QString& path, Parse parse, const QString& line, QString* why) -> decltype(parse(QByteArray())) {
    // A template because each settings file has its own parser. The parser must return an
    // optional: its type becomes the return type here, and it has to take std::nullopt when the
    // file cannot even be read. `why` is written on failure only and must not be null.
    const fileio::ReadResult r = fileio::ReadRegularFile(path, 4096, true);
    if (!r.ok()) {
        *why = QStringLiteral("cannot read %1: %2").arg(path, ReadFailureWords(path, r));
        return std::nullopt;
    }
    auto s = parse(r.bytes);
    if (!s) {
        // Quotes the first line of what was found, cut to 24 characters so that a wrong file
        // cannot fill the terminal: a first line of 30 characters shows as its first 24 and "...".
        // An empty file shows as "". The three-argument arg() below replaces all markers in one
        // pass, so a %2 inside a path is left as it is.
        QString start = QString::fromUtf8(r.bytes).section(u'\n', 0, 0).trimmed();
        if (start.size() > 24) start = start.left(24) + QStringLiteral("...");
        *why = QStringLiteral("%1 holds \"%2\", not one line %3").arg(path, start, line);
    }
    return s;
}

// Lists the exceptions, so a new command counts as needing a recorder until it is named here.
// Fleet is among them although it does talk to recorders: its ports, stations and baud rates come
// from the fleet file, and the single port and station resolved at the end of ParseCommandLine do
// not apply to it.
bool NeedsRecorder(Command c) {
    return c != Command::Ports && c != Command::Decode && c != Command::Archive && c != Command::Fleet;
}

// The archive file: --archive FILE (its folder must exist) or a server's
// postgresql:// URL, else archive.sqlite in the data folder (made when it
// is missing).
std::optional<QString> ArchiveProblem(const QCommandLineParser& p, const settings::FileLocations& files, Invocation* inv) {
    // Relies on programDir being final: with --dir it must already hold that folder, so
    // ParseCommandLine handles --dir before it calls this. Nothing is created or opened here, only
    // the path is settled.
    if (!p.isSet(QStringLiteral("archive"))) {
        // --dir stands for the program's folder: its archive is there too.
        inv->archivePath = p.isSet(QStringLiteral("dir")) ? QDir(inv->programDir).filePath(archive::ArchiveFileName())
                                                          : archive::DefaultArchivePath(files);
        // Records that the path was derived and not typed, since the path alone no longer shows
        // it.
        inv->archiveDefault = true;
        return std::nullopt;
    }
    inv->archivePath = p.value(QStringLiteral("archive"));
    inv->archiveDefault = false;
    if (inv->archivePath.isEmpty()) return QStringLiteral("--archive needs a file name");
    // A PostgreSQL server's archive: the URL is checked here, before
    // anything is sent; its reason never repeats it (it may hold a password).
    if (archive::IsServerUrl(inv->archivePath)) {
        QString why;
        if (!archive::ParseServerUrl(inv->archivePath, &why)) return QStringLiteral("--archive: ") + why;
        return std::nullopt;
    }
    // The file itself may be missing; only its folder has to exist. A relative name is taken from
    // the current directory, not from the program's folder.
    const QFileInfo fi(inv->archivePath);
    if (fi.isDir()) return QStringLiteral("--archive %1 is a folder, not a file").arg(inv->archivePath);
    if (!QFileInfo(fi.absolutePath()).isDir())
        return QStringLiteral("--archive %1: the folder %2 does not exist").arg(inv->archivePath, fi.absolutePath());
    return std::nullopt;
}


// fleet: its subcommand, its options, and the fleet file read whole; a bad
// line is named with its number.
std::optional<QString> FleetProblem(const QCommandLineParser& p, const settings::FileLocations& files, const QStringList& pos,
                                    Invocation* inv) {
    // Static, so the table is built at the first call only. It stays apart from kCommands because
    // some words, such as "info" and "clock", occur in both with different meanings.
    static const std::map<QString, FleetAction> actions = {{QStringLiteral("check"), FleetAction::Check},
                                                           {QStringLiteral("info"), FleetAction::Info},
                                                           {QStringLiteral("clock"), FleetAction::Clock},
                                                           {QStringLiteral("download"), FleetAction::Download}};
    if (pos.isEmpty()) return QStringLiteral("fleet needs what to do: check, info, clock or download");
    const auto a = actions.find(pos.first());
    if (a == actions.end()) return QStringLiteral("fleet does check, info, clock or download, not \"%1\"").arg(pos.first());
    inv->fleetAction = a->second;
    // CommandOptions allows --set-now for every fleet action, so it is narrowed here. Refusing it
    // is better than ignoring it: someone who types "fleet check --set-now" expects the clocks to
    // be written, and would otherwise not learn that they were not.
    if (p.isSet(QStringLiteral("set-now")) && inv->fleetAction != FleetAction::Clock)
        return QStringLiteral("--set-now is an option of \"fleet clock\" only");
    inv->setNow = p.isSet(QStringLiteral("set-now"));
    // The same rule for the options of download: an option without effect on the chosen action is
    // an error, named in the message.
    if (inv->fleetAction != FleetAction::Download)
        for (const char* o : {"new", "format", "out-dir"})
            if (p.isSet(QString::fromLatin1(o)))
                return QStringLiteral("--%1 is an option of \"fleet download\" only").arg(QLatin1String(o));
    // The archive: download keeps its records and which recorders failed
    // there, check shows the latter.
    const bool archived = inv->fleetAction == FleetAction::Download || inv->fleetAction == FleetAction::Check;
    if (!archived)
        for (const char* o : {"archive", "no-archive"})
            if (p.isSet(QString::fromLatin1(o)))
                return QStringLiteral("--%1 is an option of \"fleet download\" and \"fleet check\" only").arg(QLatin1String(o));
    // For info and clock this is false whatever was typed, and as both archive options were
    // refused just above, false here together with `archived` can only come from --no-archive. The
    // test below depends on that.
    inv->archive = archived && !p.isSet(QStringLiteral("no-archive"));
    // --archive names what --no-archive declines, and --new is measured from the last download
    // recorded in the archive, so neither makes sense without one.
    if (archived && !inv->archive)
        for (const char* o : {"archive", "new"})
            if (p.isSet(QString::fromLatin1(o)))
                return QStringLiteral("--no-archive and --%1 do not go together").arg(QLatin1String(o));
    // When --format is absent the Invocation keeps its initial format. Unlike for download there
    // is no file name whose ending could decide, as the files are named after the recorders.
    if (p.isSet(QStringLiteral("format"))) {
        const auto f = FormatFrom(p.value(QStringLiteral("format")));
        if (!f) return QStringLiteral("--format must be xlsx, csv, txt or json, not \"%1\"").arg(p.value(QStringLiteral("format")));
        inv->format = *f;
    }
    if (p.isSet(QStringLiteral("format")) && !p.isSet(QStringLiteral("out-dir")))
        return QStringLiteral("--format is the format of the files of --out-dir: give --out-dir DIR");
    if (p.isSet(QStringLiteral("out-dir"))) {
        inv->outDir = p.value(QStringLiteral("out-dir"));
        if (inv->outDir.isEmpty()) return QStringLiteral("--out-dir needs a folder");
        // The folder is not created: a mistyped name should fail now and not after every recorder
        // has been read.
        const QFileInfo d(inv->outDir);
        if (!d.isDir()) return QStringLiteral("--out-dir %1: no such folder").arg(inv->outDir);
        if (!d.isWritable()) return QStringLiteral("--out-dir %1: the folder is not writable").arg(inv->outDir);
    }
    inv->onlyNew = p.isSet(QStringLiteral("new"));
    if (inv->archive)
        if (const auto why = ArchiveProblem(p, files, inv)) return why;

    // Three sources in order: --fleet as typed, then the folder of --dir, then the place the
    // settings files are looked up in. As in ArchiveProblem, programDir must already be the folder
    // of --dir. The empty test below can only catch an empty --fleet, because the other two end in
    // a file name.
    inv->fleetFile = p.isSet(QStringLiteral("fleet"))
                         ? p.value(QStringLiteral("fleet"))
                         : QDir(p.isSet(QStringLiteral("dir")) ? inv->programDir
                                                               : settings::SettingsFileDir(files, settings::FleetFileName()))
                               .filePath(settings::FleetFileName());
    if (inv->fleetFile.isEmpty()) return QStringLiteral("--fleet needs a file name");
    // Asked before reading, so that a user who has no fleet file yet is told what to write into it
    // instead of getting a bare read error.
    if (!QFileInfo::exists(inv->fleetFile))
        return QStringLiteral("no fleet file %1: write one line \"name,port,station,baud\" a recorder (see km4706 fleet --help)")
            .arg(inv->fleetFile);
    // Up to 1 << 20 = 1048576 bytes, far more than the 4096 allowed for a one-line settings file,
    // since this one holds a line for each recorder.
    const fileio::ReadResult r = fileio::ReadRegularFile(inv->fleetFile, 1 << 20);
    if (!r.ok()) return QStringLiteral("cannot read %1: %2").arg(inv->fleetFile, ReadFailureWords(inv->fleetFile, r));
    const settings::FleetParse parsed = settings::ParseFleetFile(r.bytes);
    // One fault refuses the whole file, including its good lines. Working through part of a fleet
    // would look like success for recorders that were never asked.
    if (!parsed.ok()) return QStringLiteral("%1: %2; nothing was sent").arg(inv->fleetFile, settings::FleetFaultText(*parsed.fault));
    inv->fleet = parsed.entries;
    // The names are checked even with --no-archive, so a fleet file is accepted or refused the
    // same way whichever options are used. The parser has kept each entry's line number, which
    // lets the message point at the line.
    for (const settings::FleetEntry& e : inv->fleet)
        if (const auto why = archive::RecorderNameProblem(e.name))
            return QStringLiteral("%1: line %2: %3; nothing was sent").arg(inv->fleetFile).arg(e.line).arg(*why);
    return std::nullopt;
}

}  // namespace

// The inverse of FormatFrom for its main names; "jsonl" comes back as "json". The return after the
// switch covers a value outside the enumeration, and gives an empty string.
QString FormatName(Format f) {
    switch (f) {
    case Format::Csv: return QStringLiteral("csv");
    case Format::Xlsx: return QStringLiteral("xlsx");
    case Format::Txt: return QStringLiteral("txt");
    case Format::Json: return QStringLiteral("json");
    }
    return {};
}

// The filter behind --from and --to. With no bound set everything passes, even a record whose time
// cannot be read. With at least one bound set such a record is dropped, as it cannot be placed
// inside the range. Both bounds are included: with --to 2026-06-30 a record at 23:59:59 stays and
// one at 00:00:00 on 1 July goes.
bool Wanted(const Invocation& inv, const QDateTime& t) {
    if (!inv.from.isValid() && !inv.to.isValid()) return true;
    if (!t.isValid()) return false;
    if (inv.from.isValid() && t < inv.from) return false;
    if (inv.to.isValid() && t > inv.to) return false;
    return true;
}

// Expects the full argument list with the program's name first, as QCommandLineParser does, and an
// existing QCoreApplication, whose folder and version it asks for. It does not print or exit:
// help, version and errors all go back to the caller as text and code. Checks that need only the
// command line mostly come before the settings files are read, and no step here sends anything to
// a recorder.
Parsed ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(kDescription));
    // Lets options stand after the command and its arguments, so "interval 300 --json" and "--json
    // interval 300" mean the same.
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Declared by hand instead of through addHelpOption, because --help after a command is
    // answered with that command's own text further down.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Shows the program's version."));
    p.addOption(help);
    p.addOption(version);
    p.addOptions({
        {QStringLiteral("port"), QStringLiteral("COMn (looked up in ports.set) or a device such as /dev/ttyUSB0."),
         QStringLiteral("COMn|DEVICE")},
        {QStringLiteral("baud"), QStringLiteral("Line speed: 1200 to 115200 (default from comm.set, else 9600)."),
         QStringLiteral("RATE")},
        {QStringLiteral("station"), QStringLiteral("Station address 1-250 (default from ModSet.set, else 1)."),
         QStringLiteral("N")},
        {QStringLiteral("timeout"),
         QStringLiteral("Reply timeout: auto (the default) learns it from the recorder's replies, at most the timeout of "
                        "link.set (else 1000 ms); a number, 50-10000 ms, fixes it."),
         QStringLiteral("auto|MS")},
        {QStringLiteral("retries"), QStringLiteral("Retries of a lost or damaged reply, 0-5 (default from link.set, else 2)."),
         QStringLiteral("N")},
        {QStringLiteral("fixed-waits"),
         QStringLiteral("The window's fixed waits and its page loop instead of ending each wait at the reply; "
                        "no retries.")},
        {QStringLiteral("json"), QStringLiteral("Machine-readable output: one JSON object a line.")},
        {QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
         QStringLiteral("Every frame sent and received to standard error (logging category km4706.modbus.frames).")},
        {QStringLiteral("dir"), QStringLiteral("Folder of comm.set, ModSet.set, ports.set and archive.sqlite (default: the program's)."),
         QStringLiteral("DIR")},
        {QStringLiteral("set-now"), QStringLiteral("clock, fleet: write the PC's time.")},
        {QStringLiteral("set"), QStringLiteral("clock: write this time."), QStringLiteral("\"YYYY-MM-DD hh:mm:ss\"")},
        {QStringLiteral("out"), QStringLiteral("download, decode: the output file."), QStringLiteral("FILE")},
        {QStringLiteral("format"), QStringLiteral("download, decode, fleet: xlsx, csv, txt or json."), QStringLiteral("F")},
        {QStringLiteral("from"), QStringLiteral("download, decode: first time kept."), QStringLiteral("T")},
        {QStringLiteral("to"), QStringLiteral("download, decode: last time kept."), QStringLiteral("T")},
        {QStringLiteral("raw"), QStringLiteral("download: append the data texts as page.txt lines."),
         QStringLiteral("FILE")},
        {QStringLiteral("interval"), QStringLiteral("live, archive: live, milliseconds between readings, 1-65535; archive gaps, the recording interval in seconds."),
         QStringLiteral("MS")},
        {QStringLiteral("count"), QStringLiteral("live: number of readings (0: until Ctrl-C)."), QStringLiteral("N")},
        {QStringLiteral("recorder"), QStringLiteral("download, archive: download, the recorder's name in the archive; archive, only this recorder."),
         QStringLiteral("NAME")},
        {QStringLiteral("archive"), QStringLiteral("download, archive, fleet: the archive file (default: archive.sqlite in the data folder)."),
         QStringLiteral("FILE")},
        {QStringLiteral("no-archive"), QStringLiteral("download, fleet: do not keep the download in the archive.")},
        {QStringLiteral("unique"), QStringLiteral("decode: each record once, where it is first seen.")},
        {QStringLiteral("new"), QStringLiteral("download, fleet: only the records stored since the last download in the archive; "
                                               "the files get the records read this time.")},
        {QStringLiteral("fleet"), QStringLiteral("fleet: the fleet file (default: fleet.set beside comm.set)."), QStringLiteral("FILE")},
        {QStringLiteral("out-dir"), QStringLiteral("fleet: with download, one file a recorder, <name>.<format>, in DIR."),
         QStringLiteral("DIR")},
    });
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("ports, info, clock, interval, download, live, decode, archive or fleet."),
                            QStringLiteral("command [arguments]"));

    // parse() and not process(), which would print its message and end the program itself. An
    // unknown option or a missing value is reported here even when --help was given too.
    if (!p.parse(arguments)) return Usage(p.errorText() + QStringLiteral(" (see km4706 --help)"));
    // Comes before every other check, so help is shown even when the rest of the line is
    // incomplete or wrong, as in "decode --help" without a file.
    if (p.isSet(help)) {
        // With a command: that command's help.
        const QStringList pos = p.positionalArguments();
        // A word that is no command falls through to the general help, which lists the commands
        // there are.
        if (!pos.isEmpty())
            if (const auto c = kCommands.find(pos.first()); c != kCommands.end()) return {std::nullopt, kExitOk, CommandHelp(c->second)};
        return {std::nullopt, kExitOk, p.helpText() + QString::fromUtf8(kExitCodes)};
    }
    if (p.isSet(version))
        return {std::nullopt, kExitOk, QStringLiteral("km4706 %1\n").arg(QCoreApplication::applicationVersion())};

    // Taken as a copy because takeFirst below removes the command's word; from there on `pos`
    // holds only the command's own arguments. That is also why the "unknown command" message asks
    // the parser again for the first word.
    QStringList pos = p.positionalArguments();
    if (pos.isEmpty()) return Usage(QStringLiteral("no command given (see km4706 --help)"));
    const auto c = kCommands.find(pos.takeFirst());
    if (c == kCommands.end())
        return Usage(QStringLiteral("unknown command \"%1\" (see km4706 --help)").arg(p.positionalArguments().first()));
    Invocation inv;
    inv.command = c->second;
    const QString name = c->first;

    const std::set<QString> allowed = CommandOptions(inv.command);
    // optionNames holds just the options that were typed. One that is in neither set is global and
    // passes; one that belongs to commands, but not to this one, is refused. For example, "live
    // --out x" stops here, while "live --json" goes on.
    for (const QString& o : p.optionNames()) {
        const QString longName = o == u"v" ? QStringLiteral("verbose") : o;
        if (kAllCommandOptions.count(longName) && !allowed.count(longName))
            return Usage(QStringLiteral("--%1 is not an option of \"%2\"").arg(longName, name));
    }
    // Positional arguments: interval takes SECONDS, decode takes FILE, archive what it lists
    // (archive import its files), fleet what it does.
    const bool importing = inv.command == Command::Archive && !pos.isEmpty() && pos.first() == u"import";
    // The number of plain arguments a command may have, import excepted, as it takes any number of
    // files. With "interval 300 400" two arguments exceed one, and pos.at(1), "400", is the one
    // named; with "info x" the limit is 0 and pos.at(0) is named. This sets the upper limit only:
    // a missing argument is dealt with in the command's own case.
    const int most = (inv.command == Command::Interval || inv.command == Command::Decode || inv.command == Command::Archive ||
                      inv.command == Command::Fleet)
                         ? 1
                         : 0;
    if (!importing && pos.size() > most)
        return Usage(QStringLiteral("unexpected argument \"%1\" after \"%2\"").arg(pos.at(most), name));

    inv.json = p.isSet(QStringLiteral("json"));
    inv.verbose = p.isSet(QStringLiteral("verbose"));
    inv.link.fixedWaits = p.isSet(QStringLiteral("fixed-waits"));

    // The window's files: beside the programs when their folder is writable,
    // in the per-user configuration folder when they are installed (comm.set
    // and ModSet.set from the programs' folder while it holds its own and no
    // per-user copy has been saved), as the window reads them.
    const settings::FileLocations files = settings::ChooseFileLocations(QCoreApplication::applicationDirPath());
    // Four folders and not one, because they can differ in an installed program: comm.set and
    // ModSet.set are each looked up on their own, while programDir serves link.set and ports.set.
    inv.programDir = files.settingsDir;
    inv.commDir = settings::SettingsFileDir(files, settings::CommFileName());
    inv.modSetDir = settings::SettingsFileDir(files, settings::ModSetFileName());
    inv.dataDir = files.dataDir;
    // --dir replaces all four at once, so no file is still taken from the usual places. An empty
    // value is no folder either and is refused. This has to stay above the reading of link.set and
    // the calls to FleetProblem and ArchiveProblem, which all build on these folders.
    if (p.isSet(QStringLiteral("dir"))) {
        inv.programDir = inv.commDir = inv.modSetDir = inv.dataDir = p.value(QStringLiteral("dir"));
        if (!QFileInfo(inv.programDir).isDir())
            return Usage(QStringLiteral("--dir %1: no such folder").arg(inv.programDir));
    }

    // The window's response timeout and retries ("快速通讯" in 软件设置) are the defaults.
    const settings::LinkSettings linkSet = settings::ReadLinkSet(inv.programDir);
    // The values from link.set go in first, and the options below overwrite them one by one.
    // Giving --retries alone therefore keeps the timeout of link.set.
    inv.link.timeoutMs = linkSet.timeoutMs;
    inv.link.retries = linkSet.retries;
    // "auto": learned from the recorder's round trips, link.set's timeout the most
    // an attempt waits; a number: that timeout for every attempt.
    if (p.isSet(QStringLiteral("timeout")) && p.value(QStringLiteral("timeout")).trimmed() != u"auto") {
        const auto v = WholeIn(p.value(QStringLiteral("timeout")), settings::kTimeoutMinMs, settings::kTimeoutMaxMs);
        if (!v)
            return Usage(QStringLiteral("--timeout must be auto or a whole number of milliseconds from 50 to 10000, not \"%1\"")
                             .arg(p.value(QStringLiteral("timeout"))));
        inv.link.timeoutMs = *v;
        inv.link.learnTimeout = false;
    }
    if (p.isSet(QStringLiteral("retries"))) {
        // 0 is allowed and means a single attempt. The limit comes from the settings library,
        // while the 5 in the message is typed out, so the two have to be kept in step.
        const auto v = WholeIn(p.value(QStringLiteral("retries")), 0, settings::kRetriesMax);
        if (!v) return Usage(QStringLiteral("--retries must be a whole number from 0 to 5, not \"%1\"")
                                 .arg(p.value(QStringLiteral("retries"))));
        inv.link.retries = *v;
    }

    // Command arguments.
    switch (inv.command) {
    // --set-now and --set name two different times for the same write, so neither can be given
    // preference over the other.
    case Command::Clock:
        if (p.isSet(QStringLiteral("set-now")) && p.isSet(QStringLiteral("set")))
            return Usage(QStringLiteral("clock takes --set-now or --set, not both"));
        inv.setNow = p.isSet(QStringLiteral("set-now"));
        if (p.isSet(QStringLiteral("set"))) {
            // An empty setTime later means that --set was not given. That holds because a text
            // that cannot be read ends the parse right here and does not leave the field empty.
            inv.setTime = ClockTime(p.value(QStringLiteral("set")));
            if (!inv.setTime)
                return Usage(QStringLiteral("--set needs a time \"YYYY-MM-DD hh:mm:ss\" in the years 2000 to 2099, not \"%1\"")
                                 .arg(p.value(QStringLiteral("set"))));
        }
        break;
    case Command::Interval:
        // Without an argument newInterval stays empty and the command only reads. A bad number
        // must not end up the same way, or a mistyped interval would quietly turn a write into a
        // read.
        if (!pos.isEmpty()) {
            inv.newInterval = WholeIn(pos.first(), 1, 9999);
            if (!inv.newInterval)
                return Usage(QStringLiteral("the interval must be a whole number of seconds from 1 to 9999, not \"%1\"")
                                 .arg(pos.first()));
        }
        break;
    case Command::Live:
        if (p.isSet(QStringLiteral("interval"))) {
            // Milliseconds here; the same option is in seconds, from 1 to 9999, for "archive gaps"
            // below. 0 is refused, so there is some pause between readings.
            const auto v = WholeIn(p.value(QStringLiteral("interval")), 1, 65535);
            if (!v) return Usage(QStringLiteral("--interval must be a whole number of milliseconds from 1 to 65535, not \"%1\"")
                                     .arg(p.value(QStringLiteral("interval"))));
            inv.liveIntervalMs = *v;
        }
        if (p.isSet(QStringLiteral("count"))) {
            // 0 is a valid count and stands for reading until Ctrl-C. In practice the digit limit
            // in WholeIn is reached first: 999999999 is the largest count it lets through.
            const auto v = WholeIn(p.value(QStringLiteral("count")), 0, 1000000000);
            if (!v) return Usage(QStringLiteral("--count must be a whole number from 0 up, not \"%1\"")
                                     .arg(p.value(QStringLiteral("count"))));
            inv.liveCount = *v;
        }
        break;
    case Command::Archive: {
        // "import" is missing from this table because it alone takes files after its word. It is
        // recognised by `importing` instead, and that test has to precede the one for an unknown
        // word.
        static const std::map<QString, ArchiveList> lists = {
            {QStringLiteral("recorders"), ArchiveList::Recorders}, {QStringLiteral("downloads"), ArchiveList::Downloads},
            {QStringLiteral("gaps"), ArchiveList::Gaps},           {QStringLiteral("conflicts"), ArchiveList::Conflicts},
            {QStringLiteral("export"), ArchiveList::Export}};
        if (pos.isEmpty())
            return Usage(QStringLiteral("archive needs what to list (recorders, downloads, gaps or conflicts), export or import"));
        const auto l = lists.find(pos.first());
        if (importing) {
            inv.archiveList = ArchiveList::Import;
            // Everything after the word "import" is a file to read. The files are not opened here,
            // so one that does not exist is not noticed at this point.
            inv.inputs = pos.mid(1);
            if (inv.inputs.isEmpty()) return Usage(QStringLiteral("archive import needs the files to import"));
            if (!p.isSet(QStringLiteral("recorder")))
                return Usage(QStringLiteral("archive import needs --recorder NAME: the files do not say which recorder they came from"));
        } else if (l == lists.end()) {
            return Usage(QStringLiteral("archive lists recorders, downloads, gaps or conflicts, exports or imports, not \"%1\"").arg(pos.first()));
        } else {
            inv.archiveList = l->second;
        }
        // CommandOptions allows --interval for the whole archive command, so the other actions are
        // turned away here, where the action is known. Without the option gapIntervalS is left
        // alone.
        if (p.isSet(QStringLiteral("interval"))) {
            if (inv.archiveList != ArchiveList::Gaps) return Usage(QStringLiteral("--interval is an option of \"archive gaps\" only"));
            const auto v = WholeIn(p.value(QStringLiteral("interval")), 1, 9999);
            if (!v) return Usage(QStringLiteral("--interval must be a whole number of seconds from 1 to 9999, not \"%1\"")
                                     .arg(p.value(QStringLiteral("interval"))));
            inv.gapIntervalS = *v;
        }
        // Optional for the lists, where it narrows them to one recorder; export and import insist
        // on it themselves. The name is checked wherever it is given, which ExportProblem relies
        // on.
        if (p.isSet(QStringLiteral("recorder"))) {
            inv.recorder = p.value(QStringLiteral("recorder"));
            if (const auto why = archive::RecorderNameProblem(inv.recorder)) return Usage(QStringLiteral("--recorder: %1").arg(*why));
        }
        if (inv.archiveList == ArchiveList::Export) {
            if (const auto why = ExportProblem(p, &inv)) return Usage(*why);
        } else {
            // Refused and not ignored: "archive gaps --from 2026-06-01" would otherwise list the
            // gaps of the whole archive as if they belonged to that range.
            for (const char* o : {"out", "format", "from", "to"})
                if (p.isSet(QString::fromLatin1(o)))
                    return Usage(QStringLiteral("--%1 is an option of \"archive export\" only").arg(QLatin1String(o)));
        }
        if (const auto why = ArchiveProblem(p, files, &inv)) return Usage(*why);
        // Lists and exports need neither port nor point types, so they leave before ModSet.set is
        // read, and a damaged ModSet.set cannot keep anyone from looking into the archive.
        if (inv.archiveList != ArchiveList::Import) return {inv, 0, {}};
        break;  // an import takes the point types and the station from ModSet.set
    }
    case Command::Fleet:
        // FleetProblem does everything specific to fleet. The break then leads on to ModSet.set,
        // whose point types go into the profile, and the parse ends before a single port is looked
        // for.
        if (const auto why = FleetProblem(p, files, pos, &inv)) return Usage(*why);
        break;
    case Command::Decode:
        if (pos.isEmpty()) return Usage(QStringLiteral("decode needs the file to decode (a page.txt or a data text)"));
        inv.input = pos.first();
        inv.unique = p.isSet(QStringLiteral("unique"));
        // Asked before isFile, so that a FIFO or a device is named for what it is instead of being
        // reported as missing.
        if (const QString kind = NonRegularWords(inv.input); !kind.isEmpty())
            return Usage(QStringLiteral("cannot read %1: it is a %2, not a file").arg(inv.input, kind));
        if (!QFileInfo(inv.input).isFile() || !QFileInfo(inv.input).isReadable())
            return Usage(QStringLiteral("cannot read %1: no such file").arg(inv.input));
        // Decode goes on into the download case for --out, --format, --from and --to, which work
        // alike for both. The parts below that belong to download alone are either guarded by a
        // test of the command or, like --raw, cannot be reached, since CommandOptions does not
        // allow them for decode.
        [[fallthrough]];
    case Command::Download: {
        inv.out = p.value(QStringLiteral("out"));
        if (p.isSet(QStringLiteral("out")) && inv.out.isEmpty()) return Usage(QStringLiteral("--out needs a file name"));
        if (p.isSet(QStringLiteral("format"))) {
            const auto f = FormatFrom(p.value(QStringLiteral("format")));
            if (!f) return Usage(QStringLiteral("--format must be xlsx, csv, txt or json, not \"%1\"")
                                     .arg(p.value(QStringLiteral("format"))));
            // An explicit --format wins over the ending, so --out a.txt --format csv writes CSV
            // into a.txt. Otherwise the part after the last dot decides: june.2026.xlsx is a
            // workbook, and records.dat, whose ending is unknown, becomes CSV. With neither option
            // the Invocation keeps its initial format.
            inv.format = *f;
        } else if (!inv.out.isEmpty()) {
            inv.format = FormatFrom(QFileInfo(inv.out).suffix()).value_or(Format::Csv);
        }
        // A workbook is a binary file, so it needs a name. As without --out there is no ending to
        // go by, only an explicit --format xlsx can lead here.
        if (inv.format == Format::Xlsx && inv.out.isEmpty())
            return Usage(QStringLiteral("--format xlsx needs --out FILE (a workbook is not written to a terminal)"));
        if (!inv.out.isEmpty()) {
            if (const auto why = OutputProblem(QStringLiteral("--out"), inv.out)) return Usage(*why);
            // A download cut short keeps what it read there: one that could
            // not is refused before it starts.
            const QString partial = inv.out + QStringLiteral(".partial");
            // The second path gets the full set of checks too: out.csv may be writable while a
            // folder or a read-only file named out.csv.partial is in the way. The message names
            // both files, since the user typed only the first.
            if (const auto why = WriteProblem(QStringLiteral("--out %1: the file %2 for a cut-short download").arg(inv.out, partial), partial))
                return Usage(*why);
        }
        if (p.isSet(QStringLiteral("raw"))) {
            inv.raw = p.value(QStringLiteral("raw"));
            if (const auto why = OutputProblem(QStringLiteral("--raw"), inv.raw)) return Usage(*why);
            // Compares absolute paths, so that a relative and a full spelling of the same file are
            // seen as one. The two hold different things, records and page.txt lines, and one file
            // cannot keep both.
            if (!inv.out.isEmpty() && QFileInfo(inv.raw).absoluteFilePath() == QFileInfo(inv.out).absoluteFilePath())
                return Usage(QStringLiteral("--raw and --out name the same file"));
        }
        if (const auto why = TimeRangeProblem(p, &inv)) return Usage(*why);
        if (inv.command == Command::Download) {
            // Decode skips this block, as it has no archive. For download the archive is on unless
            // declined, and the loop below then refuses the options that only make sense with one.
            inv.archive = !p.isSet(QStringLiteral("no-archive"));
            inv.onlyNew = p.isSet(QStringLiteral("new"));
            for (const char* o : {"recorder", "archive", "new"})
                if (!inv.archive && p.isSet(QString::fromLatin1(o)))
                    return Usage(QStringLiteral("--no-archive and --%1 do not go together").arg(QLatin1String(o)));
            if (p.isSet(QStringLiteral("recorder"))) {
                inv.recorder = p.value(QStringLiteral("recorder"));
                if (const auto why = archive::RecorderNameProblem(inv.recorder))
                    return Usage(QStringLiteral("--recorder: %1").arg(*why));
            }
            // Runs before any port is resolved, so a mistyped archive folder or URL is reported
            // before the recorder is touched.
            if (inv.archive)
                if (const auto why = ArchiveProblem(p, files, &inv)) return Usage(*why);
        }
        break;
    }
    default: break;
    }

    // The settings files: the station and point types from ModSet.set, the
    // port and baud rate from comm.set, each where no option gives them.
    if (inv.command == Command::Ports) return {inv, 0, {}};
    // A missing ModSet.set and a bad one are treated differently: without the file the defaults of
    // ModSettings apply, while a file that is there but cannot be read or parsed is an error.
    // Going on with defaults in that case would use a station and point types the user did not
    // choose.
    const bool modSetThere = QFileInfo(QDir(inv.modSetDir).filePath(settings::ModSetFileName())).exists();
    settings::ModSettings mod;
    if (modSetThere) {
        QString error;
        const auto m = ReadSettingsFile(QDir(inv.modSetDir).filePath(settings::ModSetFileName()),
                                        [](const QByteArray& b) { return settings::ParseModSet(b); },
                                        QStringLiteral("\"channel 1 type,channel 2 type,station\" such as 3,2,1"), &error);
        if (!m) return Usage(error);
        mod = *m;
    }
    // Must follow the reading of ModSet.set. The commands still here take their profile from this
    // line, also decode, fleet and archive import, which return just below.
    inv.profile = settings::ProfileOf(mod, linkSet);
    // The only archive action that gets this far is import. The range is tested before the cast,
    // because uint8_t holds only 0 to 255 and a station of 257 would turn into 1. A number outside
    // the range is passed over here, since an import sends nothing; for a recorder command the
    // same number is an error below.
    if (inv.command == Command::Archive && mod.defaultAddress >= 1 && mod.defaultAddress <= 250)
        inv.link.station = uint8_t(mod.defaultAddress);
    // Decode, fleet and archive import are complete at this point. Everything below settles the
    // one port, baud rate and station of a command that works with a single recorder.
    if (!NeedsRecorder(inv.command)) return {inv, 0, {}};

    // The option comes first, so a bad station in ModSet.set does not matter when --station is
    // given. Without it the command stops instead of addressing a station nobody chose.
    if (p.isSet(QStringLiteral("station"))) {
        const auto v = WholeIn(p.value(QStringLiteral("station")), 1, 250);
        if (!v) return Usage(QStringLiteral("--station must be a whole number from 1 to 250, not \"%1\"")
                                 .arg(p.value(QStringLiteral("station"))));
        inv.link.station = uint8_t(*v);
    } else if (mod.defaultAddress < 1 || mod.defaultAddress > 250) {
        return Usage(QStringLiteral("ModSet.set gives the station %1, outside 1 to 250: give --station").arg(mod.defaultAddress));
    } else {
        inv.link.station = uint8_t(mod.defaultAddress);
    }

    std::optional<settings::CommSettings> comm;
    // With both --port and --baud given, comm.set has nothing to add and is not read, so a damaged
    // one cannot get in the way. If either is missing the file is read, and must then be valid.
    const bool needComm = !p.isSet(QStringLiteral("port")) || !p.isSet(QStringLiteral("baud"));
    const QString commPath = QDir(inv.commDir).filePath(settings::CommFileName());
    // After this block an empty `comm` means that the file is missing or was not needed; a bad one
    // has already returned. The branches below count on that when they say there is no comm.set.
    if (needComm && QFileInfo(commPath).exists()) {
        QString error;
        comm = ReadSettingsFile(commPath, [](const QByteArray& b) { return settings::ParseCommSet(b); },
                                QStringLiteral("\"port,baud rate\" such as 4,9600"), &error);
        if (!comm) return Usage(error);
    }
    if (p.isSet(QStringLiteral("baud"))) {
        // A set besides the range, because most numbers between the limits are no line speed
        // offered here: 14400 passes WholeIn and is refused by the set.
        static const std::set<int> rates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
        const auto v = WholeIn(p.value(QStringLiteral("baud")), 1, 115200);
        if (!v || !rates.count(*v))
            return Usage(QStringLiteral("--baud must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, not \"%1\"")
                             .arg(p.value(QStringLiteral("baud"))));
        inv.link.baud = *v;
    } else if (comm) {
        // Used whenever --baud is missing, also when --port names another port than comm.set does:
        // --port COM7 with "4,9600" in the file opens COM7 at 9600. Without the file the link
        // keeps its initial baud rate.
        inv.link.baud = comm->baudRate;
    }

    // Anchored at both ends and blind to case: "com4" is COM4, whereas "/dev/ttyUSB0" or "COM4x"
    // does not match and is taken as a device path as it stands.
    static const QRegularExpression comName(QStringLiteral("^COM([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    // 0 means that a device was named directly. Valid COM numbers start at 1, so the value is free
    // for this, and the two tests below tell the cases apart by it.
    int comNumber = 0;
    if (p.isSet(QStringLiteral("port"))) {
        const QString port = p.value(QStringLiteral("port"));
        if (port.isEmpty()) return Usage(QStringLiteral("--port needs COMn or a device"));
        if (const auto m = comName.match(port); m.hasMatch()) {
            // A text of the form COMn with a number out of range, such as COM0 or COM256, is an
            // error. It is not tried as a device path, since it was clearly meant as a COM number.
            const auto n = WholeIn(m.captured(1), 1, 255);
            if (!n) return Usage(QStringLiteral("--port %1: COM numbers run from 1 to 255").arg(port));
            comNumber = *n;
        } else {
            inv.link.device = port;
            inv.link.portLabel = port;
        }
    } else if (comm) {
        // The file's number gets the same range check as the option's. Without it a 0 in comm.set
        // would be taken for "device named directly" below, leaving the link without a device.
        comNumber = comm->portNumber;
        if (comNumber < 1 || comNumber > 255)
            return Usage(QStringLiteral("comm.set gives the port %1, outside COM1 to COM255: give --port").arg(comNumber));
    } else {
        return Usage(QStringLiteral("no port: give --port COMn or a device (there is no comm.set in %1)").arg(inv.commDir));
    }
    if (comNumber > 0) {
        // Both ways to a COM number, --port and comm.set, meet here, so ports.set is consulted in
        // one place; it is looked up in programDir, which --dir may have replaced. The label keeps
        // number and device together, for example "COM4 (/dev/ttyUSB0)", so that messages show
        // what the number stood for.
        inv.link.device = modbus::ResolveComPort(comNumber, inv.programDir);
        inv.link.portLabel = QStringLiteral("COM%1 (%2)").arg(comNumber).arg(inv.link.device);
    }
    // The archive's name for a recorder none was given for: port and station.
    if (inv.command == Command::Download && inv.archive && inv.recorder.isEmpty()) {
        // Stands at the end because it needs the final port and station. The COM number is
        // preferred over the device it resolved to: the system may give an adapter another device
        // name when it is plugged in again, and the recorder would then appear in the archive as a
        // new one.
        inv.recorder = archive::DefaultRecorderName(comNumber > 0 ? QStringLiteral("COM%1").arg(comNumber) : inv.link.device,
                                                    inv.link.station);
        // A name made up here has to meet the same rules as a typed one, and a device path may
        // not. The message therefore points to --recorder, which the user did not use.
        if (const auto why = archive::RecorderNameProblem(inv.recorder))
            return Usage(QStringLiteral("the recorder's name made from the port and station: %1; give --recorder").arg(*why));
    }
    // Success: the filled Invocation, code 0 and no text. The early returns above have the same
    // form, so a caller can tell success by the Invocation being there.
    return {inv, 0, {}};
}

}  // namespace cli
