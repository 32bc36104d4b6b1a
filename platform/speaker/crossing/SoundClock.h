// SPDX-License-Identifier: MIT
#pragma once

#include "FrameMap.h"
#include "platform/machine/SampleRate.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace pendulix {

// The clock that stamps the program's port writes, on the UI thread, in
// output frames.
//
// Outside a timer tick it reads the frame map: the frame being heard now.
// Inside a tick it stands at the tick's frame and moves only by the tones the
// tick sounds, so neither a late wake-up of the event loop nor the handler
// being preempted moves the sound: a beat's writes carry exactly its frame on
// the timer's grid. A tone holds it: every port access of the tone's start
// carries one stamp, the switch-off carries that stamp plus the tone's length
// exactly, and it never runs backwards. The port bus, the machine's clock to
// the UI thread, reads and moves it.
class SoundClock {
public:
    using Steady = std::chrono::steady_clock;
    using NowFunction = std::function<Steady::time_point()>;
    using SleepFunction = std::function<void(Steady::time_point)>;

    static constexpr std::int64_t kFramesPerMillisecond =
        static_cast<std::int64_t>(kSampleRateHz / 1000);

    // now and sleep default to the steady clock and a sleep on it.
    explicit SoundClock(const FrameMap& map, NowFunction now = {}, SleepFunction sleep = {});

    // The stamp for a port write made now.
    double Stamp();

    // For a timer ticking on this clock: the frame now, when (on the steady
    // clock) to wake for a frame, a tick standing for a frame.
    std::int64_t Now();
    Steady::time_point SteadyNow() const { return now_(); }
    Steady::time_point WakeTime(std::int64_t frame) const;
    // When a frame is heard.
    Steady::time_point TimeOf(double frame) const { return map_.TimeOf(frame); }
    void BeginTick(std::int64_t frame);
    void EndTick();

    // A tone: its start holds the clock; its end lies exactly length after
    // the start; the wait sleeps until the end is heard and stands there.
    void BeginTone();
    double ToneEnd(std::chrono::nanoseconds length) const;
    void WaitTone(std::chrono::nanoseconds length);
    void EndTone();

    // How far before its frame the UI thread is woken for a tick: the event
    // loop's wake-ups are millisecond-grained and come late on a busy
    // machine, and a tick's writes must reach the sound thread while its
    // frame can still be written over. (The tick's stamp is its frame
    // whenever it wakes.)
    static constexpr std::chrono::microseconds kWakeEarly{6000};

private:
    double Mapped() const { return map_.FrameAt(now_()); }
    double Reading() const;

    const FrameMap& map_;
    NowFunction now_;
    SleepFunction sleep_;
    bool inTick_ = false;
    double tickFrame_ = 0;
    bool held_ = false;
    double heldAt_ = 0;
    double toneStart_ = 0;
    double floor_ = 0;
};

} // namespace pendulix
