// SPDX-License-Identifier: MIT
// The stream's timeline against a fake sound server on simulated time: the
// fake reads the queue in real time, takes what it reads out of reach of any
// rewrite (PipeWire a graph cycle further), and records what the listener
// hears and when, so a test sees every write, offset, cork and flush in
// frames.
#include "platform/audio/StreamTimeline.h"
#include "CaseName.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/crossing/OutputState.h"
#include "platform/speaker/crossing/PortEvents.h"
#include "platform/speaker/render/SpeakerRenderer.h"
#include "platform/speaker/render/SpeakerSource.h"
#include "tools/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pendulix {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr double kFramesPerMs = kRate / 1000;
// A test click: 1000 Hz (divisor 1193), 3001 iterations of 25 us.
constexpr double kToneFrames = 75.025 * kFramesPerMs;

// What kind of server the fake plays.
struct ServerKind {
    const char* what;
    bool pipewire;
    // The graph cycle PipeWire runs at: it reads the queue a cycle at a
    // time, so its requests are whole cycles.
    std::int64_t cycleFrames;
    // Whether it says when a stream starts to play.
    bool saysStarted;
    // How long after a click it is heard while the queue is written over:
    // the sink's latency (10 ms, as a click asks), or PipeWire's graph
    // cycle twice, and a margin for the way of the write.
    double leadMs;
    // How near that a click is heard: this fake says a stream started with
    // its next 1 ms step, which after a PipeWire cycle (5.3 ms at 256
    // frames) comes up to 0.7 ms late.
    double toleranceMs = 0.5;
};

class FakeServer : public IStreamServer {
public:
    explicit FakeServer(const ServerKind& kind) : kind_(kind) {}

    // --- what the test sets --------------------------------------------------
    // Calls that fail ("Connect", "OpenStream", "Write", "Cork", "Flush",
    // "AskTiming"), and whether a write with a seek is refused.
    std::set<std::string> refuse;
    bool refuseRewrites = false;
    // How long a new stream waits before it asks for its first fill, and
    // after that before it plays.
    Steady::duration requestHold{};
    Steady::duration startHold{};
    // A hung server reads nothing, asks nothing and answers nothing; until
    // then, if set.
    bool hung = false;
    std::optional<Steady::time_point> hungUntil;
    // What a server that goes on after a hang still has to read at once, as
    // a null sink renders the time it lost: a request's worth a step, each
    // read before the writes made since reach it.
    std::int64_t catchUp = 0;
    // PulseAudio's sink latency (it runs a stream at the latency it asks
    // for, 10 ms for a click).
    double sinkMs = 10;
    // Another client that holds PipeWire's graph to this cycle (frames)
    // whatever longer one a shape asks for; 0: none.
    std::int64_t heldCycleFrames = 0;
    // A sink that takes back what it has taken and not yet played when a
    // write lands there (PulseAudio rewinds its sink for it), up to a
    // millisecond ahead of the listener.
    bool rewinds = false;

    // Another stream on PulseAudio's sink that holds it to this latency (ms)
    // whatever a longer shape asks for; 0: none.
    double sinkHeldMs = 0;
    // A sink that renders a long latency ahead in bursts of this long (a null
    // sink does), 0: one that reads smoothly. Its figure then is what it has
    // rendered ahead of the listener as the figure is made: anywhere between
    // the latency less a burst and the latency.
    double burstMs = 0;
    // A PulseAudio server at a long latency asks for this much less than it
    // has read, request after request, until the eighth asks for all that is
    // missing (measured on a null sink at 80 ms: 10 ms): its queue is not
    // full after every request, and what it has read is not what a request
    // says. 0: each asks for all it has read.
    double shortRequestMs = 0;
    // How long after it is asked the server says its latency (with the figure
    // of that moment).
    Steady::duration timingLag{};
    // A figure the sink says while the stream is held back before it plays
    // (a stream not yet started reads as seconds); 0: its latency.
    double heldBackSinkMs = 0;
    // A figure the sink says while it plays, whatever its latency (longer
    // than any queue the stream asked for allows); 0: its latency.
    double saysSinkMs = 0;

    // --- what the test reads -------------------------------------------------
    // When the timeline looked for the server (whether it answered or not).
    std::vector<Steady::time_point> connectTimes;
    int connects = 0, opens = 0, corks = 0, uncorks = 0, flushes = 0, requests = 0, reshapes = 0;
    // Shapes asked for while something was queued or playing.
    int reshapesWhilePlaying = 0;
    // The most frames one write carried (pipewire-pulse takes 64 KB at most).
    std::int64_t largestWrite = 0;
    // The queue the last stream was opened with, and the last asked for.
    Request opened, shaped;
    // The latency the server runs the stream at now, in frames.
    std::int64_t RunningLatency() const { return NominalLatencyFrames(); }
    // Frames written inside what the server had already taken.
    std::int64_t intoTaken = 0;
    // Frames a rewinding sink took again.
    std::int64_t rewound = 0;

    // What the listener heard, sample by sample (the streams one after
    // another), and when each sample was heard (seconds from the start).
    std::vector<float> heard;
    std::vector<double> heardAt;

    bool Open() const { return open_; }
    bool Corked() const { return corked_; }

    // When the sample at heard[index] (with a fraction) reached the listener.
    double HeardSeconds(double index) const {
        const auto i = static_cast<std::size_t>(index);
        return heardAt.at(i) + (index - static_cast<double>(i)) / kRate;
    }

    // Moves the fake on by one millisecond to now: answers what was asked,
    // reads, asks for more, fires the timer.
    void Step(StreamTimeline& timeline, Steady::time_point now) {
        now_ = now;
        if (hungUntil && now >= *hungUntil) {
            hung = false;
            hungUntil.reset();
        }
        if (!hung) {
            Answer(timeline);
            // A new request is made only once the last is met.
            if (open_ && !corked_ && playing_)
                Read(static_cast<std::int64_t>(kFramesPerMs));
            if (open_ && !corked_ && playing_ && catchUp > 0) {
                const std::int64_t ahead = std::min({catchUp, written_ - read_, request_});
                catchUp -= ahead;
                read_ += ahead;
                Take(read_ + TakenAhead());
            }
            // The writes on their way while it read on reach it now.
            for (auto& write : onTheWay_)
                Apply(write.samples.data(), static_cast<std::int64_t>(write.samples.size()),
                      write.seek);
            onTheWay_.clear();
            if (open_ && !corked_) {
                const std::int64_t level = written_ - read_;
                const bool first = written_ == 0 && now >= startAt_;
                if ((playing_ || first) && level <= queue_ - request_ && !asked_) {
                    asked_ = true;
                    ++requests;
                    if (first)
                        startAt_ = now + startHold;
                    std::int64_t ask = queue_ - level;
                    const auto shortBy = static_cast<std::int64_t>(shortRequestMs * kFramesPerMs);
                    if (playing_ && shortBy > 0 && shortfall_ < 7 * shortBy) {
                        ask -= shortBy;
                        shortfall_ += shortBy;
                    } else {
                        shortfall_ = 0;
                    }
                    timeline.OnWritable(ask);
                }
            }
            // A stream filled starts once it may: within this step, it has
            // read since then.
            if (open_ && !corked_ && !playing_ && written_ - read_ >= queue_ && now >= startAt_) {
                Play(read_ + StartJump());
                if (kind_.saysStarted)
                    timeline.OnStarted();
                Read(static_cast<std::int64_t>(
                    std::llround(std::chrono::duration<double>(now - startAt_).count() * kRate)));
            }
        }
        // The timer is the client's own: it runs while the server hangs.
        if (timerDue_ && *timerDue_ <= now) {
            timerDue_.reset();
            timeline.OnTimer();
        }
    }

