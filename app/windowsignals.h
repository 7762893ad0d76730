#pragma once
// SIGTERM (log-out, a service manager, kill), SIGHUP (the terminal that
// started the window went away) and Ctrl-C in that terminal close the
// window as the operator's own close does: the link ends, the port and its
// lock file are released, and the program exits normally. A second signal
// ends the program at once (fileio/endsignals.h).
#include "endsignals.h"

#include <QObject>

namespace app {

class WindowSignals : public QObject {
    Q_OBJECT
public:
    explicit WindowSignals(QObject* parent = nullptr);
    // Whether a signal came (the window is closing or closed).
    bool arrived() const { return signals_.signal() != 0; }

private:
    fileio::EndSignals signals_;
    bool closing_ = false;
};

}  // namespace app
