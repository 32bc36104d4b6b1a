// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "SimulatedSound.h"
#include "platform/machine/Machine.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/crossing/OutputState.h"
#include "platform/speaker/crossing/SpeakerPortBus.h"
#include "platform/speaker/render/EventPlacer.h"
#include "platform/speaker/render/SpeakerRenderer.h"
#include "platform/speaker/render/SpeakerSource.h"
#include "sound/PlayTone.h"
#include "tools/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace pendulix {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr double kRate = 48000.0;

// --- placing writes on the output's timeline --------------------------------

struct PlaceStep {
    double stamp;
    std::uint16_t port;
    std::uint8_t value;
    double earliest;
    double position; // expected
    bool late;       // expected
    // The frames before this went by unheard; and whether the write is then
    // to be taken without sound (expected).
    double unheardBefore = -std::numeric_limits<double>::infinity();
    bool silent = false;
};

struct PlaceCase {
    std::string what;
    std::vector<PlaceStep> steps;
};

class PlacementTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacementTest, PlacesEachWrite) {
    EventPlacer placer(100);
    for (const PlaceStep& step : GetParam().steps) {
        const auto placed =
            placer.Place({step.stamp, step.port, step.value}, step.earliest, step.unheardBefore);
        EXPECT_DOUBLE_EQ(placed.position, step.position) << "write stamped " << step.stamp;
        EXPECT_EQ(placed.late, step.late) << "write stamped " << step.stamp;
        EXPECT_EQ(placed.silent, step.silent) << "write stamped " << step.stamp;
    }
}

// A tone's writes: speaker on, mode, two divisor bytes at its start; off at
// its end. Lead 100 frames throughout.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(
        PlaceCase{"on time: stamp plus lead",
                  {{1000, 0x61, 3, 900, 1100, false},
                   {1000, 0x43, 0xB6, 900, 1100, false},
                   {1000, 0x42, 0xA9, 900, 1100, false},
                   {1000, 0x42, 0x04, 900, 1100, false},
                   {4601.2, 0x61, 0, 4000, 4701.2, false}}},
        PlaceCase{"late start: at the earliest frame, the tone keeps its length",
                  {{1000, 0x61, 3, 1150, 1150, true},
                   {1000, 0x43, 0xB6, 1150, 1150, false},
                   {1000, 0x42, 0xA9, 1150, 1150, false},
                   {4601.2, 0x61, 0, 1200, 4751.2, false}}},
        PlaceCase{"after a late tone the next is placed by its own stamp",
                  {{1000, 0x61, 3, 1150, 1150, true},
                   {2000, 0x61, 0, 1200, 2150, false},
                   {25000, 0x61, 3, 24000, 25100, false},
                   {26000, 0x61, 0, 24000, 26100, false}}},
        PlaceCase{"a switch-off later still than its shifted place",
                  {{1000, 0x61, 3, 1150, 1150, true}, {2000, 0x61, 0, 3000, 3000, true}}},
        PlaceCase{"coalesced ticks: a stamp behind the last write goes with it",
                  {{5000, 0x61, 3, 0, 5100, false},
                   {5000, 0x61, 0, 0, 5100, false},
                   {4800, 0x61, 3, 0, 5100, false}}},
        PlaceCase{
            "a click outside a tick: its stamp has a fraction",
            {{7777.25, 0x61, 3, 7000, 7877.25, false}, {11378.45, 0x61, 0, 7000, 11478.45, false}}},
        PlaceCase{"a pause: only the switch-off, itself a new start",
                  {{1000, 0x61, 0, 2000, 2000, true}, {5000, 0x61, 3, 2000, 5100, false}}},
        PlaceCase{"too late for a frame that went by unheard: silent, the tone's end on its "
                  "own frame, the next tone by its stamp",
                  {{1000, 0x61, 3, 1150, 1150, true, 2000, true},
                   {1000, 0x42, 0xA9, 1150, 1150, true, 2000, true},
                   {4601.2, 0x61, 0, 1200, 4701.2, false, 2000, false},
                   {8000, 0x61, 3, 1200, 8100, false, 2000, false}}},
        PlaceCase{"too late, but for a frame after the unheard ones: sounded late",
                  {{1000, 0x61, 3, 1150, 1150, true, 1050, false},
                   {4601.2, 0x61, 0, 1200, 4751.2, false, 1050, false}}}),
    PENDULIX_CASE_NAME(what));

// --- rendering again inside what was rendered ----------------------------------

