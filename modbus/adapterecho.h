#pragma once
// What the adapter of one open port does with the master's own bytes, as
// its reads have shown (LearnAdapterEcho). The link holds one and forgets
// it whenever its port is opened anew or lost: another adapter may be
// behind the port then.
//
// Once a copy of a request has come back, the adapter echoes, and a later
// reply without one does not undo it: a lost echo must not let the next
// echo pass for a confirmation.
#include "replycheck.h"

#include <QByteArray>

namespace modbus {

class AdapterKnowledge {
public:
    AdapterEcho state() const { return state_; }
    bool known() const { return state_ != AdapterEcho::Unknown; }
    // What arrived for `request`; only reads teach anything.
    void learn(const QByteArray& request, const QByteArray& received);
    void forget() { state_ = AdapterEcho::Unknown; }

private:
    AdapterEcho state_ = AdapterEcho::Unknown;
};

}  // namespace modbus
