// SPDX-License-Identifier: MIT
#include "TTimer.h"

#include "PaintHold.h"
#include "platform/events/EventBoundary.h"
#include "platform/machine/Machine.h"

namespace pendulix {

TTimer::TTimer(QObject* parent, IClock* clock)
    : QObject(parent), clock_(clock ? *clock : InstalledClock()) {
    wake_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early or late; the grid needs the
    // millisecond-accurate kind.
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &TTimer::Fire);
}

TTimer::~TTimer() {
    if (Running())
        clock_.SetTimerRunning(false);
}

void TTimer::SetInterval(std::uint16_t interval_ms) {
    if (interval_ms == interval_ms_)
        return;
    const bool was = Running();
    interval_ms_ = interval_ms;
    if (was != Running())
        clock_.SetTimerRunning(Running());
    Restart();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    const bool was = Running();
    enabled_ = enabled;
    if (was != Running())
        clock_.SetTimerRunning(Running());
    Restart();
}

void TTimer::Restart() {
    wake_.stop();
    if (!Running())
        return;
    next_ = clock_.Now() + interval_ms_ * clock_.UnitsPerMillisecond();
    // Inside a handler the next tick is scheduled when the handler returns.
    if (!inHandler_)
        Schedule();
}

void TTimer::Schedule() {
    const auto remaining = clock_.WakeTime(next_) - clock_.SteadyNow();
    // Round up: waking a little late is harmless (the clock's wake time lies
    // a little before the grid point), waking early costs a second wake-up.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(remaining);
    wake_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void TTimer::Fire() {
    if (!Running())
        return;
    // Woken well before the wake time (the clock's pace was corrected
    // meanwhile): sleep on.
    if (clock_.WakeTime(next_) - clock_.SteadyNow() > std::chrono::milliseconds(1)) {
        Schedule();
        return;
    }
    const std::int64_t now = clock_.Now();
    const std::int64_t interval = interval_ms_ * clock_.UnitsPerMillisecond();
    const std::int64_t passed = now > next_ ? (now - next_) / interval : 0;
    due_ = next_ + passed * interval;
    next_ = due_ + interval;

    // The next wake-up is scheduled when the handler returns, ticks never
    // overlap; an error it raised is shown after that, so the timer goes on
    // ticking while the error box is open.
    inHandler_ = true;
    std::exception_ptr error;
    if (OnTimer) {
        // What the tick does carries its grid point, so the event loop's
        // late wake-up does not move its sound.
        clock_.BeginTick(due_);
        // What it changes on screen is seen as its sound is heard.
        PaintHold::BeginTick(clock_.HeardTime(due_));
        error = Capture([this] { OnTimer(this); });
        PaintHold::EndTick();
        clock_.EndTick();
    }
    inHandler_ = false;
    if (Running())
        Schedule();
    Report(error);
}

} // namespace pendulix
