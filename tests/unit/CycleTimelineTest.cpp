// SPDX-License-Identifier: MIT
// The cycle timeline against a fake pulling server on simulated time: the
// fake runs a graph whose cycle follows the least latency asked of it (or
// another stream's, shorter), asks the stream for each cycle's frames while
// it is active, and records what the listener hears and when, the frames of
// a cycle played in it, a device delay later.
#include "platform/audio/CycleTimeline.h"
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
constexpr Steady::time_point kStart = Steady::time_point(std::chrono::seconds(1000));

double Seconds(Steady::time_point t) {
    return std::chrono::duration<double>(t - kStart).count();
}

class FakeCycleServer : public ICycleServer {
public:
    // --- what the test sets --------------------------------------------------
    // Calls that fail ("Connect", "OpenStream", "SetLatency", "SetActive").
    std::set<std::string> refuse;
    // The delay to the device, beyond the cycle in flight.
    double deviceMs = 0;
    // Another stream holds the graph's cycle at this (0: none).
    std::int64_t heldCycle = 0;
    // A hung server asks for nothing.
    bool hung = false;
    // A graph that goes on after a hang first runs the cycles it missed,
    // one straight after another, each with the time it was due at, as
    // PipeWire's drivers do; their frames are heard in place of the time
    // lost. (Otherwise it goes on from now.)
    bool catchUp = false;
    // The daemon went away: the connection is lost at the next step.
    bool gone = false;

    // --- what the test reads -------------------------------------------------
    // What the listener heard, frame by frame from kStart.
    std::vector<float> heard;
    std::vector<std::int64_t> latencies;
    // Changes of the graph's cycle taken up while the stream was active: a
    // real graph then keeps frames of it ahead of its cycle.
    int changesWhileActive = 0;
    int activations = 0;
    int deactivations = 0;
    int connects = 0;
    bool Open() const { return open_; }
    bool Active() const { return active_; }

    std::int64_t Cycle() const {
        const auto graph =
            static_cast<std::int64_t>(std::bit_floor(static_cast<std::uint64_t>(latency_)));
        return heldCycle > 0 ? std::min(graph, heldCycle) : graph;
    }

