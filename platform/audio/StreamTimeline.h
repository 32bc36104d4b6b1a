// SPDX-License-Identifier: MIT
#pragma once

#include "OutputFigures.h"
#include "SoundMessages.h"
#include "StreamServer.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pendulix {

class FrameMap;
class ISoundSource;

// The stream's timeline: what the program's sound is to the sound server's
// queue, and when. It knows no server library; it speaks to the server through
// IStreamServer and hears back through the On... handlers, all on the sound
// thread.
//
// It keeps about a third of a second rendered ahead in the server's queue, as
// if nothing more were going to sound, so the server asks for more only a few
// times a second; when the program writes inside audio already handed over (a
// tone starts or ends), that stretch is rendered again and written over in
// place, clear of what the server has already taken. What the server reads
// tells the frame map which frame is being heard. When nothing has sounded for
// a couple of seconds and no timer runs, the stream is corked and emptied, so
// an idle window costs nothing; the first sound after a rest is written before
// the stream is uncorked.
//
// A new or uncorked stream that the server starts late keeps what was written
// for it: the listener hears it from its first frame, and the frame map
// follows the server. Only a stall (a server that stops asking while it
// plays) drops the audio that fell due meanwhile. While no server plays, the
// program's writes are taken into the speaker without sound, and the server
// is looked for again, every second at the most. Any call the server refuses
// loses the stream, as if the server had gone.
class StreamTimeline {
public:
    using Steady = std::chrono::steady_clock;
    using NowFunction = std::function<Steady::time_point()>;

    using Figures = OutputFigures;

    // now defaults to the steady clock.
    StreamTimeline(IStreamServer& server, ISoundSource& source, FrameMap& map,
                   NowFunction now = {});

    // The lead the source must be given at first: how far behind its stamp a
    // write sounds while the queue is rewritten in place.
    static double LeadFrames();

    // Looks for the server at once.
    void Start();
    // Ends the stream and the connection; nothing is called on the server
    // after this.
    void Stop();

    void OnConnected(const ServerInfo& info);
    // queueFrames: the queue's length as the server granted it.
    void OnStreamReady(std::int64_t queueFrames);
    void OnWritable(std::int64_t frames);
    // The server has begun to play the stream (after its first fill, an
    // uncork, or a flush).
    void OnStarted();
    // The server took the queue's new shape; queueFrames: its length as
    // granted.
    void OnQueueSet(std::int64_t queueFrames);
    void OnTiming(const StreamTiming& timing);
    // The connection or the stream failed, or the server went away.
    void OnLost();
    void OnTimer();
    // The program has written to the speaker (or a timer started).
    void OnWake();

    Figures Snapshot() const;

private:
    enum class State { Absent, Connecting, Starting, Playing, Corked, Stalled };

    std::int64_t Written() const { return streamWritten_ + offset_; }
    double Now() const;
    double Heard() const;
    std::int64_t QueueFrames() const;
    std::int64_t GraphCycleFrames() const;
    std::int64_t LongestCycleFrames() const;
    std::int64_t ShapeLatency() const;
    IStreamServer::Request RequestNow() const;
    bool SpeakerResting() const;
    bool FollowShape(bool run);
    void ForgetServerFigures();
    double GraphCycleMs() const;
    double StartMs() const;
    double LatencyMs() const;
    double TakenAheadMs() const;
    double LeadMs() const;
    std::int64_t Reach() const;
    double TickLeadMs() const;
    // Where the listener is, by what the server has read once a request of
    // this many frames is met: the queue is full again.
    double ReadingAfter(std::int64_t request) const;
    void Observe();
    bool MapsByReadings() const;
    static bool Fresh(const StreamTiming& timing);
    double SinkMsOf(const StreamTiming& timing) const;
    void FollowReading(const StreamTiming& timing);
    void AnchorMap(Steady::time_point t, double frame);
    void NoteRequest(std::int64_t frames);
    void FollowLead();
    // The lead for the stream as it is, a run's if one is held.
    void SetLead();
    void Arm(Steady::duration after);
    template <typename F> void Update(F change);

    bool Call(bool ok);
    IStreamServer::WriteResult Write(std::int64_t frames, std::int64_t seekFrames);
    bool Append(std::int64_t frames);
    void TakeAndRewrite();
    bool Rewrite(std::int64_t from);
    void Base(std::int64_t frame, double heardInMs, bool resting = false);
    void Rebase(bool keepPending, bool flushed);
    bool StartAfresh();
    bool StartLate(std::int64_t unheard);
    void CheckRest();
    void Cork();
    void Uncork();
    void Stall();
    void Discard();
    bool WaitsForStream() const;
    void Connect();
    void OpenStream();
    void FallBackToPlainQueue();
    void Lost();

    IStreamServer& server_;
    ISoundSource& source_;
    FrameMap& map_;
    NowFunction now_;

    State state_ = State::Absent;
    bool prepared_ = false;
    ServerNews news_;
    bool rewriting_ = true;
    // The queue is shaped for a run (a long latency) rather than a click.
    bool runShape_ = false;
    ServerInfo info_;
    Steady::duration retry_;

    // The stream's frames: written so far (the write index), and the
    // program's frame that the stream's frame 0 stands for.
    std::int64_t streamWritten_ = 0;
    std::int64_t offset_ = 0;
    bool based_ = false;
    // The program's frame the stream played from when it was last based, and
    // when it was expected to start; whether the server has said it started.
    std::int64_t baseFrame_ = 0;
    Steady::time_point expectedStart_{};
    double startMs_ = 0; // how long after its start the first frame is heard
    bool started_ = false;
    // The stream was last based as it was uncorked.
    bool uncorked_ = false;
    // Where a stream opened again for a run's shape plays from.
    std::optional<std::int64_t> reopenedAt_;
    // The source renders nothing before this again.
    std::int64_t forgotten_ = 0;
    // Where the server had read to when it last asked for more.
    std::int64_t lastRead_ = 0;
    double sinkMs_;
    // The sink's latency by the last few readings.
    std::array<double, 8> recentSinkMs_{};
    std::size_t sinkFiguresNoted_ = 0;
    std::int64_t queueGranted_ = 0;
    std::uint64_t requests_ = 0;
    // The graph cycle as PipeWire's requests show it (0: not known yet).
    std::int64_t cycleFrames_ = 0;
    std::array<std::int64_t, 8> recentRequests_{};
    std::size_t requestsNoted_ = 0;
    bool refit_ = false;
    // The map follows the server's own readings since it was last anchored.
    bool byReadings_ = false;
    // The last reading was a server catching up after a hang.
    bool catchingUp_ = false;
    double figuresLeadMs_ = 0;
    double figuresTickLeadMs_ = 0;
    // A run's lead is held until it ends.
    bool leadHeld_ = false;
    Steady::time_point lastAnswer_{};
    Steady::time_point startingSince_{};
    Steady::time_point connectingSince_{};
    Steady::time_point quietSince_{};
    bool quiet_ = false;

    std::vector<float> buffer_;
    mutable std::mutex figuresMutex_;
    Figures figures_;
};

} // namespace pendulix
