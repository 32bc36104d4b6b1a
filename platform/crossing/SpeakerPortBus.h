// SPDX-License-Identifier: MIT
#pragma once

#include "platform/machine/PortBus.h"
#include "PortEvents.h"
#include "SoundClock.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace pendulix {

// The port bus of the emulated speaker: stamps each write with the sound
// clock and queues it for the sound thread; port 0x61 reads back the bits
// last written (the only port the tone protocol reads).
//
// It listens to the clock: when the UI thread is about to sleep through a
// tone, the tone's switch-off is already known (its stamp is the tone's end,
// its byte what port 0x61 holds with bits 0 and 1 cleared), so it is queued
// then, and the sound thread wakes once for the whole tone. The audio rendered
// ahead then holds the tone's true end, even should the UI thread be held up,
// and the switch-off the tone writes itself, which repeats it, is not queued
// again.
//
// The queue is drained all the time, whether a sound server plays or not, so
// it does not fill in practice; should it ever be full, the last write to
// port 0x61 is kept and queued with the next write, so a switch-off is never
// lost and no tone is left sounding.
class SpeakerPortBus : public IPortBus, public IToneListener {
public:
    SpeakerPortBus(SoundClock& clock, PortEventQueue& queue);
    ~SpeakerPortBus() override;

    void Out(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t In(std::uint16_t port) override;

    void ToneEndsAt(double frame) override;
    void ToneEnded() override { queue_.Publish(); }
    void TimerStarted() override { queue_.WakeNow(); }

    std::uint64_t DroppedWrites() const { return dropped_.load(std::memory_order_relaxed); }

private:
    void Queue(const PortEvent& event);

    SoundClock& clock_;
    PortEventQueue& queue_;
    std::uint8_t control_ = 0;
    std::optional<PortEvent> pendingControl_;
    std::optional<PortEvent> expectedOff_;
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace pendulix
