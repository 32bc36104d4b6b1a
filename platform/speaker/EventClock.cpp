#include "EventClock.h"

#include <algorithm>
#include <thread>

namespace pendulix {

EventClock& EventClock::Instance() {
    static EventClock clock;
    return clock;
}

EventClock::EventClock() {
    SetSource({}, {});
}

void EventClock::SetSource(std::function<time_point()> now, SleepFunction sleep) {
    now_ = now ? std::move(now) : std::function<time_point()>(&Clock::now);
    sleep_ =
        sleep ? std::move(sleep)
              : SleepFunction([](time_point deadline) { std::this_thread::sleep_until(deadline); });
    offset_ = {};
    inTick_ = false;
    held_ = false;
    floor_ = {};
}

EventClock::time_point EventClock::Now() const {
    const time_point t = held_ ? heldAt_ : inTick_ ? tickTime_ : Real() + offset_;
    // A tick delivered late (ticks coalesced behind a long tone) stands for a
    // grid point that may lie before the last stamp: never hand out an earlier one.
    floor_ = std::max(floor_, t);
    return floor_;
}

void EventClock::BeginTick(time_point due) {
    inTick_ = true;
    tickTime_ = due;
    // Where the tick's tones sleep to, in real time.
    offset_ = due - Real();
}

void EventClock::EndTick() {
    inTick_ = false;
    offset_ = {};
}

EventClock::time_point EventClock::Hold() {
    heldAt_ = Now();
    held_ = true;
    return heldAt_;
}

void EventClock::SleepUntil(time_point logical) {
    const time_point real = logical - offset_;
    if (real > Real())
        sleep_(real);
    heldAt_ = std::max(logical, Now());
    held_ = true;
}

void EventClock::Release() {
    if (!held_)
        return;
    held_ = false;
    // Inside a tick the clock stands at the held stamp until the next tone;
    // outside, it is the steady clock again, which has passed the held stamp.
    if (inTick_)
        tickTime_ = heldAt_;
    else
        offset_ = {};
    floor_ = std::max(floor_, heldAt_);
}

} // namespace pendulix
