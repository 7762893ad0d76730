#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP end a command cleanly. The signal
// handler only writes the signal's number into a pipe; a QSocketNotifier
// reads it on the main thread, where it is safe to end waits and write files.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace cli {

class Interrupts : public QObject {
    Q_OBJECT
public:
    explicit Interrupts(QObject* parent = nullptr);
    ~Interrupts() override;
    // The first signal that arrived, or 0.
    int signal() const { return signal_; }

signals:
    void arrived(int signal);

private:
    void onReadable();
    std::unique_ptr<QSocketNotifier> notifier_;
    int signal_ = 0;
};

}  // namespace cli