    // The server goes away (and may come back at once).
    void Die(StreamTimeline& timeline) {
        Close();
        connected_ = false;
        pending_.clear();
        later_.clear();
        timeline.OnLost();
    }

private:
    // What the hung server did not read yet, then what was asked.
    void Answer(StreamTimeline& timeline) {
        for (auto& write : deferred_)
            Apply(write.samples.data(), static_cast<std::int64_t>(write.samples.size()),
                  write.seek);
        deferred_.clear();
        while (!pending_.empty()) {
            auto answer = std::move(pending_.front());
            pending_.pop_front();
            answer(timeline);
        }
        while (!later_.empty() && later_.front().first <= now_) {
            auto answer = std::move(later_.front().second);
            later_.pop_front();
            answer(timeline);
        }
    }

public:
    // --- IStreamServer -------------------------------------------------------
    bool Connect() override {
        ++connects;
        connectTimes.push_back(now_);
        if (refuse.count("Connect"))
            return false;
        pending_.push_back([this](StreamTimeline& t) {
            connected_ = true;
            t.OnConnected(
                QueueFactsOf(kind_.pipewire ? "PulseAudio (on PipeWire 0.3.65)" : "pulseaudio"));
        });
        return true;
    }
    bool OpenStream(const Request& request) override {
        ++opens;
        if (refuse.count("OpenStream") || !connected_)
            return false;
        Close();
        opened = shaped = request;
        Shape(request);
        pending_.push_back([this](StreamTimeline& t) {
            open_ = true;
            startAt_ = now_ + requestHold;
            resumed_ = flushed_ = false;
            t.OnStreamReady(queue_);
        });
        return true;
    }
    // A new shape of the queue, taken at once (after what was asked before
    // it): the server runs the stream at (queue - 2 x request) / 2, PipeWire
    // at the largest power of two not above it.
    bool SetQueue(const Request& request) override {
        ++reshapes;
        if (refuse.count("SetQueue") || !open_)
            return false;
        if (playing_ || written_ > read_)
            ++reshapesWhilePlaying;
        shaped = request;
        Shape(request);
        pending_.push_back([this](StreamTimeline& t) {
            if (open_)
                t.OnQueueSet(queue_);
        });
        return true;
    }
    void CloseStream() override { Close(); }
    void Disconnect() override {
        Close();
        connected_ = false;
        pending_.clear();
        later_.clear();
    }
    WriteResult Write(const float* samples, std::int64_t frames, std::int64_t seek) override {
        if (refuse.count("Write") || !open_)
            return WriteResult::Failed;
        largestWrite = std::max(largestWrite, frames);
        if (seek != 0 && refuseRewrites)
            return WriteResult::SeekRefused;
        if (hung) {
            deferred_.push_back({std::vector<float>(samples, samples + frames), seek});
            return WriteResult::Done;
        }
        // Catching up, the server reads on at once: it has read its next
        // stretch before a write reaches it.
        if (catchUp > 0 && playing_) {
            onTheWay_.push_back({std::vector<float>(samples, samples + frames), seek});
            return WriteResult::Done;
        }
        return Apply(samples, frames, seek) ? WriteResult::Done : WriteResult::Failed;
    }
    bool Apply(const float* samples, std::int64_t frames, std::int64_t seek) {
        const std::int64_t at = written_ + seek;
        if (at < 0)
            return false;
        if (static_cast<std::int64_t>(content_.size()) < at + frames)
            content_.resize(static_cast<std::size_t>(at + frames), 0.0f);
        const double nowSeconds = std::chrono::duration<double>(now_.time_since_epoch()).count();
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int64_t frame = at + i;
            if (frame >= taken_) {
                content_[static_cast<std::size_t>(frame)] = samples[i];
                continue;
            }
            const auto index =
                static_cast<std::size_t>(static_cast<std::int64_t>(heard.size()) - taken_ + frame);
            if (rewinds && heardAt[index] > nowSeconds + 0.001) {
                heard[index] = samples[i];
                ++rewound;
            } else {
                ++intoTaken;
            }
        }
        written_ = at + frames;
        asked_ = false;
        return true;
    }
    bool Cork(bool corked) override {
        if (refuse.count("Cork") || !open_)
            return false;
        if (corked && !corked_) {
            ++corks;
            playing_ = false;
        } else if (!corked && corked_) {
            ++uncorks;
            // The stream plays again from what is queued: PulseAudio at
            // once, mixing it into what its sink had already mixed ahead;
            // PipeWire from the next graph cycle.
            startAt_ =
                now_ + (kind_.pipewire ? FramesToTime(kind_.cycleFrames) : Steady::duration{});
            resumed_ = true;
            flushed_ = false;
        }
        corked_ = corked;
        return true;
    }
    bool Flush() override {
        if (refuse.count("Flush") || !open_)
            return false;
        ++flushes;
        // What the server has taken plays on; the queue starts after it, and
        // plays as a stream that starts again once it is filled: PulseAudio
        // rewinds its sink for it.
        written_ = read_ = taken_;
        asked_ = false;
        if (playing_) {
            playing_ = false;
            resumed_ = true;
            flushed_ = true;
            startAt_ =
                now_ + (kind_.pipewire ? FramesToTime(kind_.cycleFrames) : Steady::duration{});
        }
        return true;
    }
    bool AskTiming() override {
        if (refuse.count("AskTiming") || !open_)
            return false;
        auto answer = [this](StreamTimeline& t) {
            // Of the moment the server last read.
            if (open_)
                t.OnTiming({playing_, SaidSinkMs(), written_ - read_,
                            std::chrono::duration<double, std::milli>(now_ - readAt_).count()});
        };
        if (timingLag > Steady::duration::zero())
            later_.emplace_back(now_ + timingLag, std::move(answer));
        else
            pending_.push_back(std::move(answer));
        return true;
    }
    void ArmTimer(std::chrono::nanoseconds after) override {
        timerDue_ = now_ + std::chrono::duration_cast<Steady::duration>(after);
    }
    std::string Error() const override { return "refused by the test"; }

private:
    static Steady::duration FramesToTime(std::int64_t frames) {
        return std::chrono::duration_cast<Steady::duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / kRate));
    }
    // The latency the server runs the stream at.
    std::int64_t NominalLatencyFrames() const {
        return kind_.pipewire ? kind_.cycleFrames
                              : static_cast<std::int64_t>(sinkMs * kFramesPerMs);
    }
    // A sink bursts only at a latency longer than a click's.
    bool Bursting() const {
        return !kind_.pipewire && burstMs > 0 &&
               NominalLatencyFrames() > static_cast<std::int64_t>(20 * kFramesPerMs);
    }
    // How long after the server reads a frame it is heard: a bursting sink's
    // read index runs ahead of the listener by what it has rendered.
    std::int64_t LatencyFrames() const { return Bursting() ? ahead_ : NominalLatencyFrames(); }
    // PipeWire says nothing of its latency.
    double SaidSinkMs() const {
        if (kind_.pipewire)
            return 0.0;
        if (!playing_ && heldBackSinkMs > 0)
            return heldBackSinkMs;
        if (playing_ && saysSinkMs > 0)
            return saysSinkMs;
        return static_cast<double>(LatencyFrames()) / kFramesPerMs;
    }
    // A click's shape (20 ms or less) runs at the test's latency; a longer
    // one at its own: PipeWire at the largest power of two not above it,
    // unless another client holds the graph to a shorter cycle.
    void Shape(const Request& request) {
        queue_ = request.queueFrames;
        request_ = request.requestFrames;
        const std::int64_t latency = (request.queueFrames - 2 * request.requestFrames) / 2;
        const bool longer = latency > static_cast<std::int64_t>(20 * kFramesPerMs);
        if (longer && !usual_)
            usual_ = std::pair{kind_.cycleFrames, sinkMs};
        if (!longer && usual_) {
            kind_.cycleFrames = usual_->first;
            sinkMs = usual_->second;
            usual_.reset();
        }
        if (!longer)
            return;
        if (kind_.pipewire) {
            const auto cycle =
                static_cast<std::int64_t>(std::bit_floor(static_cast<std::uint64_t>(latency)));
            kind_.cycleFrames = heldCycleFrames > 0 ? std::min(heldCycleFrames, cycle) : cycle;
        } else {
            sinkMs = static_cast<double>(latency) / kFramesPerMs;
            if (sinkHeldMs > 0)
                sinkMs = std::min(sinkMs, sinkHeldMs);
        }
    }
    // Where the read index stands when a stream starts: PulseAudio's sink
    // takes a latency's worth at once, so that the first frame is heard now;
    // PipeWire reads its first cycle when the next one is due, which an
    // uncorked stream waits for first.
    std::int64_t StartJump() const {
        if (kind_.pipewire)
            return resumed_ ? kind_.cycleFrames : 0;
        // A queue flushed while it played does not make the sink rewind.
        return flushed_ ? 0 : NominalLatencyFrames();
    }
    // What the server holds beyond what it has read: PipeWire takes a graph
    // cycle ahead.
    std::int64_t TakenAhead() const { return kind_.pipewire ? kind_.cycleFrames : 0; }

    // The stream plays with the server's read index at read; PipeWire takes
    // its first cycle at once.
    void Play(std::int64_t read) {
        playing_ = true;
        ahead_ = NominalLatencyFrames();
        read_ = std::min(read, written_);
        cycleTime_ = 0;
        Take(read_ + TakenAhead());
    }
    // Reads what plays in `frames`: PipeWire a whole cycle at a time.
    void Read(std::int64_t frames) {
        readAt_ = now_;
        if (Bursting()) {
            // The listener moves on; the sink renders its next burst once
            // what it has rendered ahead falls to the latency less a burst.
            ahead_ = std::max<std::int64_t>(0, ahead_ - frames);
            const std::int64_t latency = NominalLatencyFrames();
            if (ahead_ <= latency - static_cast<std::int64_t>(burstMs * kFramesPerMs)) {
                const std::int64_t more = std::min(latency - ahead_, written_ - read_);
                read_ += more;
                ahead_ += more;
            }
            Take(read_);
            return;
        }
        std::int64_t read = frames;
        if (kind_.pipewire) {
            cycleTime_ += frames;
            read = cycleTime_ / kind_.cycleFrames * kind_.cycleFrames;
            cycleTime_ -= read;
        }
        read_ = std::min(read_ + read, written_);
        // The cycle that read last ended that long before this step.
        Take(read_ + TakenAhead(), static_cast<double>(cycleTime_) / kRate);
    }
    // A frame is heard the server's latency after the read index passes it.
    void Take(std::int64_t to, double secondsAgo = 0) {
        to = std::min(to, written_);
        const double nowSeconds =
            std::chrono::duration<double>(now_.time_since_epoch()).count() - secondsAgo;
        while (taken_ < to) {
            heard.push_back(taken_ < static_cast<std::int64_t>(content_.size())
                                ? content_[static_cast<std::size_t>(taken_)]
                                : 0.0f);
            heardAt.push_back(nowSeconds +
                              static_cast<double>(taken_ - read_ + LatencyFrames()) / kRate);
            ++taken_;
        }
    }
    void Close() {
        // What the next stream plays follows what this one played.
        open_ = corked_ = playing_ = asked_ = false;
        content_.clear();
        written_ = read_ = taken_ = 0;
    }

    ServerKind kind_;
    Steady::time_point now_{};
    // When the server last read.
    Steady::time_point readAt_{};
    // How much less than it has read the requests since the last full one
    // asked for.
    std::int64_t shortfall_ = 0;
    std::deque<std::function<void(StreamTimeline&)>> pending_;
    // Answers due at a time of their own.
    std::deque<std::pair<Steady::time_point, std::function<void(StreamTimeline&)>>> later_;
    std::optional<Steady::time_point> timerDue_;
    bool connected_ = false, open_ = false, corked_ = false, playing_ = false, asked_ = false;
    bool resumed_ = false, flushed_ = false;
    std::int64_t cycleTime_ = 0;
    Steady::time_point startAt_{};
    std::int64_t queue_ = 0, request_ = 0;
    std::vector<float> content_;
    std::int64_t written_ = 0, read_ = 0, taken_ = 0;
    // What a bursting sink has rendered ahead of the listener.
    std::int64_t ahead_ = 0;
    struct Deferred {
        std::vector<float> samples;
        std::int64_t seek;
    };
    std::vector<Deferred> deferred_;
    // Written while it catches up, not with it yet.
    std::vector<Deferred> onTheWay_;
    // The test's latency, while a longer shape holds.
    std::optional<std::pair<std::int64_t, double>> usual_;
};

