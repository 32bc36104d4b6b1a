#include "ClockMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pendulix {

namespace {
// A request this far off the prediction means the stream stalled or the
// machine slept: start the loop afresh rather than slew for minutes.
constexpr double kResetErrorSeconds = 0.25;
// The loop's bandwidth at its start, and how long it takes to narrow.
constexpr double kStartBandwidthHz = 2.0;
constexpr double kSettleSeconds = 8.0;
// The rate's memory, and how much of it is needed before it beats the
// nominal rate.
constexpr double kRateMemorySeconds = 30.0;
constexpr double kMinimumRateSeconds = 2.0;
} // namespace

ClockMap::ClockMap(double nominalRate, double bandwidthHz)
    : nominalRate_(nominalRate), bandwidthHz_(bandwidthHz), rate_(nominalRate) {}

void ClockMap::SetBandwidth(double hz) {
    bandwidthNow_ = hz;
    const double omega = 2 * std::numbers::pi * hz * period_;
    b_ = std::numbers::sqrt2 * omega;
    c_ = omega * omega;
}

void ClockMap::Restart(double t, std::int64_t firstFrame, int frames) {
    started_ = true;
    frames_ = frames;
    frame0_ = firstFrame;
    period_ = frames / nominalRate_;
    // Geometric narrowing from the start bandwidth to the final one over the
    // settling time, one step a buffer.
    narrowing_ = std::pow(bandwidthHz_ / kStartBandwidthHz, period_ / kSettleSeconds);
    SetBandwidth(std::max(kStartBandwidthHz, bandwidthHz_));
    t0_ = t;
    t1_ = t + period_;
    startTime_ = t;
    startFrame_ = firstFrame;
    forget_ = std::exp(-period_ / kRateMemorySeconds);
    s0_ = st_ = sn_ = stt_ = stn_ = 0;
    rate_ = nominalRate_;
    FitRate(t, firstFrame);
}

void ClockMap::FitRate(double t, std::int64_t frame) {
    // Weighted least squares of frame against time, the older requests
    // fading; relative to the start keeps the sums well conditioned.
    const double x = t - startTime_;
    const double y = static_cast<double>(frame - startFrame_);
    s0_ = forget_ * s0_ + 1;
    st_ = forget_ * st_ + x;
    sn_ = forget_ * sn_ + y;
    stt_ = forget_ * stt_ + x * x;
    stn_ = forget_ * stn_ + x * y;
    if (x < kMinimumRateSeconds)
        return;
    const double det = s0_ * stt_ - st_ * st_;
    if (det > 0)
        rate_ = (s0_ * stn_ - st_ * sn_) / det;
}

void ClockMap::Update(Clock::time_point requestTime, std::int64_t firstFrame, int frames) {
    if (!started_)
        origin_ = requestTime;
    const double t = std::chrono::duration<double>(requestTime - origin_).count();
    const bool continuous = started_ && firstFrame == frame0_ + frames_ && frames == frames_;
    if (!continuous || std::abs(t - t1_) >= kResetErrorSeconds) {
        Restart(t, firstFrame, frames);
        return;
    }
    const double error = t - t1_;
    if (bandwidthNow_ > bandwidthHz_)
        SetBandwidth(std::max(bandwidthHz_, bandwidthNow_ * narrowing_));
    t0_ = t1_;
    t1_ += b_ * error + period_;
    period_ += c_ * error;
    frame0_ = firstFrame;
    FitRate(t, firstFrame);
}

double ClockMap::Map(Clock::time_point stamp) const {
    if (!started_)
        return 0;
    const double t = std::chrono::duration<double>(stamp - origin_).count();
    return static_cast<double>(frame0_) + (t - t0_) * rate_;
}

} // namespace pendulix
