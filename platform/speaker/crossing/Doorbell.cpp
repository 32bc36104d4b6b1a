// SPDX-License-Identifier: MIT
#include "Doorbell.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace pendulix {

Doorbell::Doorbell() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Doorbell::~Doorbell() {
    if (fd_ >= 0)
        close(fd_);
}

void Doorbell::Ring() const {
    if (fd_ < 0)
        return;
    const std::uint64_t one = 1;
    // Only a counter at its limit refuses, and it is rung already.
    (void)!write(fd_, &one, sizeof one);
}

std::uint64_t Doorbell::Answer() const {
    std::uint64_t count = 0;
    if (fd_ >= 0 && read(fd_, &count, sizeof count) != sizeof count)
        count = 0;
    return count;
}

} // namespace pendulix
