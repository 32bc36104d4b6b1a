// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pendulix {

// A sound server that pulls: each cycle of its graph it asks the stream for
// the frames it plays next, and says when the first of them will be heard.
// Nothing handed over is ever taken back, so nothing is written ahead: a
// change of the sound reaches the listener with the next cycle. The one real
// server is PipeWire's (PipeWireServer); the tests put a fake in its place.
//
// Every call is made on the sound thread, and every answer comes back on it,
// through the cycle timeline's On... handlers. A call that returns false
// could not be made (the server refused it, or the stream or connection is
// gone): the timeline takes the stream as lost.
class ICycleServer {
public:
    using Steady = std::chrono::steady_clock;

    virtual ~ICycleServer() = default;

    // Begins connecting; OnConnected or OnLost follows.
    virtual bool Connect() = 0;
    // Opens the playback stream, asking the graph to run its cycles at no
    // more than latencyFrames; OnStreamReady or OnLost follows, then a cycle
    // after another while the stream is active.
    virtual bool OpenStream(std::int64_t latencyFrames) = 0;
    // Asks for another latency of the open stream; the graph's cycles follow
    // it from some cycle on.
    virtual bool SetLatency(std::int64_t latencyFrames) = 0;
    // An inactive stream is asked for nothing: no cycle wakes the program or
    // the server for it.
    virtual bool SetActive(bool active) = 0;
    // Ends the stream (and, with Disconnect, the connection); no handler is
    // called for them after this.
    virtual void CloseStream() = 0;
    virtual void Disconnect() = 0;

    // OnTimer once, after this long (replacing any earlier one).
    virtual void ArmTimer(std::chrono::nanoseconds after) = 0;

    // The server's words for the last failure.
    virtual std::string Error() const = 0;
};

// What the server says of a cycle it asks frames for.
struct CycleTiming {
    // When the server made its report (the cycle's start, as its clock had
    // it), and how long after that the first frame asked for is heard: the
    // delay to the device and what is still queued before it.
    std::chrono::steady_clock::time_point at{};
    double heardAfterMs = 0;
    // Frames of cycles since the last that were played as silence without
    // asking the timeline (the server's thread could not wait for it).
    std::int64_t missedFrames = 0;
    // The graph runs this cycle to catch up on time it lost: its own time
    // for the cycle lies well behind now. A driver that hung (its daemon
    // stopped) runs every cycle it missed as it goes on, one straight after
    // another, each with the time it was due at (PipeWire's null sink:
    // measured, the 70 cycles of 2048 frames of a 3 s stop in under a
    // millisecond). Their frames are heard at once, in place of the time
    // lost: what the program had for that time fell due in it.
    bool catchingUp = false;
};

} // namespace pendulix
