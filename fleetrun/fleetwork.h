#pragma once
// One recorder of the fleet file worked through on its port's link: what
// km4706 fleet and the window's device list both run on each port's thread
// (ops::PortThread). Nothing here touches a widget or the archive; the
// caller archives the result on its own thread (archiving.h).
#include "archive.h"
#include "download.h"
#include "fleetfile.h"
#include "link.h"
#include "newrecords.h"
#include "paramcodec.h"
#include "replycheck.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace fleetrun {

// What is done with each recorder.
enum class Action { Check, Info, Clock, Download };

// How a recorder's run ended.
enum class Outcome {
    NotRun,       // never started (its port did not open, or the run ended before its turn)
    Ok,
    NoReply,      // a request got no reply (or only its echo)
    BadReply,     // a reply that failed its checks, or an exception
    PortLost,     // the adapter was unplugged
    BadCount,     // the record count register holds no record count
    BlocksLost,   // blocks of the download stayed lost
    Shortfall,    // fewer records decoded than the recorder holds
    Interrupted,  // stopped
    TooSlow,      // clock --set-now: the registers could not be written ahead of their second
    ClockOff,     // clock --set-now: the clock reads back off the time written
    NotOpened,
    NotArchived,
    NotWritten,
};
// The outcome in a word or two, as km4706's table gives it: "ok", "no reply" ...
QString OutcomeWord(Outcome o);

// One recorder of the fleet, as the run finds it.
struct Member {
    settings::FleetEntry entry;
    QString device;     // what is opened
    QString portLabel;  // "COM4 (/dev/ttyUSB0)" or the device
    std::optional<ops::MemoryMark> known;  // only the new records: the archive's mark of its memory
    // Its last fleet download failed, as the archive keeps it.
    std::optional<archive::FleetFailure> failedBefore;
    bool backOff = false;  // so it is tried once, without retries, before its run
    std::optional<modbus::Turnaround> learned;  // download: the reply times the archive keeps
};

// The fleet file's entries with their devices (COM numbers looked up in
// ports.set under `portsDir`), and the ports in the order the file first
// names them.
struct Resolved {
    QList<Member> members;
    QStringList devices;
    // Two COM numbers of one device are one bus too: the first entry at
    // another baud rate than an earlier one of its device.
    struct BaudClash {
        int line = 0;
        QString device;
        qint32 earlierBaud = 0;
    };
    std::optional<BaudClash> clash;
};
Resolved Resolve(const QList<settings::FleetEntry>& entries, const QString& portsDir);

// What one recorder gave; filled on its port's thread, read on the caller's.
struct Result {
    bool reached = false;    // its port was opened
    Outcome outcome = Outcome::NotRun;
    QString failure;         // why it failed, in English; empty when it did not
    QString word;            // the outcome in a word or two (OutcomeWord)
    std::optional<modbus::ReplyVerdict> verdict;  // NoReply, BadReply: the verdict on the failed reply
    bool portLost = false;
    std::optional<int> count;
    qint64 pointer = 0;
    std::optional<qint64> drift;
    std::optional<int> pointType;
    std::optional<int> interval;                 // info
    std::optional<std::array<int, device::kParamCount>> channel1;  // info: the parameters of channel 1
    QDateTime clock;                             // info: the recorder's clock, when valid
    std::optional<qint64> driftBefore;           // clock --set-now: the drift before the write
    QDateTime written;                           // clock --set-now: the time written
    bool downloaded = false; // a download ran (its result is below)
    ops::NewRecordsPlan plan;
    ops::DownloadResult download;
    QString text;            // the data text of the blocks read
    QStringList lostBlocks;
    QDateTime started;
    double seconds = 0;
    int retries = 0;
    bool singleAttempt = false;  // it was tried once first, having failed the run before
    // After the run, on the caller's thread.
    int decoded = 0;
    int added = -1;          // new to the archive; -1 when not archived
    QString out;             // the file written in --out-dir
    QString kept;            // the file that keeps what the archive could not take
    QJsonObject archive;
    modbus::TurnaroundBook turnaround;  // learning the timeouts: what the link learned of it
    // Marks the result failed, with its outcome and why.
    void fail(Outcome o, const QString& why) {
        outcome = o;
        word = OutcomeWord(o);
        failure = why;
    }
};

// How far a recorder has come, written on its port's thread and read on
// the caller's.
struct Advance {
    std::atomic<int> blocks{-1};  // the blocks to read; -1 before the download
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
};

struct Settings {
    Action action = Action::Check;
    ops::ExchangeOptions exchange;
    bool fixedWaits = false;
    // The link learns the recorder's reply times (km4706 --timeout auto),
    // starting from Member::learned; the exchange's timeout is the ceiling.
    bool learn = false;
    bool onlyNew = false;
    bool setNow = false;
    int channels = 1;
};

// Works one recorder through on its port's link. `stop` ends it at its
// next step (Ctrl-C, "停止"); what was read by then is kept in the result.
Result Work(modbus::ModbusLink& link, const Member& m, const Settings& s, const std::shared_ptr<std::atomic<bool>>& stop,
            const std::shared_ptr<Advance>& progress);

}  // namespace fleetrun
