/*
 * Turns an end signal into a Qt signal: the handler writes one byte into a pipe, and the notifier
 * calls onReadable(), which remembers the first number and emits arrived(). The pipe must exist
 * before the handlers are installed.
 */
#include "endsignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace fileio {
namespace {

// At file scope because a handler is given just the signal's number.
int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int sig) {
    const char c = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &c, 1);
    // A second signal ends the program at once.
    ::signal(sig, SIG_DFL);
}

}  // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    if (::pipe(gPipe) != 0) return;
    for (int fd : gPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(gPipe[1], F_SETFL, O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &EndSignals::onReadable);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

EndSignals::~EndSignals() {
    // The handlers go first, so that none writes to a closed descriptor.
    for (int s : kSignals) ::signal(s, SIG_DFL);
    notifier_.reset();
    for (int& fd : gPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void EndSignals::onReadable() {
    char c = 0;
    if (::read(gPipe[0], &c, 1) != 1) return;
    if (signal_ == 0) signal_ = c;
    emit arrived(int(c));
}

}  // namespace fileio
