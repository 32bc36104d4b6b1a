// SPDX-License-Identifier: MIT
#pragma once

#include "OutputFigures.h"

#include <memory>

namespace pendulix {

class Doorbell;
class FrameMap;
class ISoundSource;

// A sound server and the timeline that drives it, on a sound thread of their
// own.
class ISoundBackend {
public:
    virtual ~ISoundBackend() = default;
    // Starts the sound thread, which looks for the server; false when it
    // could not be started.
    virtual bool Start() = 0;
    // Ends the stream and the thread.
    virtual void Stop() = 0;
    virtual OutputFigures Snapshot() const = 0;
};

// The server that plays this machine's sound: PipeWire through its own
// library where PipeWire serves the sound (its daemon answers and has an
// audio sink), libpulse otherwise (PulseAudio, or a PipeWire reached only
// through its pulse socket). Asks PipeWire, and so may wait for its answer:
// call it off the UI thread.
std::unique_ptr<ISoundBackend> ChooseServer(ISoundSource& source, FrameMap& map,
                                            const Doorbell& doorbell);

} // namespace pendulix
