// SPDX-License-Identifier: MIT
#include "platform/speaker/crossing/SoundClock.h"
#include "platform/speaker/crossing/FrameMap.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pendulix {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A sound clock on a hand-moved steady clock, over a frame map at the
// nominal rate from frame 0 at t0 (48 frames a millisecond); sleeping moves
// the steady clock to the deadline.
class SoundClockTest : public ::testing::Test {
protected:
    const Steady::time_point t0 = Steady::time_point(500s);
    Steady::time_point real = t0;
    FrameMap map{48000.0, t0};
    SoundClock clock{map, nullptr, [this] { return real; },
                     [this](Steady::time_point t) { real = t; }};
};

TEST_F(SoundClockTest, OutsideATickItReadsTheFrameMap) {
    EXPECT_EQ(clock.Stamp(), 0);
    real += 3ms;
    EXPECT_EQ(clock.Stamp(), 144);
    EXPECT_EQ(clock.WakeTime(480), t0 + 10ms - SoundClock::kWakeEarly);
}

TEST_F(SoundClockTest, InsideATickItStandsAtTheTicksFrame) {
    // The tick stands for frame 960 (20 ms); the event loop woke 4 ms late
    // and the handler is preempted for a while: its writes still carry 960.
    real += 24ms;
    clock.BeginTick(960);
    EXPECT_EQ(clock.Stamp(), 960);
    real += 1ms;
    EXPECT_EQ(clock.Stamp(), 960);
    clock.EndTick();
    EXPECT_EQ(clock.Stamp(), 25 * 48);
}

TEST_F(SoundClockTest, ATonesSwitchOffIsExactlyItsLengthAfterItsStart) {
    real += 2ms;
    clock.BeginTone();
    const double start = clock.Stamp();
    real += 37us; // the writes of the tone's start take a little time
    EXPECT_EQ(clock.Stamp(), start);
    EXPECT_DOUBLE_EQ(clock.ToneEnd(75025us), start + 75.025 * 48)
        << "the end is known before the UI thread sleeps";
    EXPECT_EQ(real, t0 + 2ms + 37us);
    clock.WaitTone(75025us);
    EXPECT_EQ(real, t0 + 2ms + 75025us) << "slept until the end is heard";
    real += 400us; // woke up late
    EXPECT_DOUBLE_EQ(clock.Stamp(), start + 75.025 * 48);
    clock.EndTone();
    EXPECT_DOUBLE_EQ(clock.Stamp(), 48.0 * (2 + 75.025 + 0.4));
}

TEST_F(SoundClockTest, TonesInATickFollowEachOtherFromItsFrame) {
    real += 21ms;
    clock.BeginTick(960);
    clock.BeginTone();
    clock.WaitTone(25ms);
    clock.EndTone();
    EXPECT_EQ(clock.Stamp(), 960 + 25 * 48);
    EXPECT_EQ(real, t0 + 45ms) << "the sleep ends when frame 960 + 25 ms is heard";
    clock.BeginTone();
    EXPECT_EQ(clock.Stamp(), 960 + 25 * 48);
    clock.EndTone();
    clock.EndTick();
}

TEST_F(SoundClockTest, StampsNeverRunBackwardsButReadingsDoNotRaiseThem) {
    clock.BeginTick(0);
    clock.BeginTone();
    clock.WaitTone(300ms);
    clock.EndTone();
    clock.EndTick();
    // A coalesced tick stands for a grid point inside the last tone.
    clock.BeginTick(150 * 48);
    EXPECT_EQ(clock.Stamp(), 300 * 48);
    clock.EndTick();
    // The timer reads the clock late (the map says 310 ms) before a tick
    // standing for 305 ms: the tick's writes still carry 305 ms.
    real = t0 + 310ms;
    EXPECT_EQ(clock.Now(), 310 * 48);
    clock.BeginTick(305 * 48);
    EXPECT_EQ(clock.Stamp(), 305 * 48);
    clock.EndTick();
}

// The frame map smooths the server's readings, which jitter by a few
// milliseconds; a reading that jumps by more than 20 ms (a server that
// skipped, or caught up after a hang) is followed at once, not averaged in
// over half a minute.
struct JumpCase {
    const char* what;
    double jumpMs;
    bool followed;
};

void PrintTo(const JumpCase& c, std::ostream* os) {
    *os << c.what;
}

class FrameMapJumpTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(FrameMapJumpTest, AJumpOfMoreThan20MsIsFollowedAtOnceJitterIsSmoothed) {
    const JumpCase& c = GetParam();
    const Steady::time_point t0 = Steady::time_point(500s);
    FrameMap map(48000.0, t0);
    // Three seconds of readings on the nominal line, one every 100 ms.
    Steady::time_point t = t0;
    for (int i = 0; i < 30; ++i, t += 100ms)
        map.Observe(t, std::chrono::duration<double>(t - t0).count() * 48000);
    const double expected = std::chrono::duration<double>(t - t0).count() * 48000;
    const double jumped = expected + c.jumpMs * 48;
    map.Observe(t, jumped);
    if (c.followed)
        EXPECT_NEAR(map.FrameAt(t), jumped, 0.5);
    else
        EXPECT_LT(std::abs(map.FrameAt(t) - expected), std::abs(jumped - expected) / 2)
            << "the reading is one among many";
}

INSTANTIATE_TEST_SUITE_P(
    Readings, FrameMapJumpTest,
    ::testing::Values(JumpCase{"jitter_ahead", 5, false}, JumpCase{"jitter_behind", -15, false},
                      JumpCase{"skipped_30_ms", 30, true}, JumpCase{"caught_up_150_ms", 150, true},
                      JumpCase{"fell_behind_25_ms", -25, true}),
    [](const ::testing::TestParamInfo<JumpCase>& param) { return std::string(param.param.what); });

} // namespace
} // namespace pendulix