    // One step of simulated time: the connection's answers, then a cycle if
    // one falls due.
    void Step(CycleTimeline& timeline, Steady::time_point now) {
        if (gone && (connected_ || connecting_)) {
            connected_ = connecting_ = open_ = false;
            timeline.OnLost();
            return;
        }
        if (timerAt_ && now >= *timerAt_) {
            timerAt_.reset();
            timeline.OnTimer();
        }
        if (connecting_ && !hung && !gone) {
            connecting_ = false;
            connected_ = true;
            timeline.OnConnected();
        }
        if (opening_ && !hung) {
            opening_ = false;
            open_ = true;
            timeline.OnStreamReady();
        }
        // A new latency is taken up a round trip and a cycle later.
        if (pendingLatency_ && now >= takenUpAt_) {
            if (active_ && std::bit_floor(static_cast<std::uint64_t>(*pendingLatency_)) !=
                               std::bit_floor(static_cast<std::uint64_t>(latency_)))
                ++changesWhileActive;
            latency_ = *pendingLatency_;
            pendingLatency_.reset();
        }
        if (!open_ || !active_ || hung) {
            hungHere_ = hungHere_ || (open_ && active_ && hung);
            return;
        }
        // The graph's clock counts frames from kStart; a graph that goes on
        // after a hang (but for one that catches up), or wakes, goes on from
        // now.
        const auto nowFrame = static_cast<std::int64_t>(std::floor(Seconds(now) * kRate));
        if (graphFrame_ < nowFrame - 480 && !(catchUp && hungHere_))
            graphFrame_ = nowFrame;
        hungHere_ = false;
        while (graphFrame_ <= nowFrame) {
            const std::int64_t frames = Cycle();
            std::vector<float> out(static_cast<std::size_t>(frames));
            CycleTiming timing{
                kStart + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(
                             static_cast<double>(graphFrame_) / kRate)),
                deviceMs};
            // A cycle due more than a cycle ago, and those after it until
            // one comes in time: the adapter says the graph catches up with
            // them, and reports them as of now.
            const auto behind = static_cast<double>(nowFrame - graphFrame_);
            catchingUp_ = behind > static_cast<double>(frames) + 2 * kFramesPerMs ||
                          (catchingUp_ && behind > 2 * kFramesPerMs);
            if (catchingUp_) {
                timing.catchingUp = true;
                timing.at = now;
            }
            timeline.OnCycle(out.data(), frames, timing);
            // Played in this cycle, the device's delay after.
            const auto first =
                static_cast<std::size_t>(graphFrame_ + std::llround(deviceMs * kFramesPerMs));
            if (heard.size() < first + out.size())
                heard.resize(first + out.size(), 0.0f);
            std::copy(out.begin(), out.end(), heard.begin() + static_cast<std::ptrdiff_t>(first));
            graphFrame_ += frames;
            if (!open_ || !active_)
                break;
        }
    }

    // When the listener hears frame `index` of what was heard.
    static double HeardSeconds(double index) { return index / kRate; }

    bool Connect() override {
        ++connects;
        if (refuse.count("Connect") || gone)
            return false;
        connecting_ = true;
        return true;
    }
    bool OpenStream(std::int64_t latencyFrames) override {
        if (refuse.count("OpenStream") || !connected_)
            return false;
        latency_ = latencyFrames;
        latencies.push_back(latencyFrames);
        opening_ = true;
        active_ = true;
        return true;
    }
    bool SetLatency(std::int64_t latencyFrames) override {
        if (refuse.count("SetLatency") || !open_)
            return false;
        pendingLatency_ = latencyFrames;
        takenUpAt_ = lastNow_ + 3ms;
        latencies.push_back(latencyFrames);
        return true;
    }
    bool SetActive(bool active) override {
        if (refuse.count("SetActive") || !open_)
            return false;
        (active ? activations : deactivations)++;
        active_ = active;
        return true;
    }
    void CloseStream() override { open_ = opening_ = false; }
    void Disconnect() override {
        CloseStream();
        connected_ = connecting_ = false;
    }
    void ArmTimer(std::chrono::nanoseconds after) override {
        timerAt_ = lastNow_ + std::chrono::duration_cast<Steady::duration>(after);
    }
    std::string Error() const override { return "refused"; }

    Steady::time_point lastNow_ = kStart;

private:
    bool connecting_ = false, connected_ = false, opening_ = false, open_ = false;
    bool active_ = false;
    bool hungHere_ = false;
    bool catchingUp_ = false;
    std::int64_t latency_ = 256;
    std::optional<std::int64_t> pendingLatency_;
    Steady::time_point takenUpAt_{};
    std::int64_t graphFrame_ = 0;
    std::optional<Steady::time_point> timerAt_;
};

class CycleRig {
public:
    CycleRig()
        : map(kRate, kStart), source(queue, state, 8 * kFramesPerMs),
          timeline(server, source, map, [this] { return now; }) {}

