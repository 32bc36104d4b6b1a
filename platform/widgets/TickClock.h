// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>

namespace pendulix {

// The clock a timer ticks on. Its time is a count of its own units; the timer
// sleeps on the steady clock until the moment the clock names for a reading,
// and tells the clock when a tick begins and ends, so that what a tick does
// can carry the tick's exact moment.
class ITickClock {
public:
    using Steady = std::chrono::steady_clock;

    virtual ~ITickClock() = default;
    virtual std::int64_t Now() = 0;
    virtual std::int64_t UnitsPerMillisecond() const = 0;
    virtual Steady::time_point SteadyNow() const = 0;
    // When to wake for reading t: at or a little before the moment it is due.
    virtual Steady::time_point WakeTime(std::int64_t t) const = 0;
    virtual void BeginTick(std::int64_t t) = 0;
    virtual void EndTick() = 0;
    // A timer starts or stops running on the clock.
    virtual void TimerRunning(bool running) = 0;
};

// The steady clock itself, in nanoseconds.
class SteadyTickClock : public ITickClock {
public:
    std::int64_t Now() override { return SteadyNow().time_since_epoch().count(); }
    std::int64_t UnitsPerMillisecond() const override { return 1'000'000; }
    Steady::time_point SteadyNow() const override { return Steady::now(); }
    Steady::time_point WakeTime(std::int64_t t) const override {
        return Steady::time_point(Steady::duration(t));
    }
    void BeginTick(std::int64_t) override {}
    void EndTick() override {}
    void TimerRunning(bool) override {}
};

// The clock timers made without one tick on: the steady clock, unless the
// program installs another for the life of a ScopedTickClock.
ITickClock& DefaultTickClock();

class ScopedTickClock {
public:
    explicit ScopedTickClock(ITickClock& clock);
    ~ScopedTickClock();
    ScopedTickClock(const ScopedTickClock&) = delete;
    ScopedTickClock& operator=(const ScopedTickClock&) = delete;

private:
    ITickClock* previous_;
};

} // namespace pendulix
