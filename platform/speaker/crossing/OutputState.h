// SPDX-License-Identifier: MIT
#pragma once

#include "Doorbell.h"

#include <atomic>

namespace pendulix {

// What the two threads tell each other of the output, beside the port writes:
// whether a timer runs on the sound clock (the UI thread says so, the sound
// thread follows it), and how far ahead of the listener the sound thread
// needs a tick's writes and how long its rendering lags what it places (the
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

    // Sound thread: how many frames before its frame a tick's writes must be
    // made for the output to place them on it (its lead for a run, which
    // follows the sound server's latency).
    void SetTickLead(double frames) { tickLead_.store(frames, std::memory_order_relaxed); }
    // Any thread.
    double TickLead() const { return tickLead_.load(std::memory_order_relaxed); }

    // Sound thread: how many frames after the frame it is placed at a write
    // is heard (the renderer's delay).
    void SetRenderDelay(double frames) { renderDelay_.store(frames, std::memory_order_relaxed); }
    // Any thread.
    double RenderDelay() const { return renderDelay_.load(std::memory_order_relaxed); }

private:
    const Doorbell& bell_;
    std::atomic<bool> timerRunning_{false};
    std::atomic<double> tickLead_{0};
    std::atomic<double> renderDelay_{0};
};

} // namespace pendulix
