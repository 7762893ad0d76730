#pragma once
// A heartbeat on the event loop: a precise timer every `intervalMs`, and how
// late each tick came (gap minus the interval, in ms). The lateness is what
// the window's thread kept its events waiting while the work under
// measurement ran.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <vector>

namespace bench {

inline constexpr int kHeartbeatMs = 10;

class Heartbeat {
public:
    explicit Heartbeat(int intervalMs = kHeartbeatMs) : interval_(intervalMs) {
        beat_.setTimerType(Qt::PreciseTimer);
        beat_.setInterval(intervalMs);
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) late_.push_back(double(now - last_) / 1e6 - interval_);
            last_ = now;
        });
    }
    void start() {
        late_.clear();
        last_ = -1;
        clock_.start();
        beat_.start();
    }
    void stop() { beat_.stop(); }
    const std::vector<double>& lateness() const { return late_; }

private:
    int interval_;
    QTimer beat_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    std::vector<double> late_;
};

}  // namespace bench
