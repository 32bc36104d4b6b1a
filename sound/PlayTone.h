// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace pendulix {

inline constexpr double kLowestFrequencyHz = 18.0;
inline constexpr double kHighestFrequencyHz = 15000.0;
inline constexpr double kTimerInputHz = 1193181.0;
inline constexpr std::uint32_t kIterationsPerLengthUnit = 1000;
inline constexpr std::uint32_t kIterationMicroseconds = 25;

// Sounds one tone of frequency for length work units on the PC speaker of
// the installed machine, timed on its clock, and returns when the speaker is
// off again. A frequency outside (18, 15000) Hz gives a pause of the same
// length. The tone's work loop of n + 1 iterations took 25 us an iteration.
void PlayTone(double frequency, std::uint8_t length);

} // namespace pendulix
