// SPDX-License-Identifier: MIT
#pragma once

#include "Doorbell.h"

#include <atomic>

namespace pendulix {

// What the two threads tell each other of the output, beside the port writes:
// whether a timer runs on the sound clock (the UI thread says so, the sound
// thread follows it) and how many frames after its stamp a write is heard (the
// sound thread says so, the UI thread follows it). Each is one atomic, so
// neither thread ever waits on the other.
class OutputState {
public:
    // bell: the doorbell of the sound thread, rung when a timer starts or
    // stops.
    explicit OutputState(const Doorbell& bell) : bell_(bell) {}

    // UI thread: a timer starts or stops running on the sound clock; either
    // wakes the sound thread, as the output must be ready to play a run, or
    // to answer a click as quickly as ever once it ends.
    void SetTimerRunning(bool running);
    // Any thread: a timer runs, so the output keeps its timeline going (it
    // does not rest between beats).
    bool TimerRunning() const { return timerRunning_.load(std::memory_order_relaxed); }

    // Sound thread: how many frames after its stamp a write is heard (the
    // output's lead, which follows the sound server's latency, and the
    // renderer's delay).
    void SetHeardAfter(double frames) { heardAfter_.store(frames, std::memory_order_relaxed); }
    // Any thread.
    double HeardAfter() const { return heardAfter_.load(std::memory_order_relaxed); }

private:
    const Doorbell& bell_;
    std::atomic<bool> timerRunning_{false};
    std::atomic<double> heardAfter_{0};
};

} // namespace pendulix
