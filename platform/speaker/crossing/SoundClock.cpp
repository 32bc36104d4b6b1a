// SPDX-License-Identifier: MIT
#include "SoundClock.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace pendulix {

SoundClock::SoundClock(const FrameMap& map, const OutputState* output, NowFunction now,
                       SleepFunction sleep)
    : map_(map), output_(output), now_(now ? std::move(now) : NowFunction(&Steady::now)),
      sleep_(sleep ? std::move(sleep) : SleepFunction([](Steady::time_point t) {
          std::this_thread::sleep_until(t);
      })) {}

double SoundClock::Reading() const {
    const double t = held_ ? heldAt_ : inTick_ ? tickFrame_ : Mapped();
    // A tick delivered late (ticks coalesced behind a long tone) stands for a
    // grid point that may lie before the last stamp, and the map may be drawn
    // afresh a little behind: never hand out an earlier stamp.
    return std::max(floor_, t);
}

double SoundClock::Stamp() {
    floor_ = Reading();
    return floor_;
}

std::int64_t SoundClock::Now() {
    // Reading the clock is no write: a tick woken late must still stamp its
    // own frame.
    return static_cast<std::int64_t>(std::floor(Reading()));
}

SoundClock::Steady::time_point SoundClock::WakeTime(std::int64_t frame) const {
    return map_.TimeOf(static_cast<double>(frame) - TickLead()) - kWakeEarly;
}

void SoundClock::BeginTick(std::int64_t frame) {
    inTick_ = true;
    tickFrame_ = static_cast<double>(frame);
}

void SoundClock::EndTick() {
    inTick_ = false;
}

void SoundClock::BeginTone() {
    heldAt_ = Stamp();
    held_ = true;
    toneStart_ = heldAt_;
    toneAhead_ = std::max(0.0, toneStart_ - Mapped());
}

double SoundClock::ToneEnd(std::chrono::nanoseconds length) const {
    return toneStart_ + std::chrono::duration<double>(length).count() * kSampleRateHz;
}

void SoundClock::WaitTone(std::chrono::nanoseconds length) {
    const double end = ToneEnd(length);
    // The tone's length, as far ahead of the listener as it was made.
    Steady::time_point deadline = map_.TimeOf(end - toneAhead_);
    // A tick's tone: the UI thread is free again before its beat sounds
    // (unless it was woken too late for that).
    if (inTick_) {
        const Steady::time_point free = map_.TimeOf(toneStart_) - kFreeBeforeBeat;
        if (free > now_())
            deadline = std::min(deadline, free);
    }
    if (deadline > now_())
        sleep_(deadline);
    heldAt_ = std::max(end, heldAt_);
}

void SoundClock::EndTone() {
    held_ = false;
    lastToneStart_ = toneStart_;
    lastToneEnd_ = heldAt_;
    // Inside a tick the clock stands at the tone's end until the next tone;
    // outside, it reads the map again, which passes it.
    if (inTick_)
        tickFrame_ = heldAt_;
    floor_ = std::max(floor_, heldAt_);
}

double SoundClock::EndRun() {
    const double at = Mapped();
    // The run's last beats lie ahead of the listener; those not begun go
    // unheard, and the clock is no longer held beyond them.
    floor_ = lastToneStart_ < at ? std::max(at, lastToneEnd_) : at;
    return at;
}

} // namespace pendulix