    void Advance(Steady::duration d) {
        const Steady::time_point end = now + d;
        while (now < end) {
            now += 1ms;
            server.lastNow_ = now;
            if (queue.Bell().Answer() > 0)
                timeline.OnWake();
            server.Step(timeline, now);
        }
    }
    void StartPlaying() {
        timeline.Start();
        Advance(300ms);
        ASSERT_TRUE(server.Open());
    }
    // One tone's writes at stamp: 1000 Hz, or 500 Hz for an accent.
    void Tone(double stamp, bool accent = false, PortEvent::Kind kind = PortEvent::Kind::Now) {
        const std::uint8_t lo = accent ? 0x52 : 0xA9, hi = accent ? 0x09 : 0x04;
        for (auto [port, value] :
             {std::pair<int, int>{0x61, 0x03}, {0x43, 0xB6}, {0x42, lo}, {0x42, hi}})
            queue.Push(
                {stamp, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value), kind});
        queue.Push({stamp + kToneFrames, 0x61, 0x00, kind});
        timeline.OnWake();
    }
    Steady::time_point Click() {
        Tone(map.FrameAt(now));
        return now;
    }
    // A run's beats, each stamped on its frame when woken its tick lead and
    // a few milliseconds before it, as the timer does.
    void Beats(double first, double interval, int count) {
        for (int k = 0; k < count; ++k) {
            const double frame = first + k * interval;
            while (map.FrameAt(now) < frame - state.TickLead() - 6 * kFramesPerMs)
                Advance(1ms);
            Tone(frame, k % 4 == 0, PortEvent::Kind::Timed);
        }
    }
    void EndRun() {
        queue.Push({map.FrameAt(now), 0, 0, PortEvent::Kind::EndOfRun});
        state.SetTimerRunning(false);
        if (queue.Bell().Answer() > 0)
            timeline.OnWake();
    }
    std::vector<MeasuredTone> Tones() const { return FindTones(server.heard, kRate); }
    double MsAfter(const MeasuredTone& tone, Steady::time_point at) const {
        return (FakeCycleServer::HeardSeconds(tone.onsetSeconds * kRate) - Seconds(at)) * 1000;
    }
    static double ExpectedMs(double leadMs) {
        return leadMs + SpeakerRenderer::kDelayFrames / kFramesPerMs;
    }
    // The beats' onsets are `interval` frames apart, to a tenth of a frame.
    static void ExpectGrid(const std::vector<MeasuredTone>& tones, double interval) {
        for (std::size_t i = 1; i < tones.size(); ++i)
            EXPECT_NEAR((tones[i].onsetSeconds - tones[i - 1].onsetSeconds) * kRate, interval, 0.1)
                << "beat " << i;
    }

    Steady::time_point now = kStart;
    FrameMap map;
    PortEventQueue queue;
    OutputState state{queue.Bell()};
    SpeakerSource source;
    FakeCycleServer server;
    CycleTimeline timeline;
};

class CycleTimelineTest : public ::testing::Test, public CycleRig {};

// A click's lead: the next cycle takes it (a cycle from now at the most) and
// plays it, the device's delay after.
TEST_F(CycleTimelineTest, AClickIsHeardItsLeadAfterItAndTheLeadIsAShortCycleAndTheDelay) {
    server.deviceMs = 2;
    StartPlaying();
    Advance(200ms);
    const double leadMs = timeline.Snapshot().leadMs;
    EXPECT_NEAR(leadMs, 256 / kFramesPerMs + 2 + 0.5, 0.01);
    const auto at = Click();
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(MsAfter(tones[0], at), ExpectedMs(leadMs), 0.1);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, kToneFrames, 1.5);
    EXPECT_EQ(source.LateWrites(), 0u);
}

TEST_F(CycleTimelineTest, AnIdleStreamIsMadeInactiveAndTheFirstClickAfterIsHeardWhole) {
    StartPlaying();
    Advance(3s);
    EXPECT_FALSE(server.Active()) << "nothing sounded for two seconds";
    EXPECT_TRUE(timeline.Snapshot().corked);
    const auto at = Click();
    Advance(300ms);
    EXPECT_TRUE(server.Active());
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    // The first cycle after the rest may come up to a cycle after the wake.
    EXPECT_NEAR(MsAfter(tones[0], at), ExpectedMs(timeline.Snapshot().leadMs), 256 / kFramesPerMs);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, kToneFrames, 1.5);
    Advance(3s);
    EXPECT_FALSE(server.Active()) << "and rests again";
    EXPECT_EQ(server.deactivations, 2);
}

TEST_F(CycleTimelineTest, AClickMadeBeforeTheStreamPlaysIsHeardAsSoonAsItPlays) {
    server.hung = true;
    timeline.Start();
    Advance(50ms);
    const auto at = Click();
    Advance(1s);
    server.hung = false;
    Advance(500ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_GT(MsAfter(tones[0], at), 1000.0);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, kToneFrames, 1.5);
}

