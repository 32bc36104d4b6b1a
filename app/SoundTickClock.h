// SPDX-License-Identifier: MIT
#pragma once

#include "platform/crossing/SoundClock.h"
#include "platform/widgets/TickClock.h"

namespace pendulix {

// The program's timers tick on the sound clock: their grid is counted in
// output frames, 48 to the millisecond, so every beat of a run lies a whole
// number of frames after the one before.
class SoundTickClock : public ITickClock {
public:
    explicit SoundTickClock(SoundClock& clock) : clock_(clock) {}

    std::int64_t Now() override { return clock_.Now(); }
    std::int64_t UnitsPerMillisecond() const override { return SoundClock::kFramesPerMillisecond; }
    Steady::time_point SteadyNow() const override { return clock_.SteadyNow(); }
    Steady::time_point WakeTime(std::int64_t frame) const override {
        return clock_.WakeTime(frame);
    }
    void BeginTick(std::int64_t frame) override { clock_.BeginTick(frame); }
    void EndTick() override { clock_.EndTick(); }
    void TimerRunning(bool running) override { clock_.SetTimerRunning(running); }

private:
    SoundClock& clock_;
};

} // namespace pendulix
