#include "recorder.h"

#include <fcntl.h>
#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "device.h"
#include "protocol.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bytes that pile up without a silence are framed anyway at this size.
constexpr size_t kMaxBurst = 4096;
// The recorder's clock and recording move on at least this often.
constexpr milliseconds kTick{20};
// How long a write may wait for room in the pseudo-terminal's buffer.
constexpr milliseconds kWriteTimeout{500};
// Silence that ends a request: 3.5 characters of 11 bits, but never under
// 5 ms, since a pseudo-terminal delivers a frame in one piece or close to it.
constexpr auto kMinGap = std::chrono::microseconds(5000);

// Wire time of one byte: start bit, 8 data bits, parity or a second stop
// bit, stop bit.
Clock::duration ByteTime(int baud) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(11.0 / (baud > 0 ? baud : 9600)));
}

// On a paced line the bytes' times are the line's own, not the pseudo-
// terminal's, so a request ends after the silence Modbus RTU gives it: 3.5
// characters, and 1.75 ms above 19200 baud.
constexpr auto kPacedGapAbove19200 = std::chrono::microseconds(1750);

std::chrono::microseconds FrameGap(int baud, bool paced) {
    const auto chars = std::chrono::microseconds(baud > 0 ? long(3.5 * 11 * 1e6 / baud) : 0);
    if (paced) return baud > 19200 ? kPacedGapAbove19200 : chars;
    return std::max(chars, kMinGap);
}

speed_t BaudConstant(int baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B9600;
    }
}

// What the fault rules make of the answer to one request.
struct Plan {
    bool silent = false;
    bool closePty = false;
    int exceptionCode = -1;
    int keepBytes = -1;
    bool badCrc = false;
    int lateMs = 0;
    int noiseBytes = 0;
    bool echo = false;
    bool ignoreWrite = false;
};

bool IsWrite(uint8_t function) { return function == 0x05 || function == 0x06 || function == 0x0F || function == 0x10; }

struct Outgoing {
    Clock::time_point due;
    Bytes bytes;
    // With a paced line: when the first byte started, and how many are out.
    std::optional<Clock::time_point> start;
    size_t sent = 0;
    // An adapter's echo: the request's own bytes, which crossed the line as
    // they were sent; handed over whole when due, not paced again, and it
    // keeps the line free for the answer.
    bool unpaced = false;
};

// The PC's local wall time now, as the whole second (counted like UTC, the
// recorder's form) and the part of a second past it.
struct WallStart {
    time_t second;
    double fraction;
    static WallStart Now() {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto whole = std::chrono::floor<std::chrono::seconds>(since);
        const time_t t = time_t(whole.count());
        tm local{};
        localtime_r(&t, &local);
        return {timegm(&local), std::chrono::duration<double>(since - whole).count()};
    }
};

}  // namespace

std::optional<FaultRule> ParseFaultRule(const std::string& text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<FaultRule> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::vector<std::string> parts;
    std::stringstream ss(text);
    for (std::string p; std::getline(ss, p, ':');) parts.push_back(p);
    if (parts.empty()) return fail("empty fault");
    static const std::pair<const char*, Fault> kNames[] = {
        {"silence", Fault::Silence}, {"short", Fault::Short},   {"badcrc", Fault::BadCrc},
        {"exception", Fault::Exception}, {"late", Fault::Late}, {"noise", Fault::Noise},
        {"echo", Fault::Echo},       {"close", Fault::ClosePty}, {"ignore-write", Fault::IgnoreWrite},
        {"adapter-echo", Fault::AdapterEcho}};
    FaultRule rule{Fault::Silence};
    bool named = false;
    for (const auto& [name, f] : kNames)
        if (parts[0] == name) rule.fault = f, named = true;
    if (!named)
        return fail("unknown fault \"" + parts[0] +
                    "\" (silence, short, badcrc, exception, late, noise, echo, close, ignore-write or adapter-echo)");
    for (size_t i = 1; i < parts.size(); ++i) {
        const auto eq = parts[i].find('=');
        if (eq == std::string::npos) return fail("\"" + parts[i] + "\" is not key=value");
        const std::string key = parts[i].substr(0, eq), value = parts[i].substr(eq + 1);
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0') return fail("\"" + value + "\" is not a number");
        const int whole = int(number);
        if (key == "fn") rule.function = whole;
        else if (key == "count") rule.count = whole;
        else if (key == "fraction") rule.fraction = number;
        else if (key == "late") rule.lateMs = whole;
        else if (key == "code") rule.exceptionCode = whole;
        else if (key == "keep") rule.keepBytes = whole;
        else if (key == "noise") rule.noiseBytes = whole;
        else if (key == "addr") rule.address = whole;
        else return fail("unknown key \"" + key + "\" (fn, addr, count, fraction, late, code, keep, noise)");
    }
    return rule;
}

