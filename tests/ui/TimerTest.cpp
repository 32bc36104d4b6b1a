#include "platform/widgets/TTimer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace pendulix {
namespace {

using namespace std::chrono_literals;
using Clock = TTimer::Clock;

// A clock the test moves by hand, so due times are exact.
class TimerTest : public ::testing::Test {
protected:
    TimerTest() : timer(nullptr, [this] { return now; }) {
        timer.OnTimer = [this](QObject* sender) {
            EXPECT_EQ(sender, &timer);
            dues.push_back(timer.DueTime());
            if (handler)
                handler();
        };
    }

    // Advances the clock and lets the event loop deliver what is due.
    void AdvanceTo(Clock::duration sinceStart) {
        now = start + sinceStart;
        // The real wake-up is at most one interval away (20 ms here).
        QTest::qWait(30);
    }

    std::vector<Clock::duration> DueOffsets() const {
        std::vector<Clock::duration> offsets;
        for (auto due : dues)
            offsets.push_back(due - start);
        return offsets;
    }

    const Clock::time_point start = Clock::time_point(100s);
    Clock::time_point now = start;
    TTimer timer;
    std::vector<Clock::time_point> dues;
    std::function<void()> handler;
};

TEST_F(TimerTest, DisabledAtStartWithTheClassicDefaults) {
    TTimer plain;
    EXPECT_FALSE(plain.Enabled());
    EXPECT_EQ(plain.Interval(), 1000);
    EXPECT_EQ(plain.Tag(), 0);
}

TEST_F(TimerTest, TicksFallOnTheGridWhateverTheWakeUp) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    AdvanceTo(10ms);
    EXPECT_TRUE(dues.empty()) << "no tick before the first interval has passed";
    AdvanceTo(23ms);
    AdvanceTo(41ms);
    AdvanceTo(67ms);
    EXPECT_EQ(DueOffsets(), (std::vector<Clock::duration>{20ms, 40ms, 60ms}));
}

TEST_F(TimerTest, TicksPassedDuringAHandlerCoalesceIntoOne) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    // The first tick's handler runs for 75 ms: grid points 40, 60 and 80 pass.
    handler = [this] {
        if (dues.size() == 1)
            now = start + 95ms;
    };
    AdvanceTo(20ms);
    QTest::qWait(30);
    // One tick for all that passed, standing for the latest of them, then the
    // grid again.
    AdvanceTo(101ms);
    EXPECT_EQ(DueOffsets(), (std::vector<Clock::duration>{20ms, 80ms, 100ms}));
}

TEST_F(TimerTest, DisablingStopsTheTicks) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    AdvanceTo(20ms);
    timer.SetEnabled(false);
    AdvanceTo(60ms);
    EXPECT_EQ(dues.size(), 1u);
}

TEST_F(TimerTest, HandlerThatDisablesGetsNoFurtherTicks) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    handler = [this] { timer.SetEnabled(false); };
    AdvanceTo(20ms);
    AdvanceTo(80ms);
    EXPECT_EQ(dues.size(), 1u);
}

TEST_F(TimerTest, RestartBeginsANewGrid) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    AdvanceTo(25ms);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    AdvanceTo(40ms);
    EXPECT_EQ(dues.size(), 1u) << "the old grid point at 40 ms is gone";
    AdvanceTo(45ms);
    EXPECT_EQ(DueOffsets(), (std::vector<Clock::duration>{20ms, 45ms}));
}

TEST_F(TimerTest, ChangingTheIntervalRestartsFromNow) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    AdvanceTo(5ms);
    timer.SetInterval(30);
    AdvanceTo(34ms);
    EXPECT_TRUE(dues.empty());
    AdvanceTo(35ms);
    EXPECT_EQ(DueOffsets(), (std::vector<Clock::duration>{35ms}));
}

TEST_F(TimerTest, ZeroIntervalNeverTicks) {
    timer.SetInterval(0);
    timer.SetEnabled(true);
    AdvanceTo(1000ms);
    EXPECT_TRUE(dues.empty());
}

TEST(TimerRealClockTest, TicksArriveOnTheEventLoop) {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](QObject*) { ++ticks; };
    timer.SetInterval(10);
    timer.SetEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
    const auto lastDue = timer.DueTime();
    timer.SetEnabled(false);
    EXPECT_LE(lastDue, TTimer::Clock::now());
}

} // namespace
} // namespace pendulix