// The timeline with its source, frame map and fake server, on simulated time.
class Rig {
public:
    static constexpr Steady::time_point kStart = Steady::time_point(std::chrono::seconds(1000));

    explicit Rig(const ServerKind& kind)
        : map(kRate, kStart), source(queue, state, StreamTimeline::LeadFrames()), server(kind),
          timeline(server, source, map, [this] { return now; }) {}

    void Advance(Steady::duration d) {
        const Steady::time_point end = now + d;
        while (now < end) {
            now += 1ms;
            // The sound thread answers the doorbell, as the real one does.
            if (queue.Bell().Answer() > 0)
                timeline.OnWake();
            server.Step(timeline, now);
        }
    }
    // Starts the timeline and lets the stream settle.
    void StartPlaying() {
        timeline.Start();
        Advance(300ms);
        ASSERT_TRUE(server.Open());
    }

    // The writes of one tone, as the tone protocol makes them, at stamp:
    // 1000 Hz, or 500 Hz for the first beat of a bar.
    // A tick's tone is placed at its frame, any other its lead after.
    void Tone(double stamp, bool accent = false, PortEvent::Kind kind = PortEvent::Kind::Now) {
        const std::uint8_t lo = accent ? 0x52 : 0xA9, hi = accent ? 0x09 : 0x04;
        for (auto [port, value] :
             {std::pair<int, int>{0x61, 0x03}, {0x43, 0xB6}, {0x42, lo}, {0x42, hi}})
            queue.Push(
                {stamp, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value), kind});
        queue.Push({stamp + kToneFrames, 0x61, 0x00, kind});
        timeline.OnWake();
    }
    // The run ends (Stop) now, as the port bus says so.
    void EndRun() {
        queue.Push({map.FrameAt(now), 0, 0, PortEvent::Kind::EndOfRun});
        state.SetTimerRunning(false);
        if (queue.Bell().Answer() > 0)
            timeline.OnWake();
    }
    // A run's beats, as the timer sounds them: each stamped on its grid frame
    // when woken the tick lead and a few milliseconds before it (or, held up,
    // later), an accent every four. As the timer does, the wake is worked out
    // from the map once, when the tick is scheduled (after the tick before,
    // or as the run starts); woken, the timer sleeps on only if the map now
    // says it is early.
    void Beats(double first, double interval, int count, double wokenEarlyMs = 6) {
        for (int k = 0; k < count; ++k) {
            const double frame = first + k * interval;
            const auto wake = [&] {
                return map.TimeOf(frame - state.TickLead()) -
                       std::chrono::microseconds(std::llround(wokenEarlyMs * 1000));
            };
            for (Steady::time_point at = wake(); now < at || wake() > now + 1ms;) {
                at = std::max(at, wake());
                while (now < at)
                    Advance(1ms);
            }
            Tone(frame, k % 4 == 0, PortEvent::Kind::Timed);
        }
    }
    // Whether a tick for frame `next` is woken by now: its tick lead and a
    // few milliseconds before it.
    bool TickWoken(double next) const {
        return map.FrameAt(now) >= next - state.TickLead() - 6 * kFramesPerMs;
    }
    // A click now: its writes carry the frame being heard.
    Steady::time_point Click() {
        Tone(map.FrameAt(now));
        return now;
    }

    std::vector<MeasuredTone> Tones() const { return FindTones(server.heard, kRate); }
    // A run at 400 bpm started as the stream starts, which the server holds
    // back for a while.
    void LateStartRun(Steady::duration FakeServer::*hold);
    // How long after `at` the tone was heard.
    double MsAfter(const MeasuredTone& tone, Steady::time_point at) const {
        return (server.HeardSeconds(tone.onsetSeconds * kRate) -
                std::chrono::duration<double>(at.time_since_epoch()).count()) *
               1000;
    }
    // The click is heard its lead after it (and the renderer's half kernel).
    static double ExpectedMs(double leadMs) {
        return leadMs + SpeakerRenderer::kDelayFrames / kFramesPerMs;
    }

    Steady::time_point now = kStart;
    FrameMap map;
    PortEventQueue queue;
    OutputState state{queue.Bell()};
    SpeakerSource source;
    FakeServer server;
    StreamTimeline timeline;
};

class TimelineTest : public ::testing::TestWithParam<ServerKind>, public Rig {
protected:
    TimelineTest() : Rig(GetParam()) {}
};

constexpr double kPlainLeadMs = 45;

TEST_P(TimelineTest, AClickWhilePlayingIsHeardItsLeadAfterIt) {
    StartPlaying();
    Advance(200ms);
    const auto at = Click();
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(MsAfter(tones[0], at), ExpectedMs(GetParam().leadMs), GetParam().toleranceMs);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, kToneFrames, 1.5);
    EXPECT_EQ(server.intoTaken, 0);
    EXPECT_GE(timeline.Snapshot().rewrites, 1u) << "the click lands in audio already written";
}

TEST_P(TimelineTest, TheFirstClickAfterARestIsHeardItsLeadAfterIt) {
    StartPlaying();
    Advance(3s);
    ASSERT_TRUE(server.Corked()) << "nothing sounded for two seconds";
    EXPECT_EQ(server.flushes, 1) << "a resting stream holds nothing";
    const auto at = Click();
    Advance(300ms);
    EXPECT_FALSE(server.Corked());
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(MsAfter(tones[0], at), ExpectedMs(GetParam().leadMs), GetParam().toleranceMs);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, kToneFrames, 1.5);
    Advance(3s);
    EXPECT_TRUE(server.Corked()) << "and rests again";
}

TEST_P(TimelineTest, AWriteTooLateForItsFrameLandsClearOfWhatTheServerHasTaken) {
    StartPlaying();
    Advance(200ms);
    // The UI thread was held up: its click is stamped 40 ms back.
    Tone(map.FrameAt(now) - 40 * kFramesPerMs);
    Advance(300ms);
    EXPECT_EQ(server.intoTaken, 0);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, kToneFrames, 1.5)
        << "the late tone keeps its length";
    EXPECT_EQ(source.LateWrites(), 1u) << "the tone's start, then the rest keeps its distance";
}

TEST_P(TimelineTest, BeatsRewrittenIntoTheQueueKeepTheirFramesExactly) {
    StartPlaying();
    state.SetTimerRunning(true);
    // 120 bpm: a beat every 24000 frames.
    Beats(std::ceil(map.FrameAt(now)) + 12000, 24000, 8);
    Advance(500ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 8u);
    for (std::size_t k = 1; k < tones.size(); ++k)
        EXPECT_NEAR((tones[k].onsetSeconds - tones[k - 1].onsetSeconds) * kRate, 24000.0, 0.1)
            << "beat " << k;
    EXPECT_EQ(server.intoTaken, 0);
}

