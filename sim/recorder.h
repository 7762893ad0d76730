#pragma once
// A simulated KM4706 recorder on a pseudo-terminal, served from a thread of
// its own. A master opens devicePath() as its serial port. The recorder's
// registers, coils and record memory are described in device.h.
//
// Requests are framed by line silence (3.5 character times at the baud rate,
// at least 5 ms; on a paced line the Modbus RTU silence itself: 3.5
// characters, 1.75 ms above 19200 baud) and, inside a burst, by the length each known function
// implies, so the recorder stays in step after noise or after a frame for
// another station. Every framed piece is logged (requests()), whatever its
// station or CRC; only a whole request with a right CRC for this station is
// answered, and one for station 0 is carried out without an answer.
//
// Everything here may be called from any thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol.h"

namespace sim {

struct Options {
    int address = 1;
    int baud = 9600;
    int channels = 1;
    int records = 0;       // records stored at the start, dated back from now by the interval (60 s if 0)
    int intervalS = 60;
    double speed = 1.0;    // the clock and the recording run this many times faster
    unsigned seed = 0;     // for the share of requests a fault hits; 0 = a random seed
    bool pace = false;     // each byte takes its wire time at `baud` (11 bits) both ways, as on a real line
    int clockOffsetS = 0;  // the clock starts this many seconds ahead of the PC's (negative: behind)
    // Processing time, as a slow memory takes it: each answer starts
    // busyBaseMs + busyPerRegUs x registers after the request's closing
    // silence (see RequestRegisters).
    int busyBaseMs = 0;
    int busyPerRegUs = 0;
    // A recorder that slows down: after slowAfter answers (-1: never) the
    // processing time is slowFactor times as long.
    int slowAfter = -1;
    int slowFactor = 1;
};

// The slow-down of --slow-down N,FACTOR.
struct SlowDown {
    int after = 0;
    int factor = 1;
};
// Reads "N,FACTOR": N answers, 0 to 1000000, then FACTOR, 1 to 100.
// Returns nothing and fills `error` for anything else.
std::optional<SlowDown> ParseSlowDown(const std::string& text, std::string* error = nullptr);

// The processing time of --busy BASE_MS,PER_REG_US.
struct Busy {
    int baseMs = 0;
    int perRegUs = 0;
};
// Reads "BASE_MS,PER_REG_US": two whole numbers, 0 to 60000 ms and 0 to
// 1000000 us. Returns nothing and fills `error` for anything else.
std::optional<Busy> ParseBusy(const std::string& text, std::string* error = nullptr);
// The registers a request reads or writes, for the processing time:
// functions 3, 4 and 16 their quantity, 5 and 6 one, 1, 2 and 15 a register
// for every 16 coils begun; 0 for anything else.
int RequestRegisters(const Bytes& request);

// What a fault does to the answer of a request it hits:
//   Silence    no answer; the request is not carried out (as if not heard)
//   Short      only the first keepBytes bytes of the answer
//   BadCrc     the answer with its last CRC byte inverted
//   Exception  station, function | 0x80, exceptionCode, CRC; not carried out
//   Late       the answer after lateMs
//   Noise      noiseBytes random bytes, then the answer
//   Echo       the request itself, then the answer (as some RS-485 adapters);
//              a request not answered is not echoed either
//   AdapterEcho  every piece received is sent straight back, as an RS-485
//              adapter that hears its own transmission: whatever the
//              recorder does with it (silence, a frame for another station,
//              a bad CRC, a broadcast); only ClosePty ends it. It is not
//              one of the answer's faults: the rules after it still apply.
//   ClosePty   no answer, and the pseudo-terminal is closed for good (an
//              unplugged adapter); the master's port sees an error
//   IgnoreWrite  a write (functions 5, 6, 15, 16) gets its usual answer but
//              nothing is stored; other requests pass untouched and do not
//              count against the rule
// Short, BadCrc, Late, Noise, Echo and IgnoreWrite combine when several
// rules hit one request; Silence, Exception and ClosePty end the answer
// there, so the rules before them still shape it (badcrc then exception:
// an exception reply with a wrong CRC). Answers leave in order: one that
// follows a late answer waits for it.
enum class Fault { Silence, Short, BadCrc, Exception, Late, Noise, Echo, ClosePty, IgnoreWrite, AdapterEcho };

struct FaultRule {
    Fault fault;
    int function = -1;      // only requests with this function code; -1 = any
    int count = -1;         // apply to the next `count` matching requests; -1 = every one
    double fraction = 1.0;  // share of matching requests hit (random), 1.0 = all
    int lateMs = 300;       // for Late
    int exceptionCode = 4;  // for Exception
    int keepBytes = 3;      // for Short: how many bytes of the reply are sent
    int noiseBytes = 4;     // for Noise
    int address = -1;       // only requests whose address field (bytes 2 and 3) is this; -1 = any
};

// Reads "name[:fn=F][:addr=A][:count=N][:fraction=X][:late=MS][:code=C][:keep=K][:noise=B]"
// with the names silence, short, badcrc, exception, late, noise, echo, close,
// ignore-write, adapter-echo.
// Returns nothing and fills `error` for anything else.
std::optional<FaultRule> ParseFaultRule(const std::string& text, std::string* error = nullptr);

class Recorder {
 public:
    explicit Recorder(Options o = {});
    ~Recorder();                                  // stops and closes the pty
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool start(std::string* error = nullptr);     // opens the pty, starts serving
    void stop();
    std::string devicePath() const;               // the pty slave path the master opens
    bool isOpen() const;                          // serving; false after stop() or ClosePty

    void addFault(const FaultRule&);
    void clearFaults();

    uint16_t holding(int address) const;
    void setHolding(int address, uint16_t value);  // see Device::setHolding
    bool coil(int address) const;
    std::vector<uint8_t> memory(int offset, int length) const;   // record memory bytes
    void setMemory(int offset, const std::vector<uint8_t>& bytes);

    std::vector<std::vector<uint8_t>> requests() const;  // every frame received (after framing), in order
    // When the first byte of each frame of requests() arrived (the frames of
    // one burst share its time).
    std::vector<std::chrono::steady_clock::time_point> requestTimes() const;
    void clearRequests();
    std::vector<std::vector<uint8_t>> replies() const;   // every write to the line, in order (an echo is one of its own)
    // When the last byte of each answer of replies() was handed to the line.
    std::vector<std::chrono::steady_clock::time_point> replyTimes() const;
    void clearReplies();

    void setStation(int address);

 private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sim