std::optional<Busy> ParseBusy(const std::string& text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Busy> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto comma = text.find(',');
    if (comma == std::string::npos) return fail("\"" + text + "\" is not BASE_MS,PER_REG_US");
    auto whole = [](const std::string& s, long hi, int* out) {
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || *end != '\0' || v < 0 || v > hi) return false;
        *out = int(v);
        return true;
    };
    Busy b;
    if (!whole(text.substr(0, comma), 60000, &b.baseMs))
        return fail("the base \"" + text.substr(0, comma) + "\" is not a whole number of ms from 0 to 60000");
    if (!whole(text.substr(comma + 1), 1000000, &b.perRegUs))
        return fail("the time per register \"" + text.substr(comma + 1) + "\" is not a whole number of us from 0 to 1000000");
    return b;
}

std::optional<SlowDown> ParseSlowDown(const std::string& text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<SlowDown> {
        if (error) *error = why;
        return std::nullopt;
    };
    const auto comma = text.find(',');
    if (comma == std::string::npos) return fail("\"" + text + "\" is not N,FACTOR");
    auto whole = [](const std::string& s, long lo, long hi, int* out) {
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || *end != '\0' || v < lo || v > hi) return false;
        *out = int(v);
        return true;
    };
    SlowDown d;
    if (!whole(text.substr(0, comma), 0, 1000000, &d.after))
        return fail("the answers \"" + text.substr(0, comma) + "\" are not a whole number from 0 to 1000000");
    if (!whole(text.substr(comma + 1), 1, 100, &d.factor))
        return fail("the factor \"" + text.substr(comma + 1) + "\" is not a whole number from 1 to 100");
    return d;
}

int RequestRegisters(const Bytes& q) {
    if (q.size() < 6) return 0;
    const int quantity = q[4] << 8 | q[5];
    switch (q[1]) {
        case 0x03:
        case 0x04:
        case 0x10: return quantity;
        case 0x05:
        case 0x06: return 1;
        case 0x01:
        case 0x02:
        case 0x0F: return (quantity + 15) / 16;
        default: return 0;
    }
}

struct Recorder::Impl {
    explicit Impl(const Options& o, const WallStart& start = WallStart::Now())
        : options(o),
          device(DeviceConfig{o.address, o.channels, o.intervalS, o.records, start.second + o.clockOffsetS}),
          rng(o.seed ? o.seed : std::random_device{}()),
          lastSync(Clock::now()) {
        // The clock starts in step with the PC's to the millisecond (plus the
        // offset), not at the whole second it was read in.
        device.Advance(start.fraction);
    }

    // Moves the recorder's clock on to the present. Call with `m` held.
    void sync() {
        const auto now = Clock::now();
        device.Advance(std::chrono::duration<double>(now - lastSync).count() * options.speed);
        lastSync = now;
    }

    void serve();
    // `heard`: when the request's closing silence ended (its answer is due
    // from then on).
    void handleBurst(Bytes& burst, std::deque<Outgoing>& out, Clock::time_point heard);
    Clock::time_point HeardAt(Clock::time_point lastByte, Clock::duration gap) const;
    Plan planFor(const Bytes& request);
    bool adapterEchoes(const Piece& piece);
    bool writeAll(const Bytes& bytes);
    void closeFds();

