#pragma once

// A sound device on simulated time for the benchmarks: asks the engine for a
// 5 ms buffer every 5 ms of simulated time, and drives the event clock so that
// PlayTone's sleep only moves the simulated clock.
#include "platform/speaker/EventClock.h"
#include "platform/speaker/SpeakerEngine.h"
#include "sound/Ports.h"

#include <chrono>
#include <vector>

namespace pendulix {

class SimulatedDevice {
public:
    using Clock = std::chrono::steady_clock;

    SimulatedDevice() : bus_(&engine) {
        previous_ = SetPortBus(&bus_);
        EventClock::Instance().SetSource([this] { return now; },
                                         [this](Clock::time_point t) { AdvanceTo(t); });
    }
    ~SimulatedDevice() {
        SetPortBus(previous_);
        EventClock::Instance().SetSource({}, {});
    }

    void AdvanceTo(Clock::time_point t) {
        while (next_ <= t) {
            now = next_;
            buffer_.resize(kFrames);
            engine.Render(buffer_.data(), kFrames, next_);
            samples.insert(samples.end(), buffer_.begin(), buffer_.end());
            next_ += std::chrono::microseconds(5000);
        }
        now = t;
    }
    void AdvanceBy(Clock::duration d) { AdvanceTo(now + d); }

    static constexpr int kFrames = 240;
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1000));
    SpeakerEngine engine;
    std::vector<float> samples;

private:
    Clock::time_point next_ = now;
    SpeakerPortBus bus_;
    IPortBus* previous_;
    std::vector<float> buffer_;
};

} // namespace pendulix
