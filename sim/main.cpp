// km4706-sim: a simulated KM4706 recorder on a pseudo-terminal, registered as
// a COM number in the ports.set that km4706-soil reads: beside the programs
// when their folder is writable, in the per-user settings folder otherwise.
#include <signal.h>

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "filelocations.h"
#include "portresolver.h"
#include "recorder.h"

namespace {

constexpr const char* kUsage =
    "usage: km4706-sim [options]\n"
    "  --port N        register the pty as COM N in ports.set (default 4; 0: do not register)\n"
    "  --address A     station address, 1-250 (default 1)\n"
    "  --baud B        line speed, for the framing gap (default 9600)\n"
    "  --pace          each byte takes its wire time at --baud (11 bits) in both\n"
    "                  directions; without it the recorder answers at once\n"
    "  --channels C    channels per record, 1-8 (default 1)\n"
    "  --records N     records stored at the start, dated back from now (default 0)\n"
    "  --interval S    recording interval in seconds (default 60; 0: no automatic records)\n"
    "  --speed X       the clock and the recording run X times faster (default 1)\n"
    "  --clock-offset S  the clock starts S seconds ahead of the PC's (negative: behind; default 0)\n"
    "  --busy BASE_MS,PER_REG_US  processing time, as a slow memory: each reply starts BASE_MS\n"
    "                  plus PER_REG_US for every register asked for (a coil write counts one)\n"
    "                  after the request's closing silence (default 0,0)\n"
    "  --slow-down N,FACTOR  after N answers the processing time of --busy is FACTOR\n"
    "                  times as long, as a recorder whose memory slows down mid-run\n"
    "  --dir D         the folder of ports.set (default: the per-user settings folder when this\n"
    "                  program is installed or its folder is not writable, else this program's\n"
    "                  folder, as km4706-soil uses)\n"
    "  --fault F       misbehave, repeatable: F is\n"
    "                  silence|short|badcrc|exception|late|noise|echo|close|ignore-write|adapter-echo\n"
    "                  followed by any of :fn=F :addr=A :count=N :fraction=X :late=MS :code=C :keep=K :noise=B\n"
    "                  (addr: only requests whose address field is A)\n"
    "                  e.g. --fault late:fn=3:late=400 --fault silence:fraction=0.2\n"
    "                  --fault silence:fn=4:addr=400:count=3 (block 2 of record memory, three times)\n"
    "                  ignore-write answers a write (functions 5, 6, 15, 16) as usual but stores nothing;\n"
    "                  echo sends the request back in front of the reply (none without a reply);\n"
    "                  adapter-echo sends every request back as an RS-485 adapter does, whatever\n"
    "                  the recorder does: --fault adapter-echo --fault silence is an echoing\n"
    "                  adapter in front of a recorder that answers nothing;\n"
    "                  rules combine in the order given: --fault badcrc --fault exception sends\n"
    "                  an exception reply with a wrong CRC\n";

// Accepts s only if the whole of it is a number from lo to hi; "12x" fails. The empty string needs
// its own test, because strtol then stops at the terminator as it does after a good number. *out
// is written only on success, so a default survives a bad value.
bool ParseInt(const std::string& s, int lo, int hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// Asks the kernel for the running program's path, since argv0 may be a bare name found through
// PATH. Only if that fails is argv0 taken, relative to the current folder. The error_code forms
// report failure without throwing.
std::filesystem::path ProgramDir(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::absolute(argv0, ec);
    return exe.parent_path();
}

// Returns the exit status, so that main can print the reason and leave in one statement.
int Fail(const std::string& why) {
    std::cerr << "km4706-sim: " << why << "\n";
    return 2;
}

}  // namespace

// Reads the options, starts the recorder, enters its pty in ports.set and waits for a stop signal;
// then it undoes these steps in reverse order. Bad options end the program before a pty or a
// ports.set entry exists.
int main(int argc, char** argv) {
    sim::Options options;
    // 0 means that ports.set is neither written nor cleaned up.
    int port = 4;
    std::filesystem::path dir;
    std::vector<sim::FaultRule> faults;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        // Options without a value must be handled above the next test, which takes the following
        // argument as the value.
        if (arg == "--pace") {
            options.pace = true;
            continue;
        }
        // Catches any other option that stands last, known or not; an unknown one with something
        // after it reaches the final else.
        if (i + 1 >= argc) return Fail("unknown option or missing value: " + arg + "\n" + kUsage);
        const std::string value = argv[++i];
        // Stays true for the options below that report their own errors or take any text.
        bool ok = true;
        if (arg == "--port") ok = ParseInt(value, 0, 255, &port);
        else if (arg == "--address") ok = ParseInt(value, 1, 250, &options.address);
        else if (arg == "--baud") ok = ParseInt(value, 300, 4000000, &options.baud);
        else if (arg == "--channels") ok = ParseInt(value, 1, 8, &options.channels);
        else if (arg == "--records") ok = ParseInt(value, 0, 65536, &options.records);
        else if (arg == "--interval") ok = ParseInt(value, 0, 65535, &options.intervalS);
        else if (arg == "--clock-offset") ok = ParseInt(value, -2000000000, 2000000000, &options.clockOffsetS);
        else if (arg == "--speed") {
            char* end = nullptr;
            options.speed = std::strtod(value.c_str(), &end);
            // The comparison is also false for NaN, so "nan" is refused along with 0 and negative
            // numbers.
            ok = !value.empty() && *end == '\0' && options.speed > 0;
        } else if (arg == "--busy") {
            std::string why;
            // The parser gives its own reason through why, which is more use here than the general
            // message below.
            const auto busy = sim::ParseBusy(value, &why);
            if (!busy) return Fail("--busy " + value + ": " + why);
            options.busyBaseMs = busy->baseMs;
            options.busyPerRegUs = busy->perRegUs;
        } else if (arg == "--slow-down") {
            std::string why;
            const auto slow = sim::ParseSlowDown(value, &why);
            if (!slow) return Fail("--slow-down " + value + ": " + why);
            options.slowAfter = slow->after;
            options.slowFactor = slow->factor;
        } else if (arg == "--dir") dir = value;
        else if (arg == "--fault") {
            std::string why;
            const auto rule = sim::ParseFaultRule(value, &why);
            if (!rule) return Fail("--fault " + value + ": " + why);
            // Kept in command-line order, because the order in which rules are applied matters.
            // They are handed over once the recorder exists.
            faults.push_back(*rule);
        } else {
            return Fail("unknown option " + arg + "\n" + kUsage);
        }
        if (!ok) return Fail("bad value for " + arg + ": " + value + "\n" + kUsage);
    }