// On a busy machine the UI thread may wake for a beat after its frame is due.
// A run plays far enough behind its stamps that such beats still land on
// their frames; once it ends a click is as quick as ever.
TEST_P(TimelineTest, ARunsBeatsKeepTheirFramesWhenTheUiThreadIsHeldUp) {
    StartPlaying();
    state.SetTimerRunning(true);
    Advance(100ms);
    Beats(std::ceil(map.FrameAt(now)) + 12000, 24000, 8, -8);
    state.SetTimerRunning(false);
    Advance(500ms);
    EXPECT_EQ(source.LateWrites(), 0u);
    const auto beats = Tones();
    ASSERT_EQ(beats.size(), 8u);
    for (std::size_t k = 1; k < beats.size(); ++k)
        EXPECT_NEAR((beats[k].onsetSeconds - beats[k - 1].onsetSeconds) * kRate, 24000.0, 0.1)
            << "beat " << k;
    const auto at = Click();
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), beats.size() + 1);
    EXPECT_NEAR(MsAfter(tones.back(), at), ExpectedMs(GetParam().leadMs), GetParam().toleranceMs);
}

TEST_P(TimelineTest, RefusedRewritesGiveAPlainQueueWithItsOwnLead) {
    server.refuseRewrites = true;
    StartPlaying();
    Advance(200ms);
    Click(); // refused: the stream is opened again with a short queue
    Advance(500ms);
    EXPECT_FALSE(timeline.Snapshot().rewriting);
    EXPECT_EQ(server.opens, 2);
    const std::size_t before = Tones().size();
    const auto at = Click();
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), before + 1);
    EXPECT_NEAR(MsAfter(tones.back(), at), ExpectedMs(kPlainLeadMs), 0.5);
    EXPECT_NEAR(tones.back().lengthSeconds * kRate, kToneFrames, 1.5);
}

TEST_P(TimelineTest, AStallIsSilencedAndNothingOfItIsHeardAfter) {
    StartPlaying();
    state.SetTimerRunning(true);
    Advance(200ms);
    // A beat sounds as the server hangs; more fall due while it hangs.
    const double first = map.FrameAt(now);
    Tone(first);
    Advance(30ms);
    // 400 bpm: the program writes every 150 ms while the server hangs.
    server.hung = true;
    for (int k = 1; k <= 20; ++k) {
        Advance(150ms);
        Tone(map.FrameAt(now));
    }
    // (The run stops: a click comes only once a tone is over.)
    Advance(300ms);
    const std::size_t heardBefore = server.heard.size();
    server.hung = false;
    // The server asks again: after that, silence, and a click at once is on
    // time.
    const int requests = server.requests;
    while (server.requests == requests)
        Advance(1ms);
    EXPECT_EQ(timeline.Snapshot().stalls, 1u);
    state.SetTimerRunning(false);
    Advance(5ms);
    const auto at = Click();
    Advance(300ms);
    const std::vector<float> after(server.heard.begin() + static_cast<long>(heardBefore),
                                   server.heard.end());
    const auto tones = FindTones(after, kRate);
    ASSERT_EQ(tones.size(), 1u) << "nothing of the stall is heard";
    const auto all = Tones();
    ASSERT_FALSE(all.empty());
    // No later than a click's lead (the stream, resting as the run ends,
    // plays again from the first frame it has not given up, which may come
    // sooner), and whole.
    EXPECT_LE(MsAfter(all.back(), at), ExpectedMs(GetParam().leadMs) + 0.5);
    EXPECT_GE(MsAfter(all.back(), at), 0.0);
    EXPECT_NEAR(all.back().lengthSeconds * kRate, kToneFrames, 1.5);
}

// A server that goes on after a hang and reads the time it lost at once (a
// null sink does): the run's beats that fell due in it go unheard, and every
// beat heard after it is whole and on the run's grid, none sounded late into
// the next.
TEST_P(TimelineTest, ARunThroughAHangAndTheServersCatchUpKeepsItsBeatsWholeOnTheirGrid) {
    StartPlaying();
    state.SetTimerRunning(true);
    Advance(100ms);
    // 400 bpm, the beats stamped as the timer stamps them: a tick that wakes
    // late stands on the last grid point that has passed.
    const double interval = 150 * kFramesPerMs;
    double next = std::ceil(map.FrameAt(now)) + interval;
    const auto tick = [&] {
        if (!TickWoken(next))
            return;
        const double at = map.FrameAt(now);
        const double due = next + std::max(0.0, std::floor((at - next) / interval)) * interval;
        Tone(due, std::lround((due - next) / interval) % 4 == 0, PortEvent::Kind::Timed);
        next = due + interval;
    };
    const auto run = [&](Steady::duration d) {
        for (const auto end = now + d; now < end;) {
            tick();
            Advance(1ms);
        }
    };
    run(1s);
    server.hung = true;
    run(3s);
    const std::size_t heardBefore = server.heard.size();
    server.hung = false;
    server.catchUp = static_cast<std::int64_t>(3 * kRate);
    run(3s);
    EXPECT_EQ(timeline.Snapshot().stalls, 1u);
    EXPECT_EQ(server.catchUp, 0) << "the fake caught up";
    const std::vector<float> after(server.heard.begin() + static_cast<long>(heardBefore),
                                   server.heard.end());
    const auto tones = FindTones(after, kRate);
    ASSERT_GE(tones.size(), 15u);
    // (The last may be cut off by the end of the run.)
    for (std::size_t k = 0; k + 1 < tones.size(); ++k) {
        EXPECT_NEAR(tones[k].lengthSeconds * kRate, kToneFrames, 1.5) << "tone " << k;
        if (k == 0)
            continue;
        const double gap = (tones[k].onsetSeconds - tones[k - 1].onsetSeconds) * kRate;
        EXPECT_NEAR(gap / interval, std::round(gap / interval), 0.1 / interval) << "tone " << k;
        EXPECT_GE(std::round(gap / interval), 1.0) << "tone " << k;
    }
}

// A click made while the server catches up after a hang, reading on at once
// while each write is on its way to it: written over the frames it is about
// to read, the click would reach it after it had read past them and be cut
// or lost; it is heard whole, after what is queued.
TEST_P(TimelineTest, AClickWhileTheServerCatchesUpIsHeardWhole) {
    StartPlaying();
    Advance(200ms);
    server.hung = true;
    Advance(1s);
    const std::size_t heardBefore = server.heard.size();
    server.hung = false;
    const auto lost = static_cast<std::int64_t>(1 * kRate);
    server.catchUp = lost;
    for (const auto end = now + 1s; server.catchUp > lost / 2 && now < end;)
        Advance(1ms);
    ASSERT_LE(server.catchUp, lost / 2) << "half caught up";
    ASSERT_GT(server.catchUp, 0) << "still catching up";
    // (The silence written over the stalled queue came in part too late.)
    const std::int64_t intoTaken = server.intoTaken;
    Click();
    Advance(500ms);
    EXPECT_EQ(server.catchUp, 0) << "the fake caught up";
    EXPECT_EQ(server.intoTaken, intoTaken) << "nothing written over what the server had read";
    const std::vector<float> after(server.heard.begin() + static_cast<long>(heardBefore),
                                   server.heard.end());
    const auto tones = FindTones(after, kRate);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, kToneFrames, 1.5) << "the click is whole";
}

// The whole machine stops a while (suspended, or frozen under load): the
// server hangs and the timer does not tick. As it goes on, the server asks
// first, and the timer's first tick, at once after, stands for the last grid
// point that passed, 75 ms before the frame now heard: that beat fell due in
// the freeze and goes unheard, not late into the next. Every beat heard after
// is whole and on the run's grid.
TEST_P(TimelineTest, AfterAFreezeTheTimersLateTickGoesUnheard) {
    StartPlaying();
    state.SetTimerRunning(true);
    Advance(100ms);
    const double interval = 150 * kFramesPerMs;
    double next = std::ceil(map.FrameAt(now)) + interval;
    const auto tick = [&] {
        if (!TickWoken(next))
            return;
        const double at = map.FrameAt(now);
        const double due = next + std::max(0.0, std::floor((at - next) / interval)) * interval;
        Tone(due, false, PortEvent::Kind::Timed);
        next = due + interval;
    };
    const auto run = [&](Steady::duration d) {
        for (const auto end = now + d; now < end;) {
            tick();
            Advance(1ms);
        }
    };
    run(1s);
    server.hung = true;
    Advance(1s);
    // (What was heard up to the freeze may end in a tone cut short by it.)
    const std::size_t heardBefore = server.heard.size();
    server.hung = false;
    const int requests = server.requests;
    while (server.requests == requests)
        Advance(1ms);
    // (The freeze's length put the grid so.)
    next = map.FrameAt(now) - 75 * kFramesPerMs;
    run(2s);
    state.SetTimerRunning(false);
    Advance(500ms);
    EXPECT_EQ(timeline.Snapshot().stalls, 1u);
    const std::vector<float> after(server.heard.begin() + static_cast<long>(heardBefore),
                                   server.heard.end());
    const auto tones = FindTones(after, kRate);
    ASSERT_GE(tones.size(), 10u);
    for (std::size_t k = 0; k < tones.size(); ++k) {
        EXPECT_NEAR(tones[k].lengthSeconds * kRate, kToneFrames, 1.5) << "tone " << k;
        if (k == 0)
            continue;
        const double gap = (tones[k].onsetSeconds - tones[k - 1].onsetSeconds) * kRate / interval;
        EXPECT_NEAR(gap, std::round(gap), 0.1 / interval) << "tone " << k;
        EXPECT_GE(std::round(gap), 1.0) << "tone " << k;
    }
}

