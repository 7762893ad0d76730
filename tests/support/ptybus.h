#pragma once
// Several simulated recorders on one line, as stations on one RS-485 bus:
// a pseudo-terminal that the program opens, whose every request goes to
// each recorder and whose every reply comes back. Header-only, for the
// tests and the benchmarks.
#include "recorder.h"

#include <QString>
#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

// One RS-485 line for several simulated recorders: the program opens
// path(); what it sends reaches every recorder, and what any recorder
// answers reaches the program.
class PtyBus {
public:
    explicit PtyBus(const std::vector<sim::Recorder*>& recorders) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        // Raw, as a serial line, until the program opens it.
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        holder_ = slave;
        for (sim::Recorder* r : recorders) {
            const int fd = ::open(r->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios rt{};
            ::tcgetattr(fd, &rt);
            ::cfmakeraw(&rt);
            ::tcsetattr(fd, TCSANOW, &rt);
            drops_.push_back(fd);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyBus() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : drops_) ::close(fd);
        if (holder_ >= 0) ::close(holder_);
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return !path_.isEmpty() && thread_.joinable(); }
    QString path() const { return path_; }

private:
    void serve() {
        std::vector<pollfd> fds{{master_, POLLIN, 0}};
        for (int fd : drops_) fds.push_back({fd, POLLIN, 0});
        char buffer[4096];
        while (!stop_) {
            if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0) continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) continue;
                if (i == 0) {
                    for (int fd : drops_) (void)!::write(fd, buffer, size_t(n));
                } else {
                    (void)!::write(master_, buffer, size_t(n));
                }
            }
        }
    }
    int master_ = -1, holder_ = -1;
    QString path_;
    std::vector<int> drops_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
