// SPDX-License-Identifier: MIT
#pragma once

#include "OutputFigures.h"
#include "ServerChoice.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pendulix {

class Doorbell;
class FrameMap;
class ISoundSource;

// The program's one playback stream on the sound server, on a sound thread
// of its own: PipeWire's or libpulse's, whichever plays the machine's sound
// (ChooseServer).
//
// The sound thread runs all the time: while no server plays (none yet, none
// any more, or one that has stopped answering) it takes the program's writes
// into the emulated speaker without sound, so nothing bursts out afterwards,
// and looks for the server again. A sound thread that cannot be made (the
// system refuses it) is tried again every second. The UI thread never waits
// on it, and Stop returns whatever the server does.
class SoundOutput {
public:
    using Figures = OutputFigures;

    // doorbell: rung when the source has writes waiting or a timer starts.
    SoundOutput(ISoundSource& source, FrameMap& map, const Doorbell& doorbell)
        : source_(source), map_(map), doorbell_(doorbell) {}
    ~SoundOutput() { Stop(); }
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Chooses the server and starts the sound thread, which connects to it,
    // off the caller's way; writes made meanwhile wait for it.
    void Start();
    // Ends the stream and the thread.
    void Stop();
    Figures Snapshot() const;

    // The lead the source must be given at first: how far behind its stamp
    // a write sounds.
    static double LeadFrames();

private:
    ISoundSource& source_;
    FrameMap& map_;
    const Doorbell& doorbell_;
    std::thread choosing_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    std::unique_ptr<ISoundBackend> backend_;
    bool stopped_ = false;
};

} // namespace pendulix