// A fake of the server's queue: the output renders far ahead of what is
// heard, and when a write lands inside audio already written, renders it
// again from there and writes it over in place. The result must be the
// samples that rendering everything in order would have given.
TEST(RewriteTest, WriteLandingInWrittenAudioGivesTheInOrderSamples) {
    const std::vector<PortEvent> writes = {
        {1000, 0x61, 3},    {1000, 0x43, 0xB6}, {1000, 0x42, 0xA9},
        {1000, 0x42, 0x04}, {4601.2, 0x61, 0},  {9000, 0x61, 3},
        {9000, 0x42, 0x9B}, {9000, 0x42, 0x2E}, {12601.2, 0x61, 0},
    };
    constexpr int kTotal = 24000;
    constexpr int kAhead = 12000; // 250 ms
    constexpr int kRequest = 5040;

    // In order: every write known before anything is rendered.
    PortEventQueue allQueue;
    OutputState allState(allQueue.Bell());
    SpeakerSource inOrder(allQueue, allState, 0);
    for (const PortEvent& w : writes)
        allQueue.Push(w);
    inOrder.Take(0);
    std::vector<float> expected(kTotal);
    inOrder.Render(0, expected.data(), kTotal);

    // Rendered ahead, each write taken only when its stamp is "heard".
    PortEventQueue queue;
    OutputState state(queue.Bell());
    SpeakerSource ahead(queue, state, 0);
    std::vector<float> server(kTotal + kAhead + kRequest);
    std::int64_t written = 0;
    std::size_t next = 0;
    int rewrites = 0;
    for (std::int64_t heard = 0; heard < kTotal; heard += 120) {
        while (next < writes.size() && writes[next].frame <= static_cast<double>(heard) + 240) {
            queue.Push(writes[next]);
            ++next;
        }
        const std::int64_t changed = ahead.Take(heard);
        if (changed < written) {
            ahead.Render(changed, server.data() + changed, static_cast<int>(written - changed));
            ++rewrites;
        }
        ahead.Forget(heard);
        while (written < heard + kAhead) {
            ahead.Render(written, server.data() + written, kRequest);
            written += kRequest;
        }
    }
    EXPECT_EQ(rewrites, 4) << "each tone's start and end lands in written audio";
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(server[i], expected[i]) << "sample " << i;
}

// --- exact beats ----------------------------------------------------------------

struct BeatCase {
    std::string what;
    int bpm;
    double ppm;
};

class ExactBeatsTest : public ::testing::TestWithParam<BeatCase> {};