TEST_P(TimelineTest, ANewStreamAfterTheServerReturnsIsOnTimeFromTheFirstClick) {
    StartPlaying();
    Advance(200ms);
    server.Die(timeline);
    Advance(2s);
    EXPECT_GE(server.connects, 2) << "looked for again";
    ASSERT_TRUE(server.Open()) << "a new stream";
    Advance(500ms);
    for (int i = 0; i < 4; ++i) {
        const auto at = Click();
        Advance(1s);
        const auto tones = Tones();
        ASSERT_EQ(tones.size(), static_cast<std::size_t>(i + 1));
        EXPECT_NEAR(MsAfter(tones.back(), at), ExpectedMs(GetParam().leadMs),
                    GetParam().toleranceMs)
            << "click " << i;
        EXPECT_NEAR(tones.back().lengthSeconds * kRate, kToneFrames, 1.5);
    }
}

TEST_P(TimelineTest, ALateStartKeepsTheRunsFirstBeatsInOrderAndWhole) {
    // The server holds the new stream back for 1.5 s, before it asks for its
    // first fill or after.
    for (const bool beforeFirstRequest : {true, false}) {
        SCOPED_TRACE(beforeFirstRequest ? "held before the first request" : "held after it");
        Rig rig(GetParam());
        rig.LateStartRun(beforeFirstRequest ? &FakeServer::requestHold : &FakeServer::startHold);
    }
}

void Rig::LateStartRun(Steady::duration FakeServer::*hold) {
    server.*hold = 1500ms;
    timeline.Start();
    Advance(20ms);
    state.SetTimerRunning(true);
    // 400 bpm: a beat every 7200 frames, stamped by the frame clock as it
    // runs.
    Beats(std::ceil(map.FrameAt(now)) + 7200, 7200, 16);
    Advance(1s);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 16u) << "every beat from the first accent on";
    EXPECT_NEAR(tones[0].frequencyHz, 1193181.67 / 0x952, 1) << "the accent first";
    for (std::size_t k = 1; k < tones.size(); ++k) {
        EXPECT_NEAR((tones[k].onsetSeconds - tones[k - 1].onsetSeconds) * kRate, 7200.0, 0.1)
            << "beat " << k;
        EXPECT_NEAR(tones[k].lengthSeconds * kRate, kToneFrames, 1.5);
    }
    EXPECT_EQ(source.LateWrites(), 0u);
}

// A null sink holds a new stream back for a second or two: the clicks made
// before it plays are heard as soon as it plays, one after another, each
// whole, and a click made once it plays is on time.
TEST_P(TimelineTest, AClickMadeBeforeTheStreamPlaysIsHeardAsSoonAsItPlays) {
    server.startHold = 1500ms;
    timeline.Start();
    Advance(20ms);
    std::vector<Steady::time_point> clicks;
    for (int i = 0; i < 3; ++i) {
        clicks.push_back(Click());
        Advance(500ms);
    }
    Advance(1s);
    clicks.push_back(Click());
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), clicks.size()) << "every click is heard";
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_NEAR(tones[i].lengthSeconds * kRate, kToneFrames, 1.5) << "click " << i;
        EXPECT_GT(MsAfter(tones[i], clicks[i]), ExpectedMs(GetParam().leadMs) - 1.5)
            << "click " << i << " heard early";
    }
    // The three made while it was held back: from the moment it plays, one
    // after another, just far enough apart to be told apart (where the
    // server does not say it started, the first may have played from the
    // queue by the time its requests show it).
    EXPECT_LT(MsAfter(tones[0], clicks[0]), 1500 + 60);
    for (std::size_t i = 1; i < 3; ++i) {
        const double apart = (tones[i].onsetSeconds - tones[i - 1].onsetSeconds) * kRate;
        EXPECT_GT(apart, kToneFrames + 1000) << "click " << i;
        EXPECT_LT(apart, kToneFrames + SpeakerRenderer::kPostponedGap + 2) << "click " << i;
    }
    EXPECT_NEAR(MsAfter(tones.back(), clicks.back()), ExpectedMs(GetParam().leadMs), 1.5);
}

// --- every call the server may refuse ------------------------------------------

enum class Situation { ToneSounding, MetronomeRunning, Resting };

struct RefusalCase {
    const char* what;
    const char* call;
    Situation situation;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase>, public Rig {
protected:
    RefusalTest() : Rig(ServerKind{"PulseAudio", false, 0, true, 13.5}) {}

    // A run at 400 bpm, its beats stamped on their grid, for a while.
    void Beats(Steady::duration d) {
        const Steady::time_point end = now + d;
        while (now < end) {
            const double frame = nextBeat_;
            while (!TickWoken(frame) && now < end)
                Advance(1ms);
            if (now >= end)
                break;
            Tone(frame, false, PortEvent::Kind::Timed);
            nextBeat_ = frame + 7200;
        }
    }
    double nextBeat_ = 0;
};

// The call fails on every try from a moment on: the stream is taken as lost
// and the server looked for again, as often as the call fails, without a
// crash; once the server takes the call again, sound comes back on time.
TEST_P(RefusalTest, ARefusedCallLosesTheStreamAndTheServerIsLookedForAgain) {
    const RefusalCase& c = GetParam();
    StartPlaying();
    Advance(200ms);
    switch (c.situation) {
    case Situation::ToneSounding:
        Click();
        Advance(20ms);
        break;
    case Situation::MetronomeRunning:
        state.SetTimerRunning(true);
        nextBeat_ = std::ceil(map.FrameAt(now)) + 7200;
        Beats(500ms);
        break;
    case Situation::Resting:
        Advance(3s);
        ASSERT_TRUE(server.Corked());
        break;
    }
    const int connectsBefore = server.connects;
    ::testing::internal::CaptureStderr();
    server.refuse = {c.call};
    // The server goes and comes back once, so that a new connection and
    // stream are asked for; clicks and beats go on meanwhile.
    for (int i = 0; i < 6; ++i) {
        if (i == 1)
            server.Die(timeline);
        if (state.TimerRunning())
            Beats(500ms);
        else {
            Click();
            Advance(500ms);
        }
    }
    if (c.situation == Situation::Resting) {
        // Quiet again for a while: a stream that plays rests.
        Advance(3s);
        Click();
        Advance(500ms);
    }
    EXPECT_GE(timeline.Snapshot().losses, 1u);
    EXPECT_GT(server.connects, connectsBefore) << "the server was looked for again";

    server.refuse.clear();
    state.SetTimerRunning(false);
    Advance(3s);
    // Told once, however often the call failed.
    const std::string said = ::testing::internal::GetCapturedStderr();
    auto times = [&said](const std::string& line) {
        std::size_t n = 0;
        for (auto at = said.find(line); at != std::string::npos; at = said.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_LE(times("sound device was lost"), 1u) << said;
    EXPECT_LE(times("sound device is back"), 1u) << said;
    ASSERT_TRUE(server.Open()) << "a stream again";
    const std::size_t before = Tones().size();
    const auto at = Click();
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), before + 1);
    EXPECT_NEAR(MsAfter(tones.back(), at), ExpectedMs(13.5), 0.5);
    EXPECT_NEAR(tones.back().lengthSeconds * kRate, kToneFrames, 1.5);
}

std::vector<RefusalCase> RefusalCases() {
    static const char* const kCalls[] = {"Connect", "OpenStream", "Write",
                                         "Cork",    "Flush",      "AskTiming"};
    static const std::pair<Situation, const char*> kSituations[] = {
        {Situation::ToneSounding, "tone"},
        {Situation::MetronomeRunning, "metronome"},
        {Situation::Resting, "resting"}};
    static std::vector<std::string> names;
    std::vector<RefusalCase> cases;
    names.reserve(std::size(kCalls) * std::size(kSituations));
    for (const char* call : kCalls)
        for (auto [situation, where] : kSituations) {
            names.push_back(std::string(call) + "_" + where);
            cases.push_back({names.back().c_str(), call, situation});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusalTest, ::testing::ValuesIn(RefusalCases()),
                         PENDULIX_CASE_NAME(what));

// --- the queue's shape follows what can sound -----------------------------------

// How a run starts: from a stream at rest, a fraction of a second after a
// click, again a second after a run ended, while a click still sounds, or as
// the program starts, before its stream plays.
enum class RunStart { FromRest, AfterAClick, AfterARun, WhileAClickSounds, AsTheStreamStarts };

struct ShapeCase {
    const char* what;
    ServerKind server;
    RunStart start;
};

class ShapeTest : public ::testing::TestWithParam<ShapeCase>, public Rig {
protected:
    ShapeTest() : Rig(GetParam().server) {}
    // The latencies a click's shape and a run's give the server.
    std::int64_t ClickLatency() const { return GetParam().server.pipewire ? 256 : 480; }
    std::int64_t RunLatency() const { return GetParam().server.pipewire ? 2048 : 3840; }
    // A run of `count` beats at 120 bpm, from the timer's start; the server's
    // latency while it plays.
    std::int64_t Run(int count) {
        state.SetTimerRunning(true);
        const double first = std::ceil(map.FrameAt(now)) + 24000;
        Beats(first, 24000, count / 2);
        const std::int64_t latency = server.RunningLatency();
        Beats(first + (count / 2) * 24000.0, 24000, count - count / 2);
        state.SetTimerRunning(false);
        return latency;
    }
};

TEST_P(ShapeTest, ARunPlaysAtALongLatencyWithEveryBeatOnItsFrameAndClicksAfterAtAShortOne) {
    const ShapeCase& c = GetParam();
    if (c.start == RunStart::AsTheStreamStarts) {
        // A null sink holds a new stream back for a while.
        server.startHold = 700ms;
        timeline.Start();
        Advance(20ms);
    } else {
        StartPlaying();
    }
    switch (c.start) {
    case RunStart::AsTheStreamStarts:
        break;
    case RunStart::FromRest:
        Advance(3s);
        ASSERT_TRUE(server.Corked());
        break;
    case RunStart::AfterAClick:
        Click();
        Advance(300ms);
        break;
    case RunStart::AfterARun:
        Run(4);
        Advance(1s);
        break;
    case RunStart::WhileAClickSounds:
        Click();
        Advance(20ms);
        break;
    }
    const std::size_t before = Tones().size();
    const std::uint64_t lateBefore = source.LateWrites();
    const std::int64_t latency = Run(8);
    if (c.start == RunStart::WhileAClickSounds)
        EXPECT_EQ(latency, ClickLatency()) << "a run found a tone sounding: a click's shape";
    else
        EXPECT_EQ(latency, RunLatency());
    EXPECT_EQ(server.reshapesWhilePlaying, 0) << "the shape changes only while the stream rests";
    EXPECT_LE(server.largestWrite, 16000) << "no write over 64 KB";
    Advance(1s);
    EXPECT_EQ(server.RunningLatency(), ClickLatency()) << "after the run, a click's shape";
    EXPECT_EQ(source.LateWrites(), lateBefore);
    const auto beats = Tones();
    ASSERT_EQ(beats.size(), before + 8);
    for (std::size_t k = before; k < beats.size(); ++k) {
        EXPECT_NEAR(beats[k].lengthSeconds * kRate, kToneFrames, 1.5) << "beat " << k - before;
        if (k > before) {
            EXPECT_NEAR((beats[k].onsetSeconds - beats[k - 1].onsetSeconds) * kRate, 24000.0, 0.1)
                << "beat " << k - before;
        }
    }
    const auto at = Click();
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), beats.size() + 1);
    EXPECT_NEAR(MsAfter(tones.back(), at), ExpectedMs(GetParam().server.leadMs),
                GetParam().server.toleranceMs);
}

