// SPDX-License-Identifier: MIT
#pragma once

#include "PulseServer.h"
#include "StreamTimeline.h"

namespace pendulix {

class Doorbell;
class FrameMap;
class ISoundSource;

// The program's one playback stream on the sound server: the stream's
// timeline driven by libpulse on a sound thread of its own.
//
// The sound thread runs all the time: while no server plays (none yet, none
// any more, or one that has stopped answering) it takes the program's writes
// into the emulated speaker without sound, so nothing bursts out afterwards,
// and looks for the server again. The UI thread never waits on it, and Stop
// returns whatever the server does.
class SoundOutput {
public:
    using Figures = StreamTimeline::Figures;

    // doorbell: rung when the source has writes waiting or a timer starts.
    SoundOutput(ISoundSource& source, FrameMap& map, const Doorbell& doorbell)
        : doorbell_(doorbell), timeline_(server_, source, map) {}
    ~SoundOutput() { Stop(); }
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Starts the sound thread, which connects to the server.
    void Start();
    // Ends the stream and the thread.
    void Stop() { server_.Stop(); }
    Figures Snapshot() const { return timeline_.Snapshot(); }

    // The lead the source must be given: how far behind its stamp a write
    // sounds.
    static double LeadFrames() { return StreamTimeline::LeadFrames(); }

private:
    const Doorbell& doorbell_;
    PulseServer server_;
    StreamTimeline timeline_;
};

} // namespace pendulix
