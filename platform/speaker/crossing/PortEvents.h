// SPDX-License-Identifier: MIT
#pragma once

#include "Doorbell.h"
#include "SpscQueue.h"

#include <atomic>
#include <cstdint>

namespace pendulix {

// One port write with the moment it stands for, in output frames of the
// sound clock (with a fraction: a tone's switch-off lies its exact length
// after its start).
struct PortEvent {
    double frame;
    std::uint16_t port;
    std::uint8_t value;
};

// Everything the UI thread hands the sound thread: the port writes, in a
// bounded lock-free queue; whether a timer runs on the sound clock; and the
// doorbell, rung when the UI thread is done writing for a while (before it
// sleeps through a tone, and when a tone ends), so the sound thread does not
// wake for every byte, and when a timer starts or stops.
class PortEventQueue {
public:
    static constexpr std::size_t kCapacity = 4096;

    // UI thread. False when the queue is full.
    bool Push(const PortEvent& event);
    // UI thread: wakes the sound thread if anything was pushed since the last
    // call.
    void Publish();
    // UI thread: a timer starts or stops running on the sound clock; either
    // wakes the sound thread, as the output must be ready to play a run, or
    // to answer a click as quickly as ever once it ends.
    void SetTimerRunning(bool running);
    // Any thread: a timer runs, so the output keeps its timeline going (it
    // does not rest between beats).
    bool TimerRunning() const { return timerRunning_.load(std::memory_order_relaxed); }

    // Sound thread: how many frames after its stamp a write is heard (the
    // output's lead, which follows the sound server's latency, and the
    // renderer's delay). Any thread reads it.
    void SetHeardAfter(double frames) { heardAfter_.store(frames, std::memory_order_relaxed); }
    double HeardAfter() const { return heardAfter_.load(std::memory_order_relaxed); }

    const Doorbell& Bell() const { return bell_; }

    // Sound thread.
    const PortEvent* Peek() const { return queue_.Peek(); }
    void Pop() { queue_.Pop(); }

    std::size_t Size() const { return queue_.Size(); }
    std::size_t MaxSize() const { return maxSize_.load(std::memory_order_relaxed); }
    void ResetMaxSize() { maxSize_.store(0, std::memory_order_relaxed); }

private:
    SpscQueue<PortEvent, kCapacity> queue_;
    Doorbell bell_;
    bool unpublished_ = false;
    std::atomic<bool> timerRunning_{false};
    std::atomic<double> heardAfter_{0};
    std::atomic<std::size_t> maxSize_{0};
};

} // namespace pendulix