std::vector<ShapeCase> ShapeCases() {
    const ServerKind pulse{"PulseAudio", false, 0, true, 13.5};
    const ServerKind pipewire{"PipeWire", true, 256, true, 14.17, 0.75};
    std::vector<ShapeCase> cases;
    for (const auto& [name, start] : {std::pair{"from_rest", RunStart::FromRest},
                                      {"after_a_click", RunStart::AfterAClick},
                                      {"after_a_run", RunStart::AfterARun},
                                      {"while_a_click_sounds", RunStart::WhileAClickSounds},
                                      {"as_the_stream_starts", RunStart::AsTheStreamStarts}}) {
        (void)name;
        cases.push_back({name, pulse, start});
        cases.push_back({name, pipewire, start});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Starts, ShapeTest, ::testing::ValuesIn(ShapeCases()),
                         [](const ::testing::TestParamInfo<ShapeCase>& test_case) {
                             return std::string(test_case.param.server.what) + "_" +
                                    test_case.param.what;
                         });

// Where the program says a beat is heard (the moment the beat display shows
// it) is where the server plays it: at the run's long latency, when another
// stream holds PulseAudio's sink to a short one, which its figure says, on a
// sink that renders the run's latency ahead in bursts, and on a server whose
// requests ask for less than it has read. (PipeWire's graph cycle shows only
// in its requests, which are whole cycles of its own.)
struct HeardCase {
    const char* what;
    ServerKind server;
    double sinkHeldMs;
    double burstMs = 0;
    std::chrono::milliseconds timingLag{};
    double shortRequestMs = 0;
};

void PrintTo(const HeardCase& c, std::ostream* os) {
    *os << c.what;
}

class HeardTest : public ::testing::TestWithParam<HeardCase>, public Rig {
protected:
    HeardTest() : Rig(GetParam().server) {
        server.sinkHeldMs = GetParam().sinkHeldMs;
        server.burstMs = GetParam().burstMs;
        server.timingLag = GetParam().timingLag;
        server.shortRequestMs = GetParam().shortRequestMs;
    }
};

TEST_P(HeardTest, EveryBeatIsHeardWhenTheProgramSaysItIs) {
    StartPlaying();
    Advance(3s);
    state.SetTimerRunning(true);
    const double first = std::ceil(map.FrameAt(now)) + 24000;
    std::vector<double> said;
    for (int k = 0; k < 12; ++k) {
        Beats(first + k * 24000.0, 24000, 1);
        // As the timer asks it, while the tick is handled.
        said.push_back(std::chrono::duration<double>(
                           map.TimeOf(first + k * 24000.0 + state.RenderDelay()).time_since_epoch())
                           .count());
    }
    Advance(1s);
    state.SetTimerRunning(false);
    const auto beats = Tones();
    ASSERT_EQ(beats.size(), said.size());
    // The first beats come before the server's figure.
    for (std::size_t k = 4; k < beats.size(); ++k)
        EXPECT_NEAR((server.HeardSeconds(beats[k].onsetSeconds * kRate) - said[k]) * 1000, 0, 1.5)
            << "beat " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HeardTest,
    ::testing::Values(
        HeardCase{"PulseAudio", ServerKind{"PulseAudio", false, 0, true, 13.5}, 0},
        HeardCase{"PulseAudio_held_short", ServerKind{"PulseAudio", false, 0, true, 13.5}, 5},
        // Bursts of 64 ms at 80: its figure, said 30 ms after a
        // burst, is 50 ms.
        HeardCase{"PulseAudio_bursts", ServerKind{"PulseAudio", false, 0, true, 13.5}, 0, 64,
                  std::chrono::milliseconds(30)},
        // Its requests alone would place the listener up to 70 ms behind.
        HeardCase{"PulseAudio_short_requests",
                  ServerKind{"PulseAudio", false, 0, true, 13.5},
                  0,
                  0,
                  {},
                  10},
        HeardCase{"PipeWire", ServerKind{"PipeWire", true, 256, true, 14.17, 0.75}, 0}),
    [](const ::testing::TestParamInfo<HeardCase>& test_case) {
        return std::string(test_case.param.what);
    });

// A server that refuses the new shape loses the stream, as any refused call;
// the new one is opened in the run's shape, and the beats go on.
TEST(ShapeRefusedTest, ARefusedShapeLosesTheStreamAndTheNextIsOpenedForTheRun) {
    Rig rig(ServerKind{"PulseAudio", false, 0, true, 13.5});
    rig.StartPlaying();
    rig.server.refuse = {"SetQueue"};
    ::testing::internal::CaptureStderr();
    rig.state.SetTimerRunning(true);
    rig.Advance(1s);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.timeline.Snapshot().losses, 1u);
    ASSERT_TRUE(rig.server.Open());
    EXPECT_EQ(rig.server.opened.queueFrames, 20160) << "opened for the run";
    EXPECT_EQ(rig.server.RunningLatency(), 3840);
    rig.state.SetTimerRunning(false);
}

// PulseAudio says its sink's latency only once the stream plays: a sink at
// 5 ms rather than the 10 ms the stream asked for. Once said, the clicks are
// heard their lead after them at once, not half a minute later: the sink's
// latency, a margin for the way of the write and time to write, 8 ms at the
// least. What a sink says of a stream it holds back before it plays
// (seconds), or a latency longer than the stream's queue allows, is not
// followed: the clicks, after a rest as well, are heard their lead after
// them.
struct SinkFigureCase {
    const char* what;
    double sinkMs;
    double heldBackSinkMs;
    double saysSinkMs;
    double leadMs;
};

