#include "session.h"


#include <algorithm>

namespace cli {

Session::Session(const LinkSettings& s, QObject* parent) : QObject(parent), s_(s), link_(port_) {
    port_.setPortName(s_.device);
    port_.setBaudRate(s_.baud);
    connect(&link_, &modbus::ModbusLink::portLost, this, [this](const QString& why) {
        lostReason_ = why.isEmpty() ? modbus::PortLostMessage() : why;
    });
    connect(&port_, &modbus::SerialIO::lost, this, [this] { lost_ = true; });
}

Session::~Session() {
    op_ = {};
    port_.close();
}

bool Session::open(QString* why) {
    if (!port_.open(why)) return false;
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
