// SPDX-License-Identifier: MIT
#pragma once

#include "CycleServer.h"
#include "OutputFigures.h"
#include "SoundMessages.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pendulix {

class FrameMap;
class ISoundSource;

// What the program's sound is to a server that pulls (ICycleServer), and
// when. Each cycle the server asks for the frames it plays next and says when
// the first of them is heard: the timeline takes the program's writes up to
// there, renders them, and draws the frame map through that moment. Nothing
// is rendered ahead of the cycle, so nothing is ever written over: a write
// is heard from the next cycle on, and a run's end silences what follows at
// once.
//
// The stream asks for short cycles while a click must be heard at once, and
// for long ones while a timer runs (its ticks are woken that much earlier
// and write their beats on their frames), which saves the server most of its
// wake-ups; the change is made while nothing sounds. When nothing has
// sounded for a couple of seconds and no timer runs, the stream is made
// inactive, and neither the program nor the server wakes for it until the
// next sound.
//
// A server that stops asking while the stream is active hangs: the writes
// are taken into the speaker without sound meanwhile, and the first cycle
// after it plays from the frame then heard, so nothing stale is heard and a
// run's beats stay on their frames. A lost server is looked for again, every
// second at the most, and any call the server refuses loses the stream, as
// if the server had gone.
class CycleTimeline {
public:
    using Steady = std::chrono::steady_clock;
    using NowFunction = std::function<Steady::time_point()>;
    using Figures = OutputFigures;

    // now defaults to the steady clock.
    CycleTimeline(ICycleServer& server, ISoundSource& source, FrameMap& map, NowFunction now = {});

    // Looks for the server at once.
    void Start();
    // Ends the stream and the connection; nothing is called on the server
    // after this.
    void Stop();

    void OnConnected();
    void OnStreamReady();
    // Fills out with the next `frames` of the program's sound. It calls
    // nothing on the server: it may be called on the graph's own thread
    // (never at once with another handler).
    void OnCycle(float* out, std::int64_t frames, const CycleTiming& timing);
    // The connection or the stream failed, or the server went away.
    void OnLost();
    void OnTimer();
    // The program has written to the speaker (or a timer started).
    void OnWake();

    Figures Snapshot() const;

private:
    enum class State { Absent, Connecting, Starting, Playing, Resting, Stalled };

    double Heard() const;
    std::int64_t ShapeLatency(bool run) const;
    double CycleMs() const;
    double DelayMs() const;
    double LeadMs() const;
    double TickLeadMs() const;
    bool SpeakerResting() const;
    void FollowLead();
    bool FollowShape(bool run);
    void SetLead();
    void Base(Steady::time_point heardAt, bool gap);
    void Follow(Steady::time_point heardAt, bool steady);
    void CheckRest();
    void Rest();
    void Wake();
    void Stall();
    void Discard();
    bool WaitsForStream() const;
    void Connect();
    void OpenStream();
    bool Call(bool ok);
    void Lost();
    void Arm(Steady::duration after);
    template <typename F> void Update(F change);

    ICycleServer& server_;
    ISoundSource& source_;
    FrameMap& map_;
    NowFunction now_;
    ServerNews news_;

    // The connection and the stream's state, and since when.
    State state_ = State::Absent;
    bool prepared_ = false;
    Steady::duration retry_;
    Steady::time_point connectingSince_{};
    Steady::time_point startingSince_{};

    // What the cycles have said: the next frame of the program's the stream
    // plays, and the cycle's length and delay as the server last gave them.
    bool based_ = false;
    std::int64_t next_ = 0;
    // The source renders nothing before this again.
    std::int64_t forgotten_ = 0;
    std::int64_t cycleFrames_ = 0;
    double delayMs_ = 0;
    // The cycles have kept one length since the frame map was drawn.
    bool settled_ = false;
    Steady::time_point lastCycle_{};

    // The stream's latency and the leads chosen for it: a run's, held until
    // it ends, or a click's; and whether the stream wakes once the graph has
    // taken a new latency up.
    bool runShape_ = false;
    bool leadHeld_ = false;
    bool wakePending_ = false;
    double toldLeadMs_ = -1;
    double toldTickLeadMs_ = -1;

    // Rest: nothing has sounded since quietSince_.
    bool quiet_ = false;
    Steady::time_point quietSince_{};

    mutable std::mutex figuresMutex_;
    Figures figures_;
};

} // namespace pendulix
