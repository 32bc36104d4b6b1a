#include "platform/speaker/EventClock.h"

#include <gtest/gtest.h>

namespace pendulix {
namespace {

using namespace std::chrono_literals;
using time_point = EventClock::time_point;

// An event clock on a hand-moved steady clock; sleeping moves it to the deadline.
class EventClockTest : public ::testing::Test {
protected:
    EventClockTest() {
        clock.SetSource([this] { return real; }, [this](time_point deadline) { real = deadline; });
    }
    const time_point t0 = time_point(500s);
    time_point real = t0;
    EventClock clock;
};

TEST_F(EventClockTest, OutsideATickItIsTheSteadyClock) {
    EXPECT_EQ(clock.Now(), t0);
    real += 3ms;
    EXPECT_EQ(clock.Now(), t0 + 3ms);
}

TEST_F(EventClockTest, InsideATickItStandsAtTheDueTime) {
    // The tick was due 4 ms ago (the event loop woke late), and the handler
    // is preempted for a while: its writes still carry the due time.
    clock.BeginTick(t0 - 4ms);
    EXPECT_EQ(clock.Now(), t0 - 4ms);
    real += 1ms;
    EXPECT_EQ(clock.Now(), t0 - 4ms);
    clock.EndTick();
    EXPECT_EQ(clock.Now(), t0 + 1ms);
}

TEST_F(EventClockTest, ATonesSwitchOffIsExactlyItsLengthAfterItsStart) {
    real += 2ms;
    const time_point start = clock.Hold();
    real += 37us; // writes of the tone's start take a little time
    EXPECT_EQ(clock.Now(), start);
    clock.SleepUntil(start + 75025us);
    real += 400us; // woke up late
    EXPECT_EQ(clock.Now(), start + 75025us);
    clock.Release();
    EXPECT_EQ(clock.Now(), real);
}

TEST_F(EventClockTest, TonesInATickFollowEachOtherFromTheDueTime) {
    clock.BeginTick(t0 - 1ms);
    const time_point first = clock.Hold();
    clock.SleepUntil(first + 25ms);
    clock.Release();
    EXPECT_EQ(clock.Now(), t0 + 24ms);
    EXPECT_EQ(real, t0 + 25ms) << "the sleep ends 25 ms after the tick began, in real time";
    const time_point second = clock.Hold();
    EXPECT_EQ(second, t0 + 24ms);
    clock.Release();
    clock.EndTick();
}

TEST_F(EventClockTest, NeverRunsBackwards) {
    clock.BeginTick(t0);
    const time_point start = clock.Hold();
    clock.SleepUntil(start + 300ms);
    clock.Release();
    clock.EndTick();
    // A coalesced tick stands for a grid point inside the last tone.
    clock.BeginTick(t0 + 150ms);
    EXPECT_EQ(clock.Now(), t0 + 300ms);
    clock.EndTick();
}

} // namespace
} // namespace pendulix
