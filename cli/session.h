#pragma once
// One serial port and one station for the length of a command: the port is
// opened once, the operations of ops/ run over its link, and Ctrl-C or an
// unplugged adapter ends the wait under way.
//
// Two ways of talking to the recorder. The default ends each wait at the
// first complete reply to the request (or at the timeout), judges it, and
// retries what was lost on the line. The window's fixed waits are kept for
// --fixed-waits: each request waits the time the window waits, and what has
// arrived then is judged once, without retries.
#include "link.h"
#include "qtserialio.h"
#include "replycheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <chrono>
#include <cstdint>

namespace cli {

struct LinkSettings {
    QString device;     // what QSerialPort opens
    QString portLabel;  // as the operator named it: "COM4 (/dev/ttyUSB0)" or the device
    qint32 baud = 9600;
    uint8_t station = 1;
    int timeoutMs = 1000;
    int retries = 2;
    bool fixedWaits = false;
    // --timeout auto (the default): the verified exchange learns each
    // recorder's reply time, timeoutMs its ceiling; a number fixes it.
    bool learnTimeout = true;
};

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(const LinkSettings& s, QObject* parent = nullptr);
    ~Session() override;

    const LinkSettings& settings() const { return s_; }
    // False with the reason, in English (and the dialout advice where it applies).
    bool open(QString* why);

    // A pause between requests (the window's pauses, with --fixed-waits);
    // false when the command was interrupted or the port lost meanwhile.
    bool pause(std::chrono::milliseconds ms);
    // Waits until the PC clock reaches `when` (to the millisecond).
    bool waitUntil(const QDateTime& when);

    // Ctrl-C: the wait under way ends now and nothing more is sent.
    void interrupt();
    bool interrupted() const { return interrupted_; }
    bool lost() const { return lost_; }
    // What the system said when the port was lost.
    QString lostReason() const { return lostWhy_; }
    // Retries made so far, over all requests (those of a download run on
    // link() are counted in by the download).
    int retries() const { return retries_; }
    void countRetries(int n) { retries_ += n; }
    // The link under the session, for an operation that runs on it.
    modbus::ModbusLink& link() { return link_; }
    // What the link learned of the recorders' reply times (used only with
    // learnTimeout); filled from the archive and kept there by the command.
    modbus::TurnaroundBook& turnaround() { return turnaround_; }

private:
    LinkSettings s_;
    modbus::QtSerialIO port_;
    modbus::ModbusLink link_;
    modbus::TurnaroundBook turnaround_;
    modbus::Operation op_;
    bool interrupted_ = false;
    bool lost_ = false;
    QString lostWhy_;
    int retries_ = 0;
};

}  // namespace cli