// A run plays at a long cycle, every beat on its frame; after its last tone
// the stream goes back to a short one.
struct RunCase {
    const char* what;
    std::int64_t heldCycle; // another stream's hold on the graph
    double deviceMs;
};

class RunTest : public ::testing::TestWithParam<RunCase>, public CycleRig {};

TEST_P(RunTest, EveryBeatIsOnItsFrameAtTheRunsCycleAndClicksAfterAreQuickAgain) {
    server.heldCycle = GetParam().heldCycle;
    server.deviceMs = GetParam().deviceMs;
    StartPlaying();
    state.SetTimerRunning(true);
    timeline.OnWake();
    Advance(100ms);
    EXPECT_TRUE(timeline.Snapshot().runShape);
    EXPECT_EQ(server.latencies.back(), 2048);
    // The tick lead stays well under the shortest interval, 150 ms.
    EXPECT_LT(timeline.Snapshot().tickLeadMs, 120.0);
    const double first = std::ceil(map.FrameAt(now)) + 24000;
    Beats(first, 7200, 12); // 400 bpm
    Advance(300ms);
    EndRun();
    Advance(500ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 12u);
    ExpectGrid(tones, 7200);
    for (const MeasuredTone& tone : tones)
        EXPECT_NEAR(tone.lengthSeconds * kRate, kToneFrames, 1.5);
    EXPECT_EQ(source.LateWrites(), 0u);
    EXPECT_EQ(server.latencies.back(), 256) << "a click's latency again";
    EXPECT_FALSE(timeline.Snapshot().runShape);
    EXPECT_EQ(server.changesWhileActive, 0)
        << "the stream woke before the graph took its latency up";
}

INSTANTIATE_TEST_SUITE_P(Graphs, RunTest,
                         ::testing::Values(RunCase{"alone", 0, 0}, RunCase{"device_delay", 0, 12},
                                           RunCase{"held_at_64", 64, 0}),
                         PENDULIX_CASE_NAME(what));

// Stop silences what follows at once: a beat that has not begun to sound is
// not heard, one under way ends whole.
struct StopCase {
    const char* what;
    double stopMs; // when Stop comes, from the last beat's frame
    bool lastHeard;
};

class CycleStopTest : public ::testing::TestWithParam<StopCase>, public CycleRig {};

TEST_P(CycleStopTest, NothingOfABeatNotYetTakenIsHeardAfterStop) {
    StartPlaying();
    state.SetTimerRunning(true);
    Advance(100ms);
    const double first = std::ceil(map.FrameAt(now)) + 24000;
    Beats(first, 24000, 4);
    const double last = first + 3 * 24000;
    while (map.FrameAt(now) < last + GetParam().stopMs * kFramesPerMs)
        Advance(1ms);
    EndRun();
    Advance(1s);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), GetParam().lastHeard ? 4u : 3u);
    for (const MeasuredTone& tone : tones)
        EXPECT_NEAR(tone.lengthSeconds * kRate, kToneFrames, 1.5) << "a beat cut";
}

INSTANTIATE_TEST_SUITE_P(Phases, CycleStopTest,
                         // Only the cycle being played is out of reach: 42.7 ms at
                         // 2048 frames.
                         ::testing::Values(StopCase{"100_ms_before", -100, false},
                                           StopCase{"50_ms_before", -50, false},
                                           StopCase{"while_it_sounds", 30, true},
                                           StopCase{"after_it", 120, true}),
                         PENDULIX_CASE_NAME(what));

// A server that hangs while a run plays: the beats go on on their grid after
// it, and nothing that fell due in the hang is heard, whether the graph goes
// on from now or first runs the cycles it missed.
struct HangCase {
    const char* what;
    bool catchUp;
};

class CycleHangTest : public ::testing::TestWithParam<HangCase>, public CycleRig {};

