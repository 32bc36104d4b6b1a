// SPDX-License-Identifier: MIT
#pragma once

// The program's whole sound path on simulated time, for tests and benchmarks:
// the sound clock on a steady clock that only moves when told (PlayTone's
// sleep moves it), the machine's port bus and clock installed, and a sound
// device that asks for a buffer every period of its own clock (which may run
// fast or slow against the steady clock, its requests late by up to a given
// jitter), rendering from the source and telling the frame map what it plays,
// as the real output does.
#include "platform/machine/Machine.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/crossing/OutputState.h"
#include "platform/speaker/crossing/PortEvents.h"
#include "platform/speaker/crossing/SoundClock.h"
#include "platform/speaker/crossing/SpeakerPortBus.h"
#include "platform/speaker/render/SpeakerSource.h"

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace pendulix {

// The simulated sound device.
struct SimulatedDevice {
    int frames = 240; // per request: 5 ms
    double ppm = 0;   // how much faster the device's clock runs
    std::chrono::steady_clock::duration jitter{};
    unsigned seed = 1;
};

class SimulatedSound {
public:
    using Steady = std::chrono::steady_clock;
    using Device = SimulatedDevice;

    // A lead that covers the buffer being played, the one being asked for
    // and the requests' jitter.
    static double LeadFor(const Device& device) {
        return 2.0 * device.frames + std::chrono::duration<double>(device.jitter).count() * 48000 +
               48;
    }

    explicit SimulatedSound(Device device = {})
        : map(48000.0, kStart),
          clock(
              map, &state, [this] { return now; }, [this](Steady::time_point t) { AdvanceTo(t); }),
          source(queue, state, LeadFor(device)), bus(clock, queue, state), device_(device),
          random_(device.seed), buffer_(static_cast<std::size_t>(device.frames)) {}

    // Moves simulated time on, running the device's requests that fall due.
    void AdvanceTo(Steady::time_point t) {
        while (NextRequest() <= t) {
            now = std::max(now, NextRequest());
            Request();
        }
        now = std::max(now, t);
    }
    void AdvanceBy(Steady::duration d) { AdvanceTo(now + d); }

    // The steady time at which frame f is due, by the device's own clock.
    Steady::time_point DeviceTimeOf(double frame) const {
        const double seconds = frame / (48000.0 * (1 + device_.ppm * 1e-6));
        return kStart +
               std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    }

    static constexpr Steady::time_point kStart = Steady::time_point(std::chrono::seconds(1000));
    Steady::time_point now = kStart;
    FrameMap map;
    PortEventQueue queue;
    OutputState state{queue.Bell()};
    SoundClock clock;
    SpeakerSource source;
    SpeakerPortBus bus;
    // Everything the device played, frame 0 first.
    std::vector<float> samples;
    // While set, the device is gone: the writes are taken without sound, as
    // the output does while no server plays.
    bool deviceGone = false;

private:
    Steady::time_point NextRequest() const {
        return DeviceTimeOf(static_cast<double>(requests_) * device_.frames) + lateness_;
    }

    void Request() {
        const std::int64_t first = static_cast<std::int64_t>(requests_) * device_.frames;
        if (deviceGone) {
            source.Skip(first + device_.frames);
            samples.resize(samples.size() + buffer_.size(), 0.0f);
        } else {
            source.Take(std::max(first, source.RenderedTo()));
            source.Render(first, buffer_.data(), device_.frames);
            source.Forget(first + device_.frames);
            samples.insert(samples.end(), buffer_.begin(), buffer_.end());
        }
        // While it renders a buffer the device plays the one before; it says
        // so when it asks, late by the request's jitter.
        map.Observe(now, static_cast<double>(first - device_.frames));
        ++requests_;
        const auto jitter = device_.jitter.count();
        lateness_ = Steady::duration(
            jitter > 0 ? std::uniform_int_distribution<Steady::rep>(0, jitter)(random_) : 0);
    }

    Device device_;
    std::uint64_t requests_ = 0;
    Steady::duration lateness_{};

public:
    // Installed for the life of the simulation (after everything they use).
    ScopedMachine installed{bus, bus};

private:
    std::mt19937 random_;
    std::vector<float> buffer_;
};

} // namespace pendulix
