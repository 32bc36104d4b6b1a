// SPDX-License-Identifier: MIT
#pragma once

#include "SoundTickClock.h"
#include "platform/audio/SoundOutput.h"
#include "platform/crossing/FrameMap.h"
#include "platform/crossing/PortEvents.h"
#include "platform/crossing/SoundClock.h"
#include "platform/crossing/SpeakerPortBus.h"
#include "platform/render/SpeakerSource.h"
#include "sound/PlayTone.h"
#include "sound/Ports.h"

namespace pendulix {

// The program's sound path, wired: the UI thread stamps its port writes on
// the sound clock (output frames, read through the frame map) and queues
// them; the sound thread places and renders them into the sound server's
// stream. For its life the ports, the tone duration and the timers' clock
// are this path's. Start the output once the event loop runs.
struct SoundPath {
    SoundPath() {
        writes.SetWake([this] { output.Wake(); });
    }

    FrameMap frames;
    PortEventQueue writes;
    SoundClock clock{frames};
    SpeakerSource speaker{writes, SoundOutput::LeadFrames()};
    SoundOutput output{speaker, frames, [this] { return clock.TimerRunning(); }};
    SpeakerPortBus ports{clock, writes};
    ToneClockDuration toneLength{clock};
    SoundTickClock ticks{clock};
    ScopedPortBus usePorts{ports};
    ScopedToneDuration useToneLength{toneLength};
    ScopedTickClock useTicks{ticks};
};

} // namespace pendulix
