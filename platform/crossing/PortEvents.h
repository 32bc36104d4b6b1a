// SPDX-License-Identifier: MIT
#pragma once

#include "SpscQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace pendulix {

// One port write with the moment it stands for, in output frames of the
// sound clock (with a fraction: a tone's switch-off lies its exact length
// after its start).
struct PortEvent {
    double frame;
    std::uint16_t port;
    std::uint8_t value;
};

// The port writes on their way from the UI thread to the sound thread: a
// bounded lock-free queue, and a wake-up for the sound thread when the UI
// thread is done writing for a while (before it sleeps through a tone, and
// when a tone ends), so the sound thread does not wake for every byte.
class PortEventQueue {
public:
    static constexpr std::size_t kCapacity = 4096;

    // UI thread. False when the queue is full.
    bool Push(const PortEvent& event);
    // UI thread: wakes the sound thread if anything was pushed since the last
    // call.
    void Publish();
    // Any thread: wakes the sound thread whatever was pushed (a timer starts,
    // and the output must be ready to play).
    void WakeNow() {
        if (wake_)
            wake_();
    }
    // Set once, before the UI thread writes: how to wake the sound thread.
    void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

    // Sound thread.
    const PortEvent* Peek() const { return queue_.Peek(); }
    void Pop() { queue_.Pop(); }

    std::size_t Size() const { return queue_.Size(); }
    std::size_t MaxSize() const { return maxSize_.load(std::memory_order_relaxed); }
    void ResetMaxSize() { maxSize_.store(0, std::memory_order_relaxed); }

private:
    SpscQueue<PortEvent, kCapacity> queue_;
    std::function<void()> wake_;
    bool unpublished_ = false;
    std::atomic<std::size_t> maxSize_{0};
};

} // namespace pendulix
