#pragma once

#include <chrono>
#include <functional>

namespace pendulix {

// The clock that stamps the program's port writes, on the UI thread.
//
// Outside a timer tick it is the steady clock. Inside a tick it stands at the
// tick's ideal due time and moves only by the tones the tick sounds, so
// neither a late wake-up of the event loop nor the handler being preempted
// moves the sound: the beats fall on the timer's grid exactly. A tone holds
// it: every port access of the tone's start carries one stamp, the switch-off
// carries that stamp plus the tone's length exactly, and it never runs
// backwards.
class EventClock {
public:
    using Clock = std::chrono::steady_clock;
    using time_point = Clock::time_point;
    using SleepFunction = std::function<void(time_point realDeadline)>;

    static EventClock& Instance();

    EventClock();

    time_point Now() const;

    // A timer tick due at due (on its grid) begins now, or has ended.
    void BeginTick(time_point due);
    void EndTick();

    // Freezes the clock at Now() and returns that stamp.
    time_point Hold();
    // Sleeps until the clock reaches logical, then holds it there.
    void SleepUntil(time_point logical);
    // Lets the clock run on from where it is held.
    void Release();

    // Tests replace the steady clock and the sleep.
    void SetSource(std::function<time_point()> now, SleepFunction sleep);

private:
    time_point Real() const { return now_(); }

    std::function<time_point()> now_;
    SleepFunction sleep_;
    Clock::duration offset_{};
    bool inTick_ = false;
    time_point tickTime_{};
    bool held_ = false;
    time_point heldAt_{};
    mutable time_point floor_{};
};

} // namespace pendulix
