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
// Anchors for the rate are kept once a second; the rate needs two seconds of
// them before it is better than the nominal one.
constexpr double kAnchorSeconds = 1.0;
constexpr double kMinimumBaselineSeconds = 2.0;
} // namespace

void ClockMap::SetBandwidth(double hz) {
    bandwidthNow_ = hz;
    const double omega = 2 * std::numbers::pi * hz * period_;
    b_ = std::numbers::sqrt2 * omega;
    c_ = omega * omega;
}

ClockMap::ClockMap(double nominalRate, double bandwidthHz)
    : nominalRate_(nominalRate), bandwidthHz_(bandwidthHz) {}

void ClockMap::Update(Clock::time_point requestTime, std::int64_t firstFrame, int frames) {
    if (!started_)
        origin_ = requestTime;
    const double t = std::chrono::duration<double>(requestTime - origin_).count();
    const bool continuous = started_ && firstFrame == frame0_ + frames_ && frames == frames_;
    if (continuous) {
        const double error = t - t1_;
        if (std::abs(error) < kResetErrorSeconds) {
            if (bandwidthNow_ > bandwidthHz_)
                SetBandwidth(std::max(bandwidthHz_, bandwidthNow_ * narrowing_));
            t0_ = t1_;
            t1_ += b_ * error + period_;
            period_ += c_ * error;
            frame0_ = firstFrame;
            if (t0_ - lastAnchorTime_ >= kAnchorSeconds) {
                anchors_[anchorNext_] = {frame0_, t0_};
                anchorNext_ = (anchorNext_ + 1) % kAnchors;
                anchorCount_ = std::min(anchorCount_ + 1, kAnchors);
                lastAnchorTime_ = t0_;
            }
            return;
        }
    }
    // (Re)start: the nominal rate, this request as the start of the buffer.
    started_ = true;
    frames_ = frames;
    frame0_ = firstFrame;
    period_ = frames / nominalRate_;
    // Geometric narrowing from the start bandwidth to the final one over the
    // settling time, one step a buffer.
    narrowing_ = std::pow(bandwidthHz_ / kStartBandwidthHz, period_ / kSettleSeconds);
    anchorCount_ = 0;
    anchorNext_ = 0;
    anchors_[anchorNext_++] = {firstFrame, t};
    anchorCount_ = 1;
    lastAnchorTime_ = t;
    SetBandwidth(std::max(kStartBandwidthHz, bandwidthHz_));
    t0_ = t;
    t1_ = t + period_;
}

double ClockMap::Rate() const {
    return started_ ? frames_ / period_ : nominalRate_;
}

double ClockMap::Map(Clock::time_point stamp) const {
    if (!started_)
        return 0;
    const double t = std::chrono::duration<double>(stamp - origin_).count();
    return static_cast<double>(frame0_) + (t - t0_) * Rate();
}

} // namespace pendulix