void PrintTo(const SinkFigureCase& c, std::ostream* os) {
    *os << c.what;
}

class SinkLatencyTest : public ::testing::TestWithParam<SinkFigureCase>, public Rig {
protected:
    SinkLatencyTest() : Rig(ServerKind{"PulseAudio", false, 0, true, 13.5}) {
        server.sinkMs = GetParam().sinkMs;
        server.heldBackSinkMs = GetParam().heldBackSinkMs;
        server.saysSinkMs = GetParam().saysSinkMs;
    }
};

TEST_P(SinkLatencyTest, TheClicksAreHeardTheirLeadAfterThemWhateverTheSinkSays) {
    StartPlaying();
    Advance(1s);
    for (int i = 0; i < 4; ++i) {
        if (i == 2) {
            Advance(3s);
            ASSERT_TRUE(server.Corked()) << "a rest";
        }
        const auto at = Click();
        Advance(300ms);
        const auto tones = Tones();
        ASSERT_EQ(tones.size(), static_cast<std::size_t>(i + 1));
        EXPECT_NEAR(MsAfter(tones.back(), at), Rig::ExpectedMs(GetParam().leadMs), 0.5)
            << "click " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Figures, SinkLatencyTest,
    ::testing::Values(SinkFigureCase{"shorter_than_asked", 5, 0, 0, 8.5},
                      SinkFigureCase{"seconds_while_held_back", 5, 3000, 0, 8.5},
                      SinkFigureCase{"longer_than_the_queue_allows", 10, 0, 400, 13.5}),
    PENDULIX_CASE_NAME(what));

// --- a run's end -----------------------------------------------------------------

// Stop at a phase of a beat: before it sounds (its tick has written it, its
// tick lead ahead), while it sounds, or after it. Nothing of a beat that has
// not begun to sound at the Stop is heard, as far as the server has not
// taken it: what is queued beyond that is written over with silence. A beat
// already sounding ends its tone, and so does one the server has taken (the
// sink's latency and a margin on PulseAudio, two graph cycles and a margin
// on pipewire-pulse): it is heard whole, never cut, also on a sink that
// could rewind for it.
struct StopCase {
    const char* what;
    ServerKind server;
    // When Stop is pressed, after the last beat's onset by the frame map
    // (negative: before).
    double stopMs;
    bool lastHeard;
    // A PulseAudio sink that renders its latency ahead in bursts this long.
    double burstMs = 0;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.what;
}

class StopTest : public ::testing::TestWithParam<StopCase>, public Rig {
protected:
    StopTest() : Rig(GetParam().server) {
        server.rewinds = !GetParam().server.pipewire;
        server.burstMs = GetParam().burstMs;
    }
};

TEST_P(StopTest, NothingOfABeatNotYetSoundingIsHeardAfterStop) {
    StartPlaying();
    state.SetTimerRunning(true);
    Advance(100ms);
    const double first = std::ceil(map.FrameAt(now)) + 24000;
    Beats(first, 24000, 4);
    const double last = first + 3 * 24000;
    const auto stopAt = map.TimeOf(last + GetParam().stopMs * kFramesPerMs);
    ASSERT_LT(now, stopAt) << "the last beat is written before the Stop";
    while (now < stopAt)
        Advance(1ms);
    EndRun();
    const auto stopped = now;
    Advance(1s);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), GetParam().lastHeard ? 4u : 3u);
    for (const MeasuredTone& tone : tones)
        EXPECT_NEAR(tone.lengthSeconds * kRate, kToneFrames, 1.5) << "a beat cut";
    EXPECT_EQ(server.intoTaken, 0) << "nothing written over what the server had taken";
    // What sounds after the Stop is the rest of a beat that had begun, or
    // one the server had taken.
    const double lastEndMs = MsAfter(tones.back(), stopped) + tones.back().lengthSeconds * 1000;
    const double beganAfterMs = GetParam().lastHeard ? std::max(0.0, -GetParam().stopMs) : 0.0;
    EXPECT_LE(lastEndMs, beganAfterMs + kToneFrames / kFramesPerMs + 1);
    if (GetParam().lastHeard && GetParam().stopMs > 0) {
        EXPECT_LT(MsAfter(tones.back(), stopped), 0.0) << "begun before the Stop";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, StopTest,
    ::testing::Values(
        // The run's shape: an 80 ms sink, which rewinds.
        StopCase{"PulseAudio_90_ms_before", ServerKind{"PulseAudio", false, 0, true, 13.5}, -90,
                 false},
        // Taken by the server: heard whole.
        StopCase{"PulseAudio_30_ms_before", ServerKind{"PulseAudio", false, 0, true, 13.5}, -30,
                 true},
        StopCase{"PulseAudio_bursting_60_ms_before", ServerKind{"PulseAudio", false, 0, true, 13.5},
                 -60, true, 40},
        StopCase{"PulseAudio_while_it_sounds", ServerKind{"PulseAudio", false, 0, true, 13.5}, 30,
                 true},
        StopCase{"PulseAudio_after_it", ServerKind{"PulseAudio", false, 0, true, 13.5}, 120, true},
        // Two 2048-frame cycles and a margin: 88 ms.
        StopCase{"PipeWire_100_ms_before", ServerKind{"PipeWire", true, 256, true, 14.17, 0.75},
                 -100, false},
        StopCase{"PipeWire_30_ms_before", ServerKind{"PipeWire", true, 256, true, 14.17, 0.75}, -30,
                 true},
        StopCase{"PipeWire_while_it_sounds", ServerKind{"PipeWire", true, 256, true, 14.17, 0.75},
                 30, true}),
    PENDULIX_CASE_NAME(what));

// --- thresholds and schedules ---------------------------------------------------

// A playing server that has not asked for more for half a second hangs: what
// fell due meanwhile is dropped, so that what comes after is on time. One
// that pauses for a little less has only been slow: a run through it loses
// no beat.
struct StallCase {
    const char* what;
    // How long the server says nothing.
    std::chrono::milliseconds silence;
    bool stall;
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.what;
}

class StallEdgeTest : public ::testing::TestWithParam<StallCase>, public Rig {
protected:
    StallEdgeTest() : Rig(ServerKind{"PulseAudio", false, 0, true, 13.5}) {}

    // A run's beats after the server came back: all of them if it did not
    // stall, else some fewer; each whole and a whole number of intervals
    // after the one before.
    void ExpectBeats(int stamped, double interval) {
        EXPECT_EQ(timeline.Snapshot().stalls, GetParam().stall ? 1u : 0u);
        const auto beats = Tones();
        if (GetParam().stall) {
            EXPECT_LT(beats.size(), static_cast<std::size_t>(stamped))
                << "what fell due is dropped";
        } else {
            EXPECT_EQ(beats.size(), static_cast<std::size_t>(stamped)) << "no beat lost";
        }
        for (std::size_t k = 0; k < beats.size(); ++k) {
            EXPECT_NEAR(beats[k].lengthSeconds * kRate, kToneFrames, 1.5) << "beat " << k;
            if (k == 0)
                continue;
            const double gap =
                (beats[k].onsetSeconds - beats[k - 1].onsetSeconds) * kRate / interval;
            EXPECT_NEAR(gap, std::round(gap), 0.1 / interval) << "beat " << k;
            EXPECT_GE(std::round(gap), 1.0) << "beat " << k;
        }
    }
};

using HangTest = StallEdgeTest;

TEST_P(HangTest, ASilenceOfHalfASecondIsAStallAndAShorterOneLosesNothing) {
    const StallCase& c = GetParam();
    StartPlaying();
    state.SetTimerRunning(true);
    Advance(500ms);
    const int requests = server.requests;
    while (server.requests == requests)
        Advance(1ms);
    // Once it reads again the server asks after a request's worth (130 ms).
    server.hung = true;
    server.hungUntil = now + c.silence - 130ms;
    // 400 bpm through the hang, from a beat that falls due after what the
    // server plays between its return and the stall being seen (a beat there
    // would be cut by the stall's silence).
    const double interval = 150 * kFramesPerMs;
    constexpr int kBeats = 12;
    Beats(std::ceil(map.FrameAt(now)) + 2 * interval, interval, kBeats);
    state.SetTimerRunning(false);
    Advance(1s);
    EXPECT_FALSE(server.hung);
    ExpectBeats(kBeats, interval);
}

INSTANTIATE_TEST_SUITE_P(Silences, HangTest,
                         ::testing::Values(StallCase{"just_under_half_a_second", 460ms, false},
                                           StallCase{"just_over_half_a_second", 540ms, true}),
                         PENDULIX_CASE_NAME(what));

