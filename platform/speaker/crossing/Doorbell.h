// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace pendulix {

// How the UI thread wakes the sound thread: an eventfd that the sound
// thread's loop watches. Ringing is one write, from any thread, and never
// blocks; rings before the sound thread answers come to one wake-up.
class Doorbell {
public:
    Doorbell();
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    // Any thread.
    void Ring() const;
    // Sound thread: the descriptor to watch for reading; -1 when none could
    // be made (the sound thread then learns of writes by its own timer).
    int Fd() const { return fd_; }
    // Sound thread: answers the rings so far; how many there were.
    std::uint64_t Answer() const;

private:
    int fd_;
};

} // namespace pendulix
