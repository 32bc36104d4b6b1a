// SPDX-License-Identifier: MIT
#pragma once

#include "platform/audio/SoundOutput.h"
#include "platform/machine/Machine.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/crossing/OutputState.h"
#include "platform/speaker/crossing/PortEvents.h"
#include "platform/speaker/crossing/SoundClock.h"
#include "platform/speaker/crossing/SpeakerPortBus.h"
#include "platform/speaker/render/SpeakerSource.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace pendulix {

// The program's sound path, wired once: on the UI thread the machine's port
// bus and clock (the ports, PlayTone's tones and the timers reach it) stamp
// each port write on the sound clock, in output frames read through the
// frame map, and queue it; the sound thread, rung by the queue, places and
// renders the writes into the sound server's stream. The output state carries
// the rest across: that a timer runs (down) and how long after its stamp a
// write is heard (up). Start the output once the event loop runs.
struct SoundPath {
    FrameMap frames;
    PortEventQueue writes;
    OutputState state{writes.Bell()};
    SoundClock clock{frames, &state};
    SpeakerPortBus machine{clock, writes, state};
    SpeakerSource speaker{writes, state, SoundOutput::LeadFrames()};
    SoundOutput output{speaker, frames, writes.Bell()};
    ScopedMachine installed{machine, machine};

    // UI thread, when the program ends without leaving its event loop (its
    // display is gone): what was written is heard to the end of its last
    // tone, then the stream ends. A sound server drops what it still holds
    // of a stream whose client leaves, and a tone cut there is a click; past
    // the last tone the stream holds silence, which may be cut. No tick runs
    // meanwhile (the UI thread waits here), so no tone is added. The wait is
    // from the tone's stamp: a tick's tone is heard on it, a click's a lead
    // later (the longer of a click's and a run's), both the renderer's delay
    // later still; then the DC blocker's tail after a tone (its corner near
    // 4 Hz, a 40 ms time constant, from at most about -45 dBFS) falls below
    // -60 dBFS within 100 ms, so the stream's end is no step one could hear.
    void FinishSound() {
        constexpr double kTailFrames = 0.100 * kSampleRateHz;
        constexpr auto kLongest = std::chrono::seconds(1);
        const double lead = std::max(SoundOutput::LeadFrames(), state.TickLead());
        const double end = clock.LastToneEnd() + lead + state.RenderDelay() + kTailFrames;
        std::this_thread::sleep_until(std::min(frames.TimeOf(end), clock.SteadyNow() + kLongest));
        output.Stop();
    }
};

} // namespace pendulix
