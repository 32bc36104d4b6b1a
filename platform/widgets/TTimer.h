#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace pendulix {

// A message timer: its ticks arrive as events on the UI thread, one at a time.
//
// Ticks fall on the grid start + k * Interval, measured on the steady clock, so
// a late wake-up never shifts the ticks after it. A grid point that passes while
// a tick's handler still runs is delivered once, as soon as the handler
// returns; further points passed meanwhile are dropped (they coalesce), and the
// tick after that is back on the grid. Changing Interval or Enabled restarts the
// grid from the moment of the change.
class TTimer : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = std::function<Clock::time_point()>;

    explicit TTimer(QObject* parent = nullptr, ClockFunction clock = {});

    std::uint16_t Interval() const { return interval_ms_; }
    void SetInterval(std::uint16_t interval_ms);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    std::int32_t Tag() const { return tag_; }
    void SetTag(std::int32_t tag) { tag_ = tag; }

    // The grid point the tick being handled stands for: its ideal due time.
    // When ticks coalesced, the latest grid point that had passed.
    Clock::time_point DueTime() const { return due_; }

    // Called for every tick with this timer as the sender.
    std::function<void(QObject* sender)> OnTimer;

private:
    void Restart();
    void Schedule();
    void Fire();

    ClockFunction clock_;
    QTimer wake_;
    std::uint16_t interval_ms_ = 1000;
    bool enabled_ = false;
    std::int32_t tag_ = 0;
    Clock::time_point start_{};
    Clock::time_point next_{};
    Clock::time_point due_{};
    bool in_handler_ = false;
};

} // namespace pendulix
