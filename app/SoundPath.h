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
};

} // namespace pendulix
