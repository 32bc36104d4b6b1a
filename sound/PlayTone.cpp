// SPDX-License-Identifier: MIT
#include "PlayTone.h"

#include "Ports.h"
#include "platform/machine/Machine.h"

#include <chrono>

namespace pendulix {

namespace {

// The tone's work loop took 25 us an iteration; the clock's wait keeps the
// length and leaves the processor idle.
std::chrono::nanoseconds LengthOf(std::uint32_t iterations) {
    return std::chrono::microseconds(static_cast<std::int64_t>(iterations) *
                                     kIterationMicroseconds);
}

// Counter 2, low byte then high byte, mode 3 (square wave), binary.
constexpr std::uint16_t kSquareWaveMode = 0xB6;

} // namespace

void PlayTone(double frequency, std::uint8_t length) {
    IClock& clock = InstalledClock();
    clock.BeginTone();
    if (frequency > kLowestFrequencyHz && frequency < kHighestFrequencyHz) {
        // Truncated toward zero to 32 bits; the counter takes the low 16.
        const auto quotient =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(kTimerInputHz / frequency));
        const std::uint16_t divisor = static_cast<std::uint16_t>(quotient & 0xFFFF);
        const std::uint16_t ctl = PortIn(kSpeakerPort);
        if ((ctl & 3) == 0) {
            PortOut(kSpeakerPort, ctl | 3);
            PortOut(kTimerModePort, kSquareWaveMode);
        }
        PortOut(kCounter2Port, divisor & 0xFF);
        PortOut(kCounter2Port, (divisor >> 8) & 0xFF);
    }
    const std::uint16_t n =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(length) * kIterationsPerLengthUnit);
    clock.WaitTone(LengthOf(static_cast<std::uint32_t>(n) + 1));
    const std::uint16_t ctl = PortIn(kSpeakerPort);
    PortOut(kSpeakerPort, ctl & 0xFC);
    clock.EndTone();
}

} // namespace pendulix
