// SPDX-License-Identifier: MIT
#include "EndSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pendulix {

namespace {

// The pipe's writing end as the signal handler sees it: a lock-free atomic,
// which a handler may read.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnEndSignal(int signal) {
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int saved = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal the loop has yet to read, which
        // is all the loop needs.
        (void)!::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

TEndSignals::TEndSignals(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the signals keep their default: the program ends
        // at once, the settings unstored.
        std::fprintf(stderr, "pendulix: signals will end the program without storing: %s\n",
                     std::strerror(errno));
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    g_writeFd.store(writeFd_);
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });

    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = &OnEndSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls resume: the UI thread's sleeps and reads
        // need not each handle EINTR.
        action.sa_flags = SA_RESTART;
        caught_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
    }
}

TEndSignals::~TEndSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (caught_[i])
            ::sigaction(kSignals[i], &previous_[i], nullptr);
    g_writeFd.store(-1);
    delete notifier_;
    if (readFd_ >= 0)
        ::close(readFd_);
    if (writeFd_ >= 0)
        ::close(writeFd_);
}

bool TEndSignals::Catches(int signal) const {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == signal)
            return caught_[i];
    return false;
}

void TEndSignals::Drain() {
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = ::read(readFd_, numbers, sizeof numbers);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                handler_(numbers[i]);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Empty (EAGAIN), or the pipe is gone: nothing more to read now.
        return;
    }
}

} // namespace pendulix
