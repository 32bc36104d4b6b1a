// SPDX-License-Identifier: MIT
#pragma once

#include "FrameMap.h"
#include "OutputState.h"
#include "platform/machine/SampleRate.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace pendulix {

// The clock that stamps the program's port writes, on the UI thread, in
// output frames.
//
// Outside a timer tick it reads the frame map: the frame being heard now, and
// the output places what is written then its lead later. A tick is woken its
// tick lead (what the output says it needs) before its frame, stands at that
// frame and moves only by the tones the tick sounds, and the output places
// its writes on those frames: a beat is heard exactly on the timer's grid,
// neither a late wake-up of the event loop nor the handler being preempted
// moves it. A tone holds the clock: every port access of the tone's start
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

    // output: says how far ahead a tick is woken (none: not ahead at all).
    // now and sleep default to the steady clock and a sleep on it.
    explicit SoundClock(const FrameMap& map, const OutputState* output = nullptr,
                        NowFunction now = {}, SleepFunction sleep = {});

    // The stamp for a port write made now.
    double Stamp();
    // Whether the writes made now stand for a tick's frame.
    bool InTick() const { return inTick_; }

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
    // the start; the wait sleeps for its length (from as far ahead of the
    // listener as the tone was made) and stands at its end.
    void BeginTone();
    double ToneEnd(std::chrono::nanoseconds length) const;
    void WaitTone(std::chrono::nanoseconds length);
    void EndTone();

    // Where the last tone ends, in output frames: its stamp plus its length
    // (0 before the first tone).
    double LastToneEnd() const { return lastToneEnd_; }

    // A run ends: the frame being heard, from which nothing that has not
    // begun to sound is to be heard. The clock goes on from there, or from
    // the end of a tone that sounds there.
    double EndRun();

    // How far before its frame the UI thread is woken for a tick, beyond the
    // tick lead: the event loop's wake-ups are millisecond-grained and come
    // late on a busy machine. (The tick's stamp is its frame whenever it
    // wakes.)
    static constexpr std::chrono::microseconds kWakeEarly{6000};
    // A tick's wait for its tone ends at the latest this long before the
    // tone is heard: a Stop pressed before the beat sounds is taken while
    // the output can still silence it.
    static constexpr std::chrono::microseconds kFreeBeforeBeat{8000};

private:
    double Mapped() const { return map_.FrameAt(now_()); }
    double Reading() const;
    double TickLead() const { return output_ ? output_->TickLead() : 0.0; }

    const FrameMap& map_;
    const OutputState* output_;
    NowFunction now_;
    SleepFunction sleep_;
    bool inTick_ = false;
    double tickFrame_ = 0;
    bool held_ = false;
    double heldAt_ = 0;
    double toneStart_ = 0;
    // How far ahead of the listener the tone under way was made, in frames.
    double toneAhead_ = 0;
    // The last tone: where it started and ended.
    double lastToneStart_ = 0;
    double lastToneEnd_ = 0;
    double floor_ = 0;
};

} // namespace pendulix