// A device whose clock runs fast or slow against the steady clock and whose
// requests come late by up to a buffer; the UI thread woken up to 10 ms late
// for each tick (well within the lead). From the first beat on, every beat
// starts exactly interval_ms x 48 frames after the one before: the only stray
// allowed is the chip's own clock, which runs free (an edge falls on one of
// its cycles, 0.84 us).
TEST_P(ExactBeatsTest, EveryBeatIsAWholeIntervalOfFramesAfterTheLast) {
    SimulatedSound::Device device;
    device.ppm = GetParam().ppm;
    device.frames = 480;
    device.jitter = 10ms;
    device.seed = static_cast<unsigned>(GetParam().bpm);
    // The tick lead covers the late wake-ups too.
    SimulatedSound sound(device);
    sound.source.SetTickLead(SimulatedSound::LeadFor(device) + 0.012 * kRate);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> late(0, 10000);

    const std::int64_t interval = static_cast<std::int64_t>(60000 / GetParam().bpm) * 48;
    sound.AdvanceBy(300ms);
    const std::int64_t start = sound.clock.Now();
    constexpr int kBeats = 12;
    for (int k = 1; k <= kBeats; ++k) {
        const std::int64_t frame = start + k * interval;
        sound.AdvanceTo(sound.clock.WakeTime(frame) + std::chrono::microseconds(late(random)));
        sound.clock.BeginTick(frame);
        PlayTone(k % 4 == 1 ? 1000 : 300, 1);
        sound.clock.EndTick();
    }
    sound.AdvanceBy(500ms);

    const auto tones = FindTones(sound.samples, kRate);
    ASSERT_EQ(tones.size(), static_cast<std::size_t>(kBeats));
    EXPECT_EQ(sound.source.LateWrites(), 0u);
    // Each onset at its frame on the grid (the output is the speaker's
    // signal delayed by a fixed number of frames).
    for (int k = 0; k < kBeats; ++k) {
        const double frame =
            static_cast<double>(start + (k + 1) * interval) + SpeakerRenderer::kDelayFrames;
        EXPECT_NEAR(tones[static_cast<std::size_t>(k)].onsetSeconds, frame / kRate, 0.84e-6)
            << "beat " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactBeatsTest,
                         ::testing::Values(BeatCase{"60 bpm 100 ppm fast", 60, 100},
                                           BeatCase{"91 bpm 100 ppm slow", 91, -100},
                                           BeatCase{"120 bpm 100 ppm fast", 120, 100},
                                           BeatCase{"400 bpm 100 ppm slow", 400, -100}),
                         PENDULIX_CASE_NAME(what));

// --- the frame map ----------------------------------------------------------------

struct DriftCase {
    std::string what;
    double ppm;
};

class FrameMapDriftTest : public ::testing::TestWithParam<DriftCase> {};

TEST_P(FrameMapDriftTest, FollowsTheDeviceWithoutItsJitterOverAnHour) {
    // Readings ten times a second, each up to 3 ms late (a sound server's
    // timing is about that rough), of a device fast or slow by ppm.
    const Steady::time_point origin(10s);
    FrameMap map(kRate, origin);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> jitter(0.0, 0.003);
    const double rate = kRate * (1 + GetParam().ppm * 1e-6);
    double worst = 0;
    for (int k = 0; k < 36000; ++k) {
        const double t = k * 0.1;
        const auto at = origin + std::chrono::duration_cast<Steady::duration>(
                                     std::chrono::duration<double>(t + jitter(random)));
        map.Observe(at, t * rate);
        if (t > 30) {
            const auto ideal = origin + std::chrono::duration_cast<Steady::duration>(
                                            std::chrono::duration<double>(t));
            worst = std::max(worst, std::abs(map.FrameAt(ideal) - t * rate));
        }
    }
    // The readings come 1.5 ms late on average: a constant offset of 72
    // frames, which the lead covers; what matters is that neither drift nor
    // jitter shows.
    EXPECT_LT(worst, 72 + 24) << GetParam().what;
    const auto hour = origin + std::chrono::hours(1);
    EXPECT_NEAR((map.FrameAt(hour + 1s) - map.FrameAt(hour)) / rate, 1.0, 2e-6)
        << "the map runs at the device's rate";
    const double frame = 3600 * rate;
    EXPECT_NEAR(map.FrameAt(map.TimeOf(frame)), frame, 1e-3) << "the two ways agree";
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameMapDriftTest,
                         ::testing::Values(DriftCase{"exact", 0}, DriftCase{"fast", 100},
                                           DriftCase{"slow", -100}),
                         PENDULIX_CASE_NAME(what));

TEST(FrameMapTest, RunsAtTheNominalRateWithoutReadingsAndStartsAfreshAfterAJump) {
    const Steady::time_point origin(10s);
    FrameMap map(kRate, origin);
    EXPECT_DOUBLE_EQ(map.FrameAt(origin + 1s), kRate) << "no device: the steady clock";
    for (int k = 0; k < 100; ++k)
        map.Observe(origin + k * 10ms, k * 480.0);
    // The stream stalls for two seconds, then goes on.
    const Steady::time_point resume = origin + 3s;
    map.Observe(resume, 100 * 480.0);
    EXPECT_NEAR(map.FrameAt(resume), 100 * 480.0, 1e-6);
    EXPECT_NEAR(map.FrameAt(resume + 1s), 100 * 480.0 + kRate, 1.0);
}

// --- the port bus -------------------------------------------------------------------

TEST(SpeakerPortBusTest, ReadsBackPort61AndNeverLosesASwitchOff) {
    FrameMap map;
    PortEventQueue queue;
    OutputState state(queue.Bell());
    SoundClock clock(map);
    SpeakerPortBus bus(clock, queue, state);
    bus.Out(0x61, 0x33);
    EXPECT_EQ(bus.In(0x61), 0x33);
    EXPECT_EQ(bus.In(0x42), 0xFF);
    // Nothing drains the queue: it fills, and a tone's start then its
    // switch-off come on top.
    while (queue.Size() < PortEventQueue::kCapacity)
        bus.Out(0x42, 0x04);
    bus.Out(0x61, 0x03);
    bus.Out(0x42, 0x05);
    bus.Out(0x61, 0x00);
    EXPECT_EQ(bus.DroppedWrites(), 1u) << "the divisor byte";
    // Room again: the kept switch-off goes first, with the next write.
    queue.Pop();
    queue.Pop();
    bus.Out(0x42, 0x06);
    std::vector<std::pair<int, int>> tail;
    while (const PortEvent* e = queue.Peek()) {
        tail.emplace_back(e->port, e->value);
        queue.Pop();
    }
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail[tail.size() - 2], (std::pair{0x61, 0x00}));
    EXPECT_EQ(tail.back(), (std::pair{0x42, 0x06}));
}