    // The recorder's thread must not take the signals: the main thread waits
    // for them below.
    sigset_t stopSignals;
    // A new thread inherits the mask of the one that creates it, so this has to stay ahead of
    // recorder.start. Blocking is also what lets sigtimedwait collect the signals: otherwise their
    // default action would end the program at once and leave the COM entry in ports.set.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::Recorder recorder(options);
    // All rules are in place before start, so they apply from the first request on.
    for (const auto& f : faults) recorder.addFault(f);
    std::string error;
    // Comes before the registration, which needs the device path, and a failure here leaves
    // ports.set untouched.
    if (!recorder.start(&error)) return Fail(error);

    if (dir.empty()) {
        const auto files = settings::ChooseFileLocations(QString::fromStdString(ProgramDir(argv[0]).string()));
        // mkpath also succeeds when the folder is already there. Without a registration nothing is
        // written, so no folder is made; one given with --dir is not created here either.
        if (port > 0 && !QDir().mkpath(files.settingsDir))
            return Fail("cannot create the folder " + files.settingsDir.toStdString());
        dir = files.settingsDir.toStdString();
    }
    // Despite its name this is the folder of ports.set, which need not be the program's own.
    // Registering and unregistering must use the same one.
    const QString programDir = QString::fromStdString(dir.string());
    if (port > 0) {
        QString why;
        if (!modbus::RegisterComPort(programDir, port, QString::fromStdString(recorder.devicePath()), &why))
            return Fail("cannot write ports.set in " + dir.string() + ": " + why.toStdString());
    }
    std::cout << "km4706-sim: serving station " << options.address << " on " << recorder.devicePath();
    if (port > 0) std::cout << " as COM" << port;
    // endl flushes, so a script reading through a pipe sees the device path before the wait
    // begins.
    std::cout << std::endl;

    // Keeps the message below to a single line, as the loop passes it about five times a second.
    bool reportedClosed = false;
    const timespec poll{0, 200'000'000};
    for (;;) {
        // Returns the signal's number, or -1 when 200 ms have passed without one; the loop then
        // looks at the pty and waits again. A closed pty does not end the program, only a signal
        // does.
        const int sig = sigtimedwait(&stopSignals, nullptr, &poll);
        if (sig > 0) break;
        if (!recorder.isOpen() && !reportedClosed) {
            std::cout << "km4706-sim: the pty is closed (fault); waiting for Ctrl-C" << std::endl;
            reportedClosed = true;
        }
    }

    // The recorder stops before its entry is removed. If the removal fails, a message is printed
    // but the exit status is still 0.
    recorder.stop();
    if (port > 0) {
        QString why;
        if (!modbus::UnregisterComPort(programDir, port, &why))
            std::cerr << "km4706-sim: cannot remove COM" << port << " from ports.set: " << why.toStdString() << "\n";
    }
    return 0;
}
