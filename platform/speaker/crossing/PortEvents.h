// SPDX-License-Identifier: MIT
#pragma once

#include "Doorbell.h"
#include "SpscQueue.h"

#include <cstddef>
#include <cstdint>

namespace pendulix {

// One port write with the moment it stands for, in output frames of the
// sound clock (with a fraction: a tone's switch-off lies its exact length
// after its start), or the end of a run.
struct PortEvent {
    enum class Kind : std::uint8_t {
        // Made now: heard the output's lead after its frame, the frame being
        // heard as it was made.
        Now,
        // A timer tick's, made its tick lead ahead: heard at its frame.
        Timed,
        // A run ends at this frame (the frame being heard as it ended):
        // nothing placed from here on that has not begun to sound is heard.
        EndOfRun,
    };
    double frame;
    std::uint16_t port;
    std::uint8_t value;
    Kind kind = Kind::Now;
};

// The port writes the UI thread hands the sound thread, in a bounded
// lock-free queue, and the sound thread's doorbell, rung when the UI thread
// is done writing for a while (before it sleeps through a tone, and when a
// tone ends), so the sound thread does not wake for every byte.
class PortEventQueue {
public:
    static constexpr std::size_t kCapacity = 4096;

    // UI thread. False when the queue is full.
    bool Push(const PortEvent& event);
    // UI thread: wakes the sound thread if anything was pushed since the last
    // call.
    void Publish();

    // Any thread rings it; the sound thread watches and answers it.
    const Doorbell& Bell() const { return bell_; }

    // Sound thread.
    const PortEvent* Peek() const { return queue_.Peek(); }
    void Pop() { queue_.Pop(); }

    // Any thread (a snapshot).
    std::size_t Size() const { return queue_.Size(); }

private:
    SpscQueue<PortEvent, kCapacity> queue_;
    Doorbell bell_;
    bool unpublished_ = false;
};

} // namespace pendulix
