// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>

namespace pendulix {

// The one clock the UI thread's timers and tones run on (UI thread only).
//
// A timer reads the clock's time in its own units, sleeps on the steady clock
// until the moment the clock names for a reading, and tells the clock when a
// tick begins and ends, so that what the tick does carries the tick's exact
// moment; it also says when it starts and stops running, as the sound must
// then keep time. A tone tells the clock when it starts, waits on it for its
// length, and tells it when the speaker is off again: the tone's port writes
// carry one moment, its switch-off exactly its length later.
class IClock {
public:
    using Steady = std::chrono::steady_clock;

    virtual ~IClock() = default;

    virtual std::int64_t Now() = 0;
    virtual std::int64_t UnitsPerMillisecond() const = 0;
    virtual Steady::time_point SteadyNow() const = 0;
    // When to wake for reading t: at or a little before the moment it is due.
    virtual Steady::time_point WakeTime(std::int64_t t) const = 0;
    // When the listener hears what is written at reading t: a sound output
    // plays some way behind the clock.
    virtual Steady::time_point HeardTime(std::int64_t t) const = 0;
    virtual void BeginTick(std::int64_t t) = 0;
    virtual void EndTick() = 0;
    // A timer starts or stops running on the clock.
    virtual void SetTimerRunning(bool running) = 0;

    // A tone starts now: the clock stands still for its first writes.
    virtual void BeginTone() = 0;
    // Sleeps until length after the tone's start, and stands there.
    virtual void WaitTone(std::chrono::nanoseconds length) = 0;
    // The speaker is off again; the clock runs on.
    virtual void EndTone() = 0;
};

// The steady clock itself, in nanoseconds; a tone's wait is a sleep to its
// deadline, which leaves the processor idle.
class SteadyClock : public IClock {
public:
    std::int64_t Now() override { return SteadyNow().time_since_epoch().count(); }
    std::int64_t UnitsPerMillisecond() const override { return 1'000'000; }
    Steady::time_point SteadyNow() const override { return Steady::now(); }
    Steady::time_point WakeTime(std::int64_t t) const override {
        return Steady::time_point(Steady::duration(t));
    }
    Steady::time_point HeardTime(std::int64_t t) const override { return WakeTime(t); }
    void BeginTick(std::int64_t) override {}
    void EndTick() override {}
    void SetTimerRunning(bool) override {}

    void BeginTone() override { toneStart_ = Steady::now(); }
    void WaitTone(std::chrono::nanoseconds length) override;
    void EndTone() override {}

private:
    Steady::time_point toneStart_{};
};

} // namespace pendulix