    const Options options;
    mutable std::mutex m;
    Device device;
    std::vector<FaultRule> rules;
    std::vector<Bytes> requests;
    std::vector<Clock::time_point> requestTimes;
    Clock::time_point burstStart{};
    std::vector<Bytes> replies;
    std::vector<Clock::time_point> replyTimes;
    std::mt19937 rng;
    Clock::time_point lastSync;
    std::string path;
    long answered = 0;  // answers made (for the slow-down)

    int master = -1;
    int slave = -1;     // kept open so the master side never reads EIO while no one has the port
    int wake[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> open{false};
};

Plan Recorder::Impl::planFor(const Bytes& request) {
    Plan plan;
    const uint8_t function = request[1];
    const int address = request.size() >= 4 ? request[2] << 8 | request[3] : -1;
    std::uniform_real_distribution<double> share(0.0, 1.0);
    for (auto& r : rules) {
        if (r.count == 0 || (r.function >= 0 && r.function != function)) continue;
        if (r.address >= 0 && r.address != address) continue;
        if (r.fault == Fault::AdapterEcho) continue;  // the adapter's, not the answer's (adapterEchoes)
        if (r.fault == Fault::IgnoreWrite && !IsWrite(function)) continue;
        if (r.fraction < 1.0 && share(rng) >= r.fraction) continue;
        if (r.count > 0) --r.count;
        bool ends = false;
        switch (r.fault) {
            case Fault::Silence: plan.silent = ends = true; break;
            case Fault::ClosePty: plan.closePty = ends = true; break;
            case Fault::Exception: plan.exceptionCode = r.exceptionCode; ends = true; break;
            case Fault::Short: plan.keepBytes = r.keepBytes; break;
            case Fault::BadCrc: plan.badCrc = true; break;
            case Fault::Late: plan.lateMs = std::max(plan.lateMs, r.lateMs); break;
            case Fault::Noise: plan.noiseBytes += r.noiseBytes; break;
            case Fault::Echo: plan.echo = true; break;
            case Fault::IgnoreWrite: plan.ignoreWrite = true; break;
            case Fault::AdapterEcho: break;
        }
        if (ends) break;
    }
    std::erase_if(rules, [](const FaultRule& r) { return r.count == 0; });
    return plan;
}

// Whether the adapter sends this piece back. Call with `m` held.
bool Recorder::Impl::adapterEchoes(const Piece& piece) {
    std::uniform_real_distribution<double> share(0.0, 1.0);
    bool echoes = false;
    for (auto& r : rules) {
        if (r.fault != Fault::AdapterEcho || r.count == 0) continue;
        if (r.function >= 0 && (piece.bytes.size() < 2 || piece.bytes[1] != r.function)) continue;
        if (r.address >= 0 && (piece.bytes.size() < 4 || (piece.bytes[2] << 8 | piece.bytes[3]) != r.address)) continue;
        if (r.fraction < 1.0 && share(rng) >= r.fraction) continue;
        if (r.count > 0) --r.count;
        echoes = true;
        break;
    }
    std::erase_if(rules, [](const FaultRule& r) { return r.count == 0; });
    return echoes;
}

// On a paced line the request's silence ends on the line's own time, the
// end of its last byte plus the gap, however late the thread noticed it; the
// answer is due from then, as a recorder that watches its line starts it.
// Otherwise, when the burst was taken.
Clock::time_point Recorder::Impl::HeardAt(Clock::time_point lastByte, Clock::duration gap) const {
    const auto now = Clock::now();
    return options.pace ? std::min(now, lastByte + gap) : now;
}

void Recorder::Impl::handleBurst(Bytes& burst, std::deque<Outgoing>& out, Clock::time_point heard) {
    const auto pieces = SplitBurst(burst);
    burst.clear();
    for (const Piece& piece : pieces) {
        const Bytes& q = piece.bytes;
        Plan plan;
        Bytes reply;
        {
            std::lock_guard lock(m);
            requests.push_back(q);
            requestTimes.push_back(burstStart);
            // The adapter's echo leaves before anything the recorder makes of it.
            if (adapterEchoes(piece)) out.push_back({Clock::now(), q, std::nullopt, 0, /*unpaced=*/true});
            if (!piece.request) continue;
            const int station = device.station();
            if (q[0] != station && q[0] != 0) continue;
            sync();
            if (q[0] == 0) {  // broadcast: carried out, never answered
                device.Execute(q);
                continue;
            }
            plan = planFor(q);
            if (plan.silent) continue;
            if (plan.closePty) {
                closeFds();
                return;
            }
            if (plan.exceptionCode >= 0) {
                reply = ExceptionReply(q[0], q[1], uint8_t(plan.exceptionCode));
            } else if (plan.ignoreWrite) {
                // The answer of a recorder that took the write, from one that forgets it.
                Device forgetful = device;
                reply = forgetful.Execute(q);
            } else {
                reply = device.Execute(q);
            }
            if (plan.badCrc && !reply.empty()) reply.back() ^= 0xFF;
            if (plan.keepBytes >= 0 && size_t(plan.keepBytes) < reply.size()) reply.resize(size_t(plan.keepBytes));
            if (plan.noiseBytes > 0) {
                Bytes noise(size_t(plan.noiseBytes));
                for (auto& b : noise) b = uint8_t(rng());
                reply.insert(reply.begin(), noise.begin(), noise.end());
            }
        }
        const auto now = heard;
        if (plan.echo) out.push_back({now, q, std::nullopt, 0});
        // The recorder's processing time, then any lateness on top.
        auto busy = milliseconds(options.busyBaseMs) +
                    std::chrono::microseconds(long(options.busyPerRegUs) * RequestRegisters(q));
        if (options.slowAfter >= 0 && answered >= options.slowAfter) busy *= options.slowFactor;
        if (!reply.empty()) ++answered;
        if (!reply.empty())
            out.push_back({now + std::chrono::duration_cast<Clock::duration>(busy) + milliseconds(plan.lateMs),
                           std::move(reply), std::nullopt, 0});
    }
}

bool Recorder::Impl::writeAll(const Bytes& bytes) {
    size_t done = 0;
    const auto deadline = Clock::now() + kWriteTimeout;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        pollfd p{master, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    return true;
}

void Recorder::Impl::closeFds() {
    open = false;
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
}

// When the next byte of a paced answer is due; the answer starts once the
// line is free (after the one before it) and no earlier than it is due.
Clock::time_point NextByteDue(Outgoing& o, Clock::time_point lineFree, Clock::duration byteTime) {
    if (!o.start) o.start = std::max(o.due, lineFree);
    return *o.start + byteTime * long(o.sent + 1);
}

// How long before a sharp deadline the thread stops sleeping and watches
// the clock instead: a wake from ppoll comes tens to hundreds of
// microseconds late, more so on a busy machine.
constexpr auto kSpinAhead = std::chrono::microseconds(300);

// Waits for the descriptors, at most until `until`. With `sharp`, the last
// kSpinAhead of the wait is spent polling without sleeping, so the wait
// ends on the deadline rather than on the scheduler's next wake. Returns as
// ppoll does.
int WaitUntil(pollfd* fds, nfds_t n, Clock::time_point until, bool sharp) {
    const auto sleepUntil = sharp ? until - kSpinAhead : until;
    const auto wait = std::max(sleepUntil - Clock::now(), Clock::duration::zero());
    if (!sharp || wait > Clock::duration::zero()) {
        const timespec timeout{time_t(std::chrono::duration_cast<std::chrono::seconds>(wait).count()),
                               long((wait % std::chrono::seconds(1)) / std::chrono::nanoseconds(1))};
        const int ready = ::ppoll(fds, n, &timeout, nullptr);
        if (ready != 0 || !sharp) return ready;
    }
    const timespec now{0, 0};
    for (;;) {
        const int ready = ::ppoll(fds, n, &now, nullptr);
        if (ready != 0 || Clock::now() >= until) return ready;
    }
}

// Timers of this thread fire as close to their time as the system can
// (the default slack lets a wake come 50 us late).
void TightenTimerSlack() {
#ifdef __linux__
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

void Recorder::Impl::serve() {
    TightenTimerSlack();
    const auto gap = FrameGap(options.baud, options.pace);
    const auto byteTime = ByteTime(options.baud);
    Bytes burst;
    // The end of the last byte received; with a paced line that is when it
    // has crossed the line, which may be later than it reached the pty.
    Clock::time_point lastByte{};
    Clock::time_point lineFree{};  // paced: when the last byte sent has crossed the line
    std::deque<Outgoing> out;
    while (open) {
        const auto now = Clock::now();
        auto until = now + kTick;
        if (!burst.empty()) until = std::min<Clock::time_point>(until, lastByte + gap);
        // The last byte of a paced answer ends the master's wait: it is
        // handed over on its time, not a scheduler's wake later.
        bool sharp = false;
        if (!out.empty()) {
            Outgoing& o = out.front();
            const bool paced = options.pace && !o.unpaced;
            const auto due = paced ? NextByteDue(o, lineFree, byteTime) : o.due;
            if (due <= until) {
                until = due;
                sharp = paced && o.sent + 1 == o.bytes.size();
            }
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int ready = WaitUntil(fds, 2, until, sharp);
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents) break;  // stop()
        if (fds[0].revents & POLLIN) {
            uint8_t buf[512];
            ssize_t n;
            if (burst.empty()) burstStart = Clock::now();
            size_t got = 0;
            while ((n = ::read(master, buf, sizeof buf)) > 0) {
                burst.insert(burst.end(), buf, buf + n);
                got += size_t(n);
            }
            // Paced: the bytes cross the line one after another from now on
            // (or from the end of those still crossing).
            lastByte = options.pace ? std::max(lastByte, Clock::now()) + byteTime * long(got) : Clock::now();
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Cannot happen while the own slave descriptor is open; do not spin.
            std::this_thread::sleep_for(kTick);
        }
        if (!burst.empty() && (Clock::now() - lastByte >= gap || burst.size() >= kMaxBurst)) {
            handleBurst(burst, out, HeardAt(lastByte, gap));
            if (!open) break;
        }
        if (options.pace) {
            // Each byte is handed over when it has crossed the line, on
            // fixed deadlines from the answer's start, so that a late wake
            // does not slow the rest down.
            while (!out.empty()) {
                Outgoing& o = out.front();
                if (o.unpaced) {
                    if (o.due > Clock::now()) break;
                    if (writeAll(o.bytes)) {
                        std::lock_guard lock(m);
                        replies.push_back(o.bytes);
                    }
                    out.pop_front();
                    continue;
                }
                if (!o.start) o.start = std::max(o.due, lineFree);
                const auto nowOut = Clock::now();
                size_t upTo = o.sent;
                while (upTo < o.bytes.size() && *o.start + byteTime * long(upTo + 1) <= nowOut) ++upTo;
                if (upTo == o.sent) break;
                const bool ok = writeAll(Bytes(o.bytes.begin() + long(o.sent), o.bytes.begin() + long(upTo)));
                o.sent = upTo;
                lineFree = *o.start + byteTime * long(o.sent);
                if (!ok || o.sent == o.bytes.size()) {
                    if (ok) {
                        std::lock_guard lock(m);
                        replies.push_back(o.bytes);
                        replyTimes.push_back(Clock::now());
                    }
                    out.pop_front();
                }
            }
        } else {
            while (!out.empty() && out.front().due <= Clock::now()) {
                if (writeAll(out.front().bytes)) {
                    std::lock_guard lock(m);
                    replies.push_back(out.front().bytes);
                    replyTimes.push_back(Clock::now());
                }
                out.pop_front();
            }
        }
        std::lock_guard lock(m);
        sync();
    }
}

Recorder::Recorder(Options o) : d(std::make_unique<Impl>(o)) {}

Recorder::~Recorder() { stop(); }

bool Recorder::start(std::string* error) {
    if (d->open) return true;
    stop();  // after a ClosePty fault: start again on a new pty
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        d->closeFds();
        for (int& fd : d->wake)
            if (fd >= 0) ::close(fd), fd = -1;
        return false;
    };
    if (d->options.channels < 1 || d->options.channels > kMaxChannels) {
        if (error) *error = "channels must be 1 to " + std::to_string(kMaxChannels);
        return false;
    }
    if (d->options.address < 1 || d->options.address > 250) {
        if (error) *error = "station address must be 1 to 250";
        return false;
    }
    d->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (d->master < 0) return fail("posix_openpt");
    // Programs started by the recorder's host must not inherit its end of the
    // line: while a child holds it, closing it (an unplugged adapter) would
    // not hang up the line.
    if (::fcntl(d->master, F_SETFD, FD_CLOEXEC) != 0) return fail("fcntl");
    if (::grantpt(d->master) != 0 || ::unlockpt(d->master) != 0) return fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(d->master, name, sizeof name) != 0) return fail("ptsname");
    d->slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (d->slave < 0) return fail(std::string("open ") + name);
    termios t{};
    if (::tcgetattr(d->slave, &t) != 0) return fail("tcgetattr");
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, BaudConstant(d->options.baud));
    if (::tcsetattr(d->slave, TCSANOW, &t) != 0) return fail("tcsetattr");
    if (::pipe2(d->wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
    {
        std::lock_guard lock(d->m);
        d->path = name;
    }
    d->open = true;
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

void Recorder::stop() {
    if (d->thread.joinable()) {
        if (d->wake[1] >= 0) {
            const char c = 'x';
            [[maybe_unused]] auto n = ::write(d->wake[1], &c, 1);
        }
        d->thread.join();
    }
    d->closeFds();
    for (int& fd : d->wake)
        if (fd >= 0) ::close(fd), fd = -1;
}

std::string Recorder::devicePath() const {
    std::lock_guard lock(d->m);
    return d->path;
}

bool Recorder::isOpen() const { return d->open; }

void Recorder::addFault(const FaultRule& r) {
    std::lock_guard lock(d->m);
    d->rules.push_back(r);
}

void Recorder::clearFaults() {
    std::lock_guard lock(d->m);
    d->rules.clear();
}

uint16_t Recorder::holding(int address) const {
    std::lock_guard lock(d->m);
    d->sync();
    return d->device.holding(address);
}

void Recorder::setHolding(int address, uint16_t value) {
    std::lock_guard lock(d->m);
    d->sync();
    d->device.setHolding(address, value);
}

bool Recorder::coil(int address) const {
    std::lock_guard lock(d->m);
    return d->device.coil(address);
}

std::vector<uint8_t> Recorder::memory(int offset, int length) const {
    std::lock_guard lock(d->m);
    d->sync();
    return d->device.memory(offset, length);
}

void Recorder::setMemory(int offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(d->m);
    d->device.setMemory(offset, bytes);
}

std::vector<std::vector<uint8_t>> Recorder::requests() const {
    std::lock_guard lock(d->m);
    return d->requests;
}

std::vector<Clock::time_point> Recorder::requestTimes() const {
    std::lock_guard lock(d->m);
    return d->requestTimes;
}

void Recorder::clearRequests() {
    std::lock_guard lock(d->m);
    d->requests.clear();
    d->requestTimes.clear();
}

std::vector<std::vector<uint8_t>> Recorder::replies() const {
    std::lock_guard lock(d->m);
    return d->replies;
}

std::vector<Clock::time_point> Recorder::replyTimes() const {
    std::lock_guard lock(d->m);
    return d->replyTimes;
}

void Recorder::clearReplies() {
    std::lock_guard lock(d->m);
    d->replies.clear();
    d->replyTimes.clear();
}

void Recorder::setStation(int address) {
    std::lock_guard lock(d->m);
    d->device.setStation(address);
}

}  // namespace sim
