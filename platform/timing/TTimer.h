// SPDX-License-Identifier: MIT
#pragma once

#include "platform/machine/Clock.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace pendulix {

// A message timer: its ticks arrive as events on the UI thread, one at a time.
//
// Ticks fall on the grid start + k * Interval of the clock it ticks on, so a
// late wake-up never shifts the ticks after it. A grid point that passes while
// a tick's handler still runs is delivered once, as soon as the handler
// returns; further points passed meanwhile are dropped (they coalesce), and the
// tick after that is back on the grid. Changing Interval or Enabled restarts the
// grid from the moment of the change.
class TTimer : public QObject {
    Q_OBJECT
public:
    // clock: what it ticks on; the installed machine's clock when none is
    // given.
    explicit TTimer(QObject* parent = nullptr, IClock* clock = nullptr);
    ~TTimer() override;

    std::uint16_t Interval() const { return interval_ms_; }
    void SetInterval(std::uint16_t interval_ms);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    std::int32_t Tag() const { return tag_; }
    void SetTag(std::int32_t tag) { tag_ = tag; }

    // The grid point the tick being handled stands for, in the clock's units;
    // when ticks coalesced, the latest grid point that had passed.
    std::int64_t DueTime() const { return due_; }

    // Called for every tick with this timer as the sender.
    std::function<void(QObject* sender)> OnTimer;

private:
    void Restart();
    void Schedule();
    void Fire();
    bool Running() const { return enabled_ && interval_ms_ != 0; }

    IClock& clock_;
    QTimer wake_;
    std::uint16_t interval_ms_ = 1000;
    bool enabled_ = false;
    std::int32_t tag_ = 0;
    std::int64_t next_ = 0;
    std::int64_t due_ = 0;
    bool inHandler_ = false;
};

} // namespace pendulix