TEST(SpeakerPortBusTest, ATonesSwitchOffIsQueuedBeforeTheUiThreadSleeps) {
    const Steady::time_point t0(100s);
    Steady::time_point now = t0;
    FrameMap map(kRate, t0);
    PortEventQueue queue;
    std::uint64_t ringsBeforeSleep = 0;
    std::vector<PortEvent> seenWhileAsleep;
    SoundClock clock(
        map, nullptr, [&] { return now; },
        [&](Steady::time_point t) {
            ringsBeforeSleep += queue.Bell().Answer();
            while (const PortEvent* e = queue.Peek()) {
                seenWhileAsleep.push_back(*e);
                queue.Pop();
            }
            now = t;
        });
    OutputState state(queue.Bell());
    SpeakerPortBus bus(clock, queue, state);
    ScopedMachine installed(bus, bus);
    now += 10ms;
    PlayTone(1000, 3);
    // The start's four writes and the switch-off at the tone's exact end,
    // all there when the sound thread is woken, once for the whole tone:
    // the switch-off the tone then writes itself is the same and not queued
    // again.
    ASSERT_EQ(seenWhileAsleep.size(), 5u);
    const PortEvent& off = seenWhileAsleep.back();
    EXPECT_EQ(off.port, 0x61);
    EXPECT_EQ(off.value, 0x00);
    EXPECT_DOUBLE_EQ(off.frame, 480 + 75.025 * 48);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(ringsBeforeSleep, 1u);
    EXPECT_EQ(queue.Bell().Answer(), 0u) << "the tone's end rings no more";
    EXPECT_EQ(bus.In(0x61), 0x00);
    // A pause (a frequency out of range) is just as well known ahead.
    PlayTone(10, 1);
    EXPECT_EQ(seenWhileAsleep.size(), 6u);
    EXPECT_EQ(queue.Size(), 0u);
}

// A timer that starts or stops wakes the sound thread, which reads it from the
// output state: the stream must get ready to play the run, or go back to
// answering clicks as quickly as ever.
TEST(SpeakerPortBusTest, ATimerThatStartsOrStopsRingsTheSoundThread) {
    FrameMap map;
    PortEventQueue queue;
    OutputState state(queue.Bell());
    SoundClock clock(map);
    SpeakerPortBus bus(clock, queue, state);
    bus.SetTimerRunning(true);
    EXPECT_TRUE(state.TimerRunning());
    EXPECT_EQ(queue.Bell().Answer(), 1u);
    bus.SetTimerRunning(false);
    EXPECT_FALSE(state.TimerRunning());
    EXPECT_GE(queue.Bell().Answer(), 1u);
    // With the run's end: the frame being heard as it ended.
    const PortEvent* end = queue.Peek();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->kind, PortEvent::Kind::EndOfRun);
    EXPECT_NEAR(end->frame, map.FrameAt(Steady::now()), 48.0);
}

// The timer asks the bus, on the UI thread, when to wake for a tick: its
// lead before the tick's frame, as the sound thread last said it (the lead
// follows the server's latency). The UI thread must see what the sound
// thread last said, while it is saying it; and a tick's sound is heard at
// its frame, whatever the lead.
TEST(SpeakerPortBusTest, ATickWakesAsFarAheadAsTheSoundThreadLastSaid) {
    SimulatedSound sound;
    constexpr std::int64_t kTick = 48000;
    const auto wakeFor = [&](double leadFrames) {
        return sound.map.TimeOf(static_cast<double>(kTick) - leadFrames) - SoundClock::kWakeEarly;
    };
    const double firstLead = SimulatedSound::LeadFor({});
    EXPECT_EQ(sound.bus.WakeTime(kTick), wakeFor(firstLead));
    constexpr double kShortest = 20 * kRate / 1000, kLongest = 140 * kRate / 1000;
    std::thread soundThread([&] {
        for (double lead = kShortest; lead <= kLongest; lead += 48)
            sound.source.SetTickLead(lead);
    });
    for (int i = 0; i < 200; ++i) {
        const Steady::time_point wake = sound.bus.WakeTime(kTick);
        EXPECT_LE(wake, wakeFor(std::min(firstLead, kShortest)));
        EXPECT_GE(wake, wakeFor(kLongest));
        EXPECT_EQ(sound.bus.HeardTime(kTick),
                  sound.map.TimeOf(kTick + SpeakerRenderer::kDelayFrames));
    }
    soundThread.join();
    EXPECT_EQ(sound.bus.WakeTime(kTick), wakeFor(kLongest));
}

} // namespace
} // namespace pendulix
