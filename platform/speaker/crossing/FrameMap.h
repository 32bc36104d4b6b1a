// SPDX-License-Identifier: MIT
#pragma once

#include "platform/machine/SampleRate.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pendulix {

// Maps the steady clock to the output's frame clock and back: which frame the
// listener hears at a moment, and when a frame will be heard.
//
// The sound thread feeds it what the sound server says it is playing now;
// those readings jitter by up to a few milliseconds (more on some servers),
// and the card's clock runs a little fast or slow against the steady clock
// (tens of ppm on real hardware). A least-squares line through the readings
// of the last half minute or so, the older ones fading, gives a map that
// neither jitters nor drifts. It only decides when the UI thread wakes and
// where a click lands: no beat's frame is ever taken from it.
//
// Without readings (no sound server yet, a stream corked or stalled) the
// frame clock runs on from the last line at the last rate, at first the
// nominal one from frame 0 at construction.
//
// The sound thread writes; any thread reads, without locks (a sequence lock
// over atomics: a reader retries in the rare case a write overlapped).
class FrameMap {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameMap(double nominalRate = kSampleRateHz, Clock::time_point origin = Clock::now());

    double FrameAt(Clock::time_point t) const;
    Clock::time_point TimeOf(double frame) const;

    // Sound thread: frame `frame` is being heard at time t.
    void Observe(Clock::time_point t, double frame);
    // Sound thread: the line is drawn afresh through (t, frame) at the rate it
    // has; readings after this start a new fit.
    void Anchor(Clock::time_point t, double frame);

private:
    struct Line {
        std::int64_t t0_ns; // on the steady clock
        double f0;
        double rate_hz;
    };
    Line Read() const;
    void Publish(const Line& line);
    void Restart(double t, double frame);

    double nominalRate_hz_;
    Clock::time_point origin_;
    // Published line.
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<std::int64_t> t0_ns_{0};
    std::atomic<double> f0_{0};
    std::atomic<double> rate_hz_{0};
    // Fit state (sound thread only): sums relative to the first reading.
    double refT_s_ = 0, refF_ = 0, lastT_s_ = 0;
    double s0_ = 0, st_ = 0, sf_ = 0, stt_ = 0, stf_ = 0;
    bool fitting_ = false;
    double rateNow_hz_;
};

} // namespace pendulix
