// SPDX-License-Identifier: MIT
#include "PortEvents.h"

namespace pendulix {

bool PortEventQueue::Push(const PortEvent& event) {
    if (!queue_.Push(event))
        return false;
    // Set only once the event is queued, so a write refused by a full queue causes no ring.
    unpublished_ = true;
    const std::size_t size = queue_.Size();
    if (size > maxSize_.load(std::memory_order_relaxed))
        maxSize_.store(size, std::memory_order_relaxed);
    return true;
}

void PortEventQueue::Publish() {
    if (!unpublished_)
        return;
    unpublished_ = false;
    bell_.Ring();
}

void PortEventQueue::SetTimerRunning(bool running) {
    timerRunning_.store(running, std::memory_order_relaxed);
    // Rings whether or not writes wait, and leaves unpublished_ alone, so a later Publish still
    // rings for them.
    bell_.Ring();
}

} // namespace pendulix
