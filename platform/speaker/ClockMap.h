#pragma once

#include <chrono>
#include <cstdint>

namespace pendulix {

// Maps the steady clock to the sound device's sample clock.
//
// The device asks for each buffer when it needs it; the moments of those
// requests jitter, and the device's clock runs a little fast or slow against
// the steady clock (tens of ppm on real hardware, far more on the dummy and
// disk drivers). A delay-locked loop filters the request times into a smooth
// estimate of when each buffer starts, so a stamp maps to a sample position
// without jitter and without drift; the rate comes from a least-squares line
// through the requests of the last half minute or so, which is far steadier
// than the loop's own period.
class ClockMap {
public:
    using Clock = std::chrono::steady_clock;

    // bandwidthHz: how fast the loop follows the device once settled. Narrow,
    // so the callback's jitter (up to a millisecond) is filtered down to
    // microseconds. The loop starts wide and narrows over its first seconds, so
    // even a device one percent off is locked onto quickly.
    explicit ClockMap(double nominalRate, double bandwidthHz = 0.05);

    // A buffer of frames starting at sample firstFrame is being asked for at
    // requestTime.
    void Update(Clock::time_point requestTime, std::int64_t firstFrame, int frames);

    // The sample position at which stamp falls (not yet shifted by any lead).
    double Map(Clock::time_point stamp) const;

    bool Locked() const { return started_; }
    // The device rate in samples per second of the steady clock; the nominal
    // rate until two seconds of requests have been seen.
    double Rate() const { return rate_; }

private:
    void Restart(double t, std::int64_t firstFrame, int frames);
    void SetBandwidth(double hz);
    void FitRate(double t, std::int64_t frame);

    double nominalRate_;
    double bandwidthHz_;
    bool started_ = false;
    Clock::time_point origin_{}; // seconds are counted from here
    // The loop.
    double t0_ = 0; // filtered time of the current buffer's first frame
    double t1_ = 0; // predicted time of the next buffer
    double period_ = 0;
    double b_ = 0, c_ = 0;
    double bandwidthNow_ = 0;
    double narrowing_ = 1;
    std::int64_t frame0_ = 0;
    int frames_ = 0;
    // The rate: exponentially weighted sums of the requests since the loop
    // (re)started, relative to its start.
    double startTime_ = 0;
    std::int64_t startFrame_ = 0;
    double forget_ = 1;
    double s0_ = 0, st_ = 0, sn_ = 0, stt_ = 0, stn_ = 0;
    double rate_ = 0;
};

} // namespace pendulix
