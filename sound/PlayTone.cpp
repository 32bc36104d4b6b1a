// SPDX-License-Identifier: MIT
#include "PlayTone.h"

#include "Ports.h"

#include <chrono>
#include <thread>

namespace pendulix {

namespace {

// The tone's work loop took 25 us an iteration; sleeping to the deadline keeps
// the length and leaves the processor idle.
std::chrono::nanoseconds LengthOf(std::uint32_t iterations) {
    return std::chrono::microseconds(static_cast<std::int64_t>(iterations) *
                                     kIterationMicroseconds);
}

class SteadyDuration : public IToneDuration {
public:
    void Begin() override { start_ = std::chrono::steady_clock::now(); }
    void Wait(std::uint32_t iterations) override {
        std::this_thread::sleep_until(start_ + LengthOf(iterations));
    }
    void End() override {}

private:
    std::chrono::steady_clock::time_point start_{};
};

SteadyDuration g_steadyDuration;
IToneDuration* g_duration = &g_steadyDuration;

constexpr std::uint16_t kCounter2 = 0x42;
constexpr std::uint16_t kModePort = 0x43;
constexpr std::uint16_t kSpeakerPort = 0x61;
// Counter 2, low byte then high byte, mode 3 (square wave), binary.
constexpr std::uint16_t kSquareWaveMode = 0xB6;

} // namespace

void ToneClockDuration::Wait(std::uint32_t iterations) {
    clock_.WaitTone(LengthOf(iterations));
}

ScopedToneDuration::ScopedToneDuration(IToneDuration& duration) : previous_(g_duration) {
    g_duration = &duration;
}

ScopedToneDuration::~ScopedToneDuration() {
    g_duration = previous_;
}

void PlayTone(double frequency, std::uint8_t length) {
    IToneDuration& duration = *g_duration;
    duration.Begin();
    if (frequency > kLowestFrequencyHz && frequency < kHighestFrequencyHz) {
        // Truncated toward zero to 32 bits; the counter takes the low 16.
        const auto quotient =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(kTimerInputHz / frequency));
        const std::uint16_t divisor = static_cast<std::uint16_t>(quotient & 0xFFFF);
        const std::uint16_t ctl = PortIn(kSpeakerPort);
        if ((ctl & 3) == 0) {
            PortOut(kSpeakerPort, ctl | 3);
            PortOut(kModePort, kSquareWaveMode);
        }
        PortOut(kCounter2, divisor & 0xFF);
        PortOut(kCounter2, (divisor >> 8) & 0xFF);
    }
    const std::uint16_t n =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(length) * kIterationsPerLengthUnit);
    duration.Wait(static_cast<std::uint32_t>(n) + 1);
    const std::uint16_t ctl = PortIn(kSpeakerPort);
    PortOut(kSpeakerPort, ctl & 0xFC);
    duration.End();
}

} // namespace pendulix
