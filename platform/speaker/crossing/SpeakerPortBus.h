// SPDX-License-Identifier: MIT
#pragma once

#include "OutputState.h"
#include "PortEvents.h"
#include "SoundClock.h"
#include "platform/machine/Clock.h"
#include "platform/machine/PortBus.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace pendulix {

// The emulated machine as the UI thread reaches it: its port bus and its
// clock. Each port write is stamped with the sound clock and queued for the
// sound thread (a tick's as placed on its frame, any other as made now); port
// 0x61 reads back the bits last written (the only port the tone protocol
// reads). Timers tick and tones are timed on the sound clock, in output
// frames, 48 to the millisecond, so every beat of a run lies a whole number
// of frames after the one before. A timer that stops ends the run: what of
// its beats has not begun to sound is taken back.
//
// When the UI thread is about to sleep through a tone, the tone's switch-off is already known (its
// stamp is the tone's end, its byte what port 0x61 holds with bits 0 and 1 cleared), so it is
// queued then, and the sound thread wakes once for the whole tone. The audio rendered ahead then
// holds the tone's true end, even should the UI thread be held up, and the switch-off the tone
// writes itself, which repeats it, is not queued again.
//
// The queue is drained all the time, whether a sound server plays or not, so
// it does not fill in practice; should it ever be full, the last write to
// port 0x61 is kept and queued with the next write, so a switch-off is never
// lost and no tone is left sounding.
class SpeakerPortBus : public IPortBus, public IClock {
public:
    SpeakerPortBus(SoundClock& clock, PortEventQueue& queue, OutputState& output)
        : clock_(clock), queue_(queue), output_(output) {}

    void Out(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t In(std::uint16_t port) override;

    std::int64_t Now() override { return clock_.Now(); }
    std::int64_t UnitsPerMillisecond() const override { return SoundClock::kFramesPerMillisecond; }
    Steady::time_point SteadyNow() const override { return clock_.SteadyNow(); }
    Steady::time_point WakeTime(std::int64_t frame) const override {
        return clock_.WakeTime(frame);
    }
    // A tick's writes are heard at its frame, as rendered.
    Steady::time_point HeardTime(std::int64_t frame) const override {
        return clock_.TimeOf(static_cast<double>(frame) + output_.RenderDelay());
    }
    void BeginTick(std::int64_t frame) override { clock_.BeginTick(frame); }
    void EndTick() override { clock_.EndTick(); }
    // A run that ends takes with it what of its beats has not begun to sound.
    void SetTimerRunning(bool running) override;

    void BeginTone() override { clock_.BeginTone(); }
    void WaitTone(std::chrono::nanoseconds length) override;
    void EndTone() override;

    std::uint64_t DroppedWrites() const { return dropped_.load(std::memory_order_relaxed); }

private:
    void Queue(const PortEvent& event);

    SoundClock& clock_;
    PortEventQueue& queue_;
    OutputState& output_;
    std::uint8_t control_ = 0;
    std::optional<PortEvent> pendingControl_;
    std::optional<PortEvent> expectedOff_;
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace pendulix
