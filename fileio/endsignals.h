#pragma once
// SIGINT (Ctrl-C), SIGTERM (log-out, a service manager, kill) and SIGHUP
// (the terminal went away) end a program cleanly: the handler only writes
// the signal's number into a pipe, and a QSocketNotifier reads it on the
// thread that made this object, where it is safe to end waits, close
// windows and write files. A second signal of the same kind ends the
// program at once (the handler is reset to the default after the first).
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace fileio {

class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;
    // The first signal that arrived, or 0.
    int signal() const { return signal_; }

signals:
    void arrived(int signal);

private:
    void onReadable();
    std::unique_ptr<QSocketNotifier> notifier_;
    int signal_ = 0;
};

}  // namespace fileio