TEST_P(CycleHangTest, AHangIsAStallAndTheRunGoesOnOnItsGridWithNothingStaleHeard) {
    server.catchUp = GetParam().catchUp;
    StartPlaying();
    state.SetTimerRunning(true);
    timeline.OnWake();
    Advance(100ms);
    const double first = std::ceil(map.FrameAt(now)) + 24000;
    Beats(first, 24000, 3);
    Advance(300ms);
    server.hung = true;
    const double hungAt = map.FrameAt(now);
    // A beat due in the hang, written as the timer does.
    Beats(first + 3 * 24000, 24000, 1);
    Advance(3s);
    EXPECT_GE(timeline.Snapshot().stalls, 1u);
    server.hung = false;
    // The beats go on on their grid; the one that fell due in the hang is
    // not heard late.
    const double after = first + 10 * 24000;
    Beats(after, 24000, 3);
    Advance(500ms);
    EndRun();
    Advance(500ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 6u);
    for (const MeasuredTone& tone : tones)
        EXPECT_NEAR(tone.lengthSeconds * kRate, kToneFrames, 1.5);
    // Nothing is heard from the hang until the first beat after it: a graph
    // that catches up plays the hang's frames, all silence.
    EXPECT_LT(tones[2].onsetSeconds * kRate, hungAt);
    // The stream goes on from the frame heard then, to within a frame: a
    // tenth of a millisecond.
    EXPECT_NEAR((tones[3].onsetSeconds - tones[2].onsetSeconds) * kRate, 8 * 24000,
                0.1 * kFramesPerMs)
        << "on the grid after the hang";
    ExpectGrid({tones.begin() + 3, tones.end()}, 24000);
}

INSTANTIATE_TEST_SUITE_P(Graphs, CycleHangTest,
                         ::testing::Values(HangCase{"goes_on_from_now", false},
                                           HangCase{"catches_up", true}),
                         PENDULIX_CASE_NAME(what));

TEST_F(CycleTimelineTest, ALostServerIsLookedForAgainAndPlaysOnItsReturn) {
    StartPlaying();
    server.gone = true;
    Advance(100ms);
    EXPECT_EQ(timeline.Snapshot().losses, 1u);
    EXPECT_FALSE(timeline.Snapshot().connected);
    Advance(2s);
    EXPECT_GE(server.connects, 3) << "looked for again";
    server.gone = false;
    Advance(1500ms);
    EXPECT_TRUE(timeline.Snapshot().connected);
    const auto at = Click();
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(MsAfter(tones[0], at), ExpectedMs(timeline.Snapshot().leadMs), 0.1);
}

// Each call the server refuses loses the stream; the server is looked for
// again, and sound comes back once it takes the call.
class CycleRefusalTest : public ::testing::TestWithParam<const char*>, public CycleRig {};

TEST_P(CycleRefusalTest, ARefusedCallLosesTheStreamAndSoundComesBack) {
    const std::string call = GetParam();
    if (call == "Connect" || call == "OpenStream") {
        server.refuse.insert(call);
        timeline.Start();
        Advance(1s);
    } else {
        StartPlaying();
        server.refuse.insert(call);
        if (call == "SetLatency") {
            state.SetTimerRunning(true);
            timeline.OnWake();
        } else {
            Advance(3s); // the rest
        }
        Advance(100ms);
    }
    EXPECT_GE(timeline.Snapshot().losses, 1u);
    server.refuse.clear();
    state.SetTimerRunning(false);
    Advance(2s);
    ASSERT_TRUE(timeline.Snapshot().connected);
    const auto at = Click();
    Advance(300ms);
    const auto tones = Tones();
    ASSERT_FALSE(tones.empty());
    EXPECT_NEAR(MsAfter(tones.back(), at), ExpectedMs(timeline.Snapshot().leadMs),
                256 / kFramesPerMs);
}

INSTANTIATE_TEST_SUITE_P(Calls, CycleRefusalTest,
                         ::testing::Values("Connect", "OpenStream", "SetLatency", "SetActive"));

} // namespace
} // namespace pendulix
