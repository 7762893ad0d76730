#include "session.h"

#include "messages.h"


#include <algorithm>

namespace cli {

Session::Session(const LinkSettings& s, QObject* parent) : QObject(parent), s_(s), link_(port_) {
    port_.setPortName(s_.device);
    port_.setBaudRate(s_.baud);
    if (s_.learnTimeout && !s_.fixedWaits) link_.setTurnaround(&turnaround_);
    // The system's words come after the device's name ("/dev/ttyUSB0：…"),
    // which the command's line names already.
    connect(&port_, &modbus::SerialIO::lost, this, [this](const QString& why) {
        lost_ = true;
        const qsizetype colon = why.indexOf(u'：');
        lostWhy_ = colon < 0 ? why : why.mid(colon + 1);
    });
}

Session::~Session() {
    // A reply still owed after a timeout must not meet the next program's request.
    if (!interrupted_) link_.settleLateReplies();
    op_ = {};
    port_.close();
}

bool Session::open(QString* why) {
    QString operatorWords;
    if (!port_.open(&operatorWords)) {
        if (why) *why = OpenFailureWords(s_.device, port_.systemOpenError());
        return false;
    }
    port_.setReceiveThreshold(1);
    // Held for the whole command: a lost port then ends every wait at once.
    op_ = link_.begin(true);
    return true;
}

void Session::interrupt() {
    interrupted_ = true;
    link_.shutdown();
}

bool Session::pause(std::chrono::milliseconds ms) { return link_.WaitMs(ms); }

bool Session::waitUntil(const QDateTime& when) {
    for (;;) {
        const qint64 left = QDateTime::currentDateTime().msecsTo(when);
        if (left <= 0) return !interrupted_ && !lost_;
        if (!link_.WaitMs(int(std::min<qint64>(left, 50)))) return false;
    }
}

}  // namespace cli
