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

    void OnConnected(const QueueFacts& facts);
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

    std::int64_t Written() const { return pos_.streamWritten + pos_.offset; }
    double Now() const;
    double Heard() const;
    std::int64_t QueueFrames() const;
    std::int64_t GraphCycleFrames() const;
    std::int64_t LongestCycleFrames() const;
    QueueFacts::Shape ShapeFor(bool run) const;
    std::int64_t ShapeLatency() const;
    bool ByGraphCycle() const;
    void SizeBuffer();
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

    // The connection and the stream's state; how the server plays.
    State state_ = State::Absent;
    bool prepared_ = false;
    bool rewriting_ = true;
    Steady::duration retry_;
    // How the server plays the queue (until it says: PulseAudio's way).
    QueueFacts facts_ = QueueFactsOf("");

    // Position and base: the stream's frames written so far (the write
    // index), and the program's frame that the stream's frame 0 stands for;
    // where and when it last started to play.
    struct Position {
        std::int64_t streamWritten = 0;
        std::int64_t offset = 0;
        bool based = false;
        // The program's frame the stream played from when it was last based,
        // and when it was expected to start; whether the server has said it
        // started.
        std::int64_t baseFrame = 0;
        Steady::time_point expectedStart{};
        double startMs = 0; // how long after its start the first frame is heard
        bool started = false;
        // The stream was last based as it was uncorked.
        bool uncorked = false;
        // Where a stream opened again for a run's shape plays from.
        std::optional<std::int64_t> reopenedAt;
        // The source renders nothing before this again.
        std::int64_t forgotten = 0;
        // Where the server had read to when it last asked for more.
        std::int64_t lastRead = 0;
    } pos_;

    // What the server has said: its sink's latency, the queue it granted,
    // its requests and the graph cycle they show, and how the frame map
    // follows them.
    struct ServerSaid {
        double sinkMs = 0;
        // The sink's latency by the last few readings.
        std::array<double, 8> recentSinkMs{};
        std::size_t sinkFiguresNoted = 0;
        std::int64_t queueGranted = 0;
        std::uint64_t requests = 0;
        // The graph cycle as the requests show it (0: not known yet).
        std::int64_t cycleFrames = 0;
        std::array<std::int64_t, 8> recentRequests{};
        std::size_t requestsNoted = 0;
        bool refit = false;
        // The map follows the server's own readings since it was last
        // anchored.
        bool byReadings = false;
        // The last reading was a server catching up after a hang.
        bool catchingUp = false;
    } said_;

    // The queue's shape and the leads: a run's (a long latency), held until
    // it ends, or a click's; and what has been told of them.
    bool runShape_ = false;
    bool leadHeld_ = false;
    struct Told {
        double leadMs = 0;
        double tickLeadMs = 0;
    } told_;
    ServerNews news_;

    // Rest and stall: when the server last answered, since when the stream
    // has been starting or connecting, and since when nothing has sounded.
    struct RestAndStall {
        Steady::time_point lastAnswer{};
        Steady::time_point startingSince{};
        Steady::time_point connectingSince{};
        Steady::time_point quietSince{};
        bool quiet = false;
    } rest_;

    std::vector<float> buffer_;
    mutable std::mutex figuresMutex_;
    Figures figures_;
};

} // namespace pendulix
