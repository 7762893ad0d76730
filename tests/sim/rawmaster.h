#pragma once
// A bare serial master for the recorder's tests: opens a tty in raw mode,
// writes bytes and collects whatever comes back within a time.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "protocol.h"

namespace simtest {

class RawMaster {
 public:
    RawMaster() = default;
    explicit RawMaster(const std::string& path) { open(path); }
    ~RawMaster() { close(); }
    RawMaster(const RawMaster&) = delete;
    RawMaster& operator=(const RawMaster&) = delete;

    bool open(const std::string& path) {
        close();
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return false;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B9600);
        ::tcsetattr(fd_, TCSANOW, &t);
        ::tcflush(fd_, TCIOFLUSH);
        return true;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool isOpen() const { return fd_ >= 0; }

    bool send(const sim::Bytes& b) { return fd_ >= 0 && ::write(fd_, b.data(), b.size()) == ssize_t(b.size()); }

    // Everything that arrives within `ms`; returns early once `enough` bytes
    // are in and the line has then been quiet for `quietMs`.
    sim::Bytes read(int ms, size_t enough = SIZE_MAX, int quietMs = 30) {
        using Clock = std::chrono::steady_clock;
        sim::Bytes got;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        hungUp_ = false;
        while (fd_ >= 0) {
            const auto now = Clock::now();
            if (now >= end) break;
            int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
            if (got.size() >= enough) wait = std::min(wait, quietMs);
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, wait);
            if (r == 0) {
                if (got.size() >= enough) break;
                continue;
            }
            if (r < 0) break;
            uint8_t buf[1024];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                hungUp_ = true;  // the other end is gone
                break;
            }
        }
        return got;
    }

    // Sends a request and collects the reply of `expected` bytes.
    sim::Bytes ask(const sim::Bytes& request, size_t expected, int ms = 500) {
        send(request);
        return read(ms, expected);
    }

    bool hungUp() const { return hungUp_; }

 private:
    int fd_ = -1;
    bool hungUp_ = false;
};

}  // namespace simtest
