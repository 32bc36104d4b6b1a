#pragma once

#include <cstdint>

namespace pendulix {

// How long a tone lasts: the tone's work loop of n + 1 iterations. One
// iteration stands for 25 us. The program sleeps to a deadline on the event
// clock; tests replace it so they run without sleeping.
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

inline constexpr double kLowestFrequencyHz = 18.0;
inline constexpr double kHighestFrequencyHz = 15000.0;
inline constexpr double kTimerInputHz = 1193181.0;
inline constexpr std::uint32_t kIterationsPerLengthUnit = 1000;
inline constexpr std::uint32_t kIterationMicroseconds = 25;

// Installs the duration; nullptr restores the default (a sleep on the event
// clock). Returns the one installed before.
IToneDuration* SetToneDuration(IToneDuration* duration);

// Sounds one tone of frequency for length work units on the PC speaker, and
// returns when the speaker is off again. A frequency outside (18, 15000) Hz
// gives a pause of the same length.
void PlayTone(double frequency, std::uint8_t length);

} // namespace pendulix
