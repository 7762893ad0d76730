#pragma once
// SIGTERM (log-out, a service manager, kill), SIGHUP (the terminal that
// started the window went away) and Ctrl-C in that terminal close the
// window as the operator's own close does: the link ends, the port and its
// lock file are released, and the program exits normally. The handler only
// writes into a pipe; a QSocketNotifier reads it on the main thread. A
// second signal ends the program at once.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace app {

class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;
    // Whether a signal came (the window is closing or closed).
    bool arrived() const { return signal_ != 0; }

private:
    void onReadable();
    std::unique_ptr<QSocketNotifier> notifier_;
    int signal_ = 0;
};

}  // namespace app
