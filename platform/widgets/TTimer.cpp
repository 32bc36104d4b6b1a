#include "TTimer.h"

#include "EventBoundary.h"
#include "platform/speaker/EventClock.h"

namespace pendulix {

TTimer::TTimer(QObject* parent, ClockFunction clock)
    : QObject(parent), clock_(clock ? std::move(clock) : ClockFunction(&Clock::now)) {
    wake_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early or late; the grid needs the
    // millisecond-accurate kind.
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &TTimer::Fire);
}

void TTimer::SetInterval(std::uint16_t interval_ms) {
    if (interval_ms == interval_ms_)
        return;
    interval_ms_ = interval_ms;
    Restart();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Restart();
}

void TTimer::Restart() {
    wake_.stop();
    if (!enabled_ || interval_ms_ == 0)
        return;
    start_ = clock_();
    next_ = start_ + std::chrono::milliseconds(interval_ms_);
    // Inside a handler the next tick is scheduled when the handler returns.
    if (!in_handler_)
        Schedule();
}

void TTimer::Schedule() {
    const auto remaining = next_ - clock_();
    // Round up: waking a little late is harmless, waking early costs a second
    // wake-up.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(remaining);
    wake_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void TTimer::Fire() {
    if (!enabled_ || interval_ms_ == 0)
        return;
    const auto now = clock_();
    if (now < next_) {
        Schedule();
        return;
    }
    const auto interval = std::chrono::milliseconds(interval_ms_);
    const auto passed = (now - next_) / interval;
    due_ = next_ + passed * interval;
    next_ = due_ + interval;

    // The next wake-up is scheduled when the handler returns, ticks never
    // overlap; an error it raised is shown after that, so the timer goes on
    // ticking while the error box is open.
    in_handler_ = true;
    std::exception_ptr error;
    if (OnTimer) {
        // The tick's port writes carry its ideal due time, so the event
        // loop's late wake-up does not move its sound.
        EventClock::Instance().BeginTick(due_);
        error = Capture([this] { OnTimer(this); });
        EventClock::Instance().EndTick();
    }
    in_handler_ = false;
    if (enabled_ && interval_ms_ != 0)
        Schedule();
    Report(error);
}

} // namespace pendulix
