// SPDX-License-Identifier: MIT
#pragma once

#include "platform/machine/ToneClock.h"

#include <cstdint>

namespace pendulix {

// How long a tone lasts: the tone's work loop of n + 1 iterations. One
// iteration stands for 25 us. The program waits on the tone clock it installs;
// tests install one that records the wait instead of sleeping.
class IToneDuration {
public:
    virtual ~IToneDuration() = default;
    // Called before the tone's first port access.
    virtual void Begin() = 0;
    // The duration: iterations of the work loop.
    virtual void Wait(std::uint32_t iterations) = 0;
    // Called after the speaker has been switched off.
    virtual void End() = 0;
};

// The duration as a wait on a tone clock: the switch-off's stamp lies exactly
// the tone's length after its start.
class ToneClockDuration : public IToneDuration {
public:
    explicit ToneClockDuration(IToneClock& clock) : clock_(clock) {}
    void Begin() override { clock_.BeginTone(); }
    void Wait(std::uint32_t iterations) override;
    void End() override { clock_.EndTone(); }

private:
    IToneClock& clock_;
};

inline constexpr double kLowestFrequencyHz = 18.0;
inline constexpr double kHighestFrequencyHz = 15000.0;
inline constexpr double kTimerInputHz = 1193181.0;
inline constexpr std::uint32_t kIterationsPerLengthUnit = 1000;
inline constexpr std::uint32_t kIterationMicroseconds = 25;

// The duration PlayTone waits by for the life of the guard; with none
// installed it sleeps on the steady clock.
class ScopedToneDuration {
public:
    explicit ScopedToneDuration(IToneDuration& duration);
    ~ScopedToneDuration();
    ScopedToneDuration(const ScopedToneDuration&) = delete;
    ScopedToneDuration& operator=(const ScopedToneDuration&) = delete;

private:
    IToneDuration* previous_;
};

// Sounds one tone of frequency for length work units on the PC speaker, and
// returns when the speaker is off again. A frequency outside (18, 15000) Hz
// gives a pause of the same length.
void PlayTone(double frequency, std::uint8_t length);

} // namespace pendulix