// A run's shape on a sink that renders its latency ahead in bursts and asks
// for less than it has read: the frame map, drawn from its own readings,
// stays with the listener, and a timer held up on a busy machine by nearly
// the run's margin (15 ms, beyond the 6 ms it wakes early) still writes every
// beat clear of what the server took, on its frame.
TEST(BurstSinkTest, ARunsBeatsKeepTheirFramesOnASinkThatRendersInBursts) {
    Rig rig(ServerKind{"PulseAudio", false, 0, true, 13.5});
    rig.server.burstMs = 64;
    rig.server.shortRequestMs = 10;
    rig.StartPlaying();
    rig.Advance(3s);
    rig.state.SetTimerRunning(true);
    // 120 bpm, the UI thread woken 10 ms after each tick's moment, 16 ms
    // later than it asked to be.
    rig.Beats(std::ceil(rig.map.FrameAt(rig.now)) + 24000, 24000, 16, -10);
    rig.state.SetTimerRunning(false);
    rig.Advance(1s);
    EXPECT_EQ(rig.source.LateWrites(), 0u);
    EXPECT_EQ(rig.server.intoTaken, 0);
    const auto beats = rig.Tones();
    ASSERT_EQ(beats.size(), 16u);
    for (std::size_t k = 1; k < beats.size(); ++k) {
        EXPECT_NEAR((beats[k].onsetSeconds - beats[k - 1].onsetSeconds) * kRate, 24000.0, 0.1)
            << "beat " << k;
        EXPECT_NEAR(beats[k].lengthSeconds * kRate, kToneFrames, 1.5) << "beat " << k;
    }
}

// Another stream changes the sink's latency while the program's plays: the
// server is asked for its figure every few seconds, and the clicks are heard
// their lead after them again within seconds.
TEST(SinkLatencyChangeTest, ANewLatencyOfTheSinkIsFollowedWithinSeconds) {
    Rig rig(ServerKind{"PulseAudio", false, 0, true, 13.5});
    rig.StartPlaying();
    rig.Advance(1s);
    rig.server.sinkMs = 5;
    // A click a second keeps the stream playing.
    for (int i = 0; i < 10; ++i) {
        const auto at = rig.Click();
        rig.Advance(1s);
        const auto tones = rig.Tones();
        ASSERT_EQ(tones.size(), static_cast<std::size_t>(i + 1));
        if (i >= 8) {
            EXPECT_NEAR(rig.MsAfter(tones.back(), at), Rig::ExpectedMs(8.5), 0.5) << "click " << i;
        }
    }
}

// A stream the server holds back before it plays: a null sink does for up to
// two seconds, and a run's beats wait for it, late but whole. Held back for
// more than five seconds it is a hung server: the beats that fell due
// meanwhile go unheard, and those after are on their grid.
using StartHoldTest = StallEdgeTest;

TEST_P(StartHoldTest, AStreamHeldBackOverFiveSecondsIsAHungOne) {
    const StallCase& c = GetParam();
    server.startHold = c.silence;
    timeline.Start();
    Advance(20ms);
    state.SetTimerRunning(true);
    // 100 bpm: a beat every 28800 frames, through the hold and after.
    const double interval = 28800;
    const int count = static_cast<int>(std::chrono::duration<double>(c.silence).count() / 0.6) + 4;
    Beats(std::ceil(map.FrameAt(now)) + interval, interval, count);
    state.SetTimerRunning(false);
    Advance(1s);
    ExpectBeats(count, interval);
}

INSTANTIATE_TEST_SUITE_P(Holds, StartHoldTest,
                         ::testing::Values(StallCase{"four_and_a_half_seconds", 4500ms, false},
                                           StallCase{"five_and_a_half_seconds", 5500ms, true}),
                         PENDULIX_CASE_NAME(what));

// A graph that resamples (44.1 kHz to the stream's 48: 256 frames a cycle
// become 279) reads no power of two a cycle: its requests show no cycle, and the program keeps the
// one the stream's latency asks for, never writing inside what the server took.
TEST(ResampledGraphTest, RequestsOfNoPowerOfTwoLeaveTheCycleAsAsked) {
    Rig rig(ServerKind{"PipeWire", true, 279, true, 14.17});
    rig.StartPlaying();
    rig.Advance(1s);
    for (int i = 0; i < 4; ++i) {
        rig.Tone(rig.map.FrameAt(rig.now) - 40 * kFramesPerMs);
        rig.Advance(400ms);
    }
    EXPECT_EQ(rig.server.intoTaken, 0);
    const auto tones = rig.Tones();
    ASSERT_EQ(tones.size(), 4u);
    for (const MeasuredTone& tone : tones)
        EXPECT_NEAR(tone.lengthSeconds * kRate, kToneFrames, 1.5);
}

std::vector<double> GapsMs(const std::vector<Steady::time_point>& times, Steady::time_point from) {
    std::vector<double> gaps;
    for (const Steady::time_point t : times) {
        if (t < from)
            continue;
        gaps.push_back(std::chrono::duration<double, std::milli>(t - from).count());
        from = t;
    }
    return gaps;
}

// A server that is not there is looked for again a quarter of a second after
// the first try, then twice as long after each, never more than a second
// apart; one that played and went is looked for as soon again, and so is one
// that came back after a long absence and then refused the stream (here the
// plain queue's, after it refused a rewrite).
TEST(ReconnectTest, AMissingServerIsLookedForSoonThenEverySecond) {
    Rig rig(ServerKind{"PulseAudio", false, 0, true, 13.5});
    ::testing::internal::CaptureStderr();
    rig.server.refuse = {"Connect"};
    const Steady::time_point start = rig.now;
    rig.timeline.Start();
    rig.Advance(6s);
    EXPECT_EQ(GapsMs(rig.server.connectTimes, start),
              (std::vector<double>{1, 250, 500, 1000, 1000, 1000, 1000, 1000}));

    rig.server.refuse.clear();
    rig.Advance(1500ms);
    ASSERT_TRUE(rig.server.Open());
    rig.server.refuse = {"Connect"};
    const Steady::time_point lost = rig.now;
    rig.server.Die(rig.timeline);
    rig.Advance(4s);
    EXPECT_EQ(GapsMs(rig.server.connectTimes, lost),
              (std::vector<double>{250, 500, 1000, 1000, 1000}));

    rig.server.refuse.clear();
    rig.Advance(1500ms);
    ASSERT_TRUE(rig.server.Open());
    rig.server.refuseRewrites = true;
    rig.server.refuse = {"OpenStream"};
    const Steady::time_point refused = rig.now;
    rig.Click();
    rig.Advance(2s);
    // (Each refusal comes with the server's answer, a millisecond after the
    // connection was asked for.)
    EXPECT_EQ(GapsMs(rig.server.connectTimes, refused), (std::vector<double>{250, 501, 1001}));
    ::testing::internal::GetCapturedStderr();
}

// --- PipeWire's graph cycle, as its requests show it ----------------------------

// The graph cycle PipeWire runs at, and whether the stream plays a run's
// shape (asking for 2048 frames) or a click's (256, pipewire-pulse's least).
struct CycleCase {
    const char* what;
    std::int64_t cycleFrames;
    bool run;
    // Held to it by another client.
    bool held = false;
};

class GraphCycleTest : public ::testing::TestWithParam<CycleCase>, public Rig {
protected:
    GraphCycleTest() : Rig(ServerKind{"PipeWire", true, 256, true, 14.17}) {
        if (GetParam().held)
            server.heldCycleFrames = GetParam().cycleFrames;
    }
};

// A write too late for its frame goes to the first frame clear of what the
// server holds: two graph cycles and the write's way after what is heard.
// With another client asking for a shorter latency PipeWire runs a shorter
// cycle than the stream asks for, and the program reaches closer.
TEST_P(GraphCycleTest, ALateWriteLandsTwoCyclesOfTheServersOwnAhead) {
    state.SetTimerRunning(GetParam().run);
    StartPlaying();
    Advance(1s);
    ASSERT_EQ(timeline.Snapshot().runShape, GetParam().run);
    const auto at = now;
    Tone(map.FrameAt(now) - 40 * kFramesPerMs);
    Advance(300ms);
    EXPECT_EQ(server.intoTaken, 0);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    const double cycleMs = static_cast<double>(GetParam().cycleFrames) / kFramesPerMs;
    EXPECT_NEAR(MsAfter(tones[0], at), ExpectedMs(2 * cycleMs + 3), 0.5);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, kToneFrames, 1.5);
    state.SetTimerRunning(false);
}

INSTANTIATE_TEST_SUITE_P(Cycles, GraphCycleTest,
                         ::testing::Values(CycleCase{"click", 256, false},
                                           CycleCase{"run", 2048, true}),
                         PENDULIX_CASE_NAME(what));

INSTANTIATE_TEST_SUITE_P(Servers, TimelineTest,
                         ::testing::Values(ServerKind{"PulseAudio", false, 0, true, 13.5},
                                           ServerKind{"PulseAudio_start_unsaid", false, 0, false,
                                                      13.5},
                                           ServerKind{"PipeWire", true, 256, true, 14.17, 0.75}),
                         PENDULIX_CASE_NAME(what));

} // namespace
} // namespace pendulix
