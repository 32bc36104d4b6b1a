// SPDX-License-Identifier: MIT
#include "FrameMap.h"

#include <cmath>

namespace pendulix {

namespace {
// How long the fit remembers: readings fade with this time constant.
constexpr double kMemorySeconds = 30.0;
// How much of a run of readings the rate needs before it beats the last one.
constexpr double kMinimumRateSeconds = 2.0;
// A reading this far off the line means the stream started, stalled or
// skipped: draw the line afresh rather than fit across the jump.
constexpr double kJumpSeconds = 0.02;
// A rate further than this from the nominal one is no card's.
constexpr double kRateTolerance = 0.01;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
} // namespace

FrameMap::FrameMap(double nominalRate, Clock::time_point origin)
    : nominalRate_hz_(nominalRate), origin_(origin), rateNow_hz_(nominalRate) {
    Publish({origin.time_since_epoch().count(), 0.0, nominalRate});
}

// A sequence lock whose fields are stored with release and loaded with
// acquire rather than fenced (Boehm, "Can seqlocks get along with programming
// language memory models?", 2012): a reader that sees any field of a write
// under way then sees the odd count stored before it, and tries again. On x86
// these are plain moves, as the fences were; ThreadSanitizer, which does not
// follow fences, follows these.
void FrameMap::Publish(const Line& line) {
    const std::uint64_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    t0_ns_.store(line.t0_ns, std::memory_order_release);
    f0_.store(line.f0, std::memory_order_release);
    rate_hz_.store(line.rate_hz, std::memory_order_release);
    sequence_.store(s + 2, std::memory_order_release);
}

FrameMap::Line FrameMap::Read() const {
    for (;;) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        const Line line{t0_ns_.load(std::memory_order_acquire), f0_.load(std::memory_order_acquire),
                        rate_hz_.load(std::memory_order_acquire)};
        if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before)
            return line;
    }
}

double FrameMap::FrameAt(Clock::time_point t) const {
    const Line line = Read();
    return line.f0 +
           static_cast<double>(t.time_since_epoch().count() - line.t0_ns) * 1e-9 * line.rate_hz;
}

FrameMap::Clock::time_point FrameMap::TimeOf(double frame) const {
    const Line line = Read();
    const double ns = (frame - line.f0) / line.rate_hz * 1e9;
    return Clock::time_point(Clock::duration(line.t0_ns + std::llround(ns)));
}

void FrameMap::Restart(double t, double frame) {
    fitting_ = true;
    refT_s_ = t;
    refF_ = frame;
    lastT_s_ = t;
    s0_ = st_ = sf_ = stt_ = stf_ = 0;
}

void FrameMap::Anchor(Clock::time_point t, double frame) {
    Restart(Seconds(t - origin_), frame);
    Publish({t.time_since_epoch().count(), frame, rateNow_hz_});
    fitting_ = false;
}

void FrameMap::Observe(Clock::time_point when, double frame) {
    const double t = Seconds(when - origin_);
    if (fitting_) {
        const Line line = Read();
        const double predicted =
            line.f0 +
            static_cast<double>(when.time_since_epoch().count() - line.t0_ns) * 1e-9 * line.rate_hz;
        if (std::abs(frame - predicted) > kJumpSeconds * nominalRate_hz_)
            fitting_ = false;
    }
    if (!fitting_) {
        Restart(t, frame);
        Publish({when.time_since_epoch().count(), frame, rateNow_hz_});
    }
    // Exponentially weighted least squares of frame against time, relative
    // to the first reading, which keeps the sums well conditioned.
    const double fade = std::exp(-(t - lastT_s_) / kMemorySeconds);
    lastT_s_ = t;
    const double x = t - refT_s_;
    const double y = frame - refF_;
    s0_ = fade * s0_ + 1;
    st_ = fade * st_ + x;
    sf_ = fade * sf_ + y;
    stt_ = fade * stt_ + x * x;
    stf_ = fade * stf_ + x * y;
    const double meanT = st_ / s0_, meanF = sf_ / s0_;
    const double det = s0_ * stt_ - st_ * st_;
    if (x >= kMinimumRateSeconds && det > 0) {
        const double rate = (s0_ * stf_ - st_ * sf_) / det;
        if (std::abs(rate / nominalRate_hz_ - 1) < kRateTolerance)
            rateNow_hz_ = rate;
    }
    // The line through the readings' centre of mass at the rate found.
    const double centre = refT_s_ + meanT;
    const auto centreTime = origin_ + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(centre));
    Publish({centreTime.time_since_epoch().count(), refF_ + meanF, rateNow_hz_});
}

} // namespace pendulix
