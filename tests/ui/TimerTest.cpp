// SPDX-License-Identifier: MIT
#include "platform/controls/TPanel.h"
#include "platform/timing/PaintHold.h"
#include "platform/timing/TTimer.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace pendulix {
namespace {

using Steady = std::chrono::steady_clock;

// A tick clock the test moves by hand, 48 units to the millisecond (as the
// sound clock counts frames), so due points are exact. Whatever is due is
// woken for at once; anything later is looked at again every few
// milliseconds of real time.
class FakeTickClock : public IClock {
public:
    static constexpr std::chrono::milliseconds kLookAgain{5};

    std::int64_t Now() override { return now; }
    std::int64_t UnitsPerMillisecond() const override { return 48; }
    Steady::time_point SteadyNow() const override { return Steady::now(); }
    Steady::time_point WakeTime(std::int64_t t) const override {
        if (t > now)
            lookedAhead = true;
        return Steady::now() + (t <= now ? std::chrono::milliseconds(0) : kLookAgain);
    }
    Steady::time_point HeardTime(std::int64_t) const override { return Steady::now() + heardAfter; }
    void BeginTick(std::int64_t t) override { ticks.push_back(t); }
    void EndTick() override {}
    void SetTimerRunning(bool running) override { runningChanges.push_back(running); }
    void BeginTone() override {}
    void WaitTone(std::chrono::nanoseconds) override {}
    void EndTone() override {}

    std::int64_t now = 1'000'000;
    // How far behind a tick its sound is heard.
    std::chrono::milliseconds heardAfter{0};
    // A timer has asked when to wake for a point still to come: it has
    // delivered everything due by now.
    mutable bool lookedAhead = false;
    std::vector<std::int64_t> ticks;
    std::vector<bool> runningChanges;
};

constexpr std::int64_t ms(std::int64_t n) {
    return n * 48;
}

class TimerTest : public ::testing::Test {
protected:
    TimerTest() : start(clock.now), timer(nullptr, &clock) {
        timer.OnTimer = [this](QObject* sender) {
            EXPECT_EQ(sender, &timer);
            dues.push_back(timer.DueTime());
            if (handler)
                handler();
        };
    }

    // Moves the clock and lets the event loop deliver what is due, then
    // checks that `ticks` ticks in all have come. A running timer has
    // delivered all that is due once it asks when to wake for a point still
    // to come. A stopped one asks nothing; a wake-up it still had pending
    // would come before the probe, which starts after it and waits as long
    // as the timer waits at most. The wait allows for a loaded machine.
    void AdvanceTo(std::int64_t sinceStart, std::size_t ticks) {
        clock.now = start + sinceStart;
        clock.lookedAhead = false;
        bool afterPending = false;
        QTimer probe;
        probe.setSingleShot(true);
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] { afterPending = true; });
        probe.start(FakeTickClock::kLookAgain);
        const auto running = [this] { return timer.Enabled() && timer.Interval() != 0; };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return afterPending && dues.size() >= ticks && (clock.lookedAhead || !running());
            },
            20000))
            << "at " << sinceStart / 48 << " ms";
        EXPECT_EQ(dues.size(), ticks) << "at " << sinceStart / 48 << " ms";
    }

    std::vector<std::int64_t> DueOffsets() const {
        std::vector<std::int64_t> offsets;
        for (auto due : dues)
            offsets.push_back(due - start);
        return offsets;
    }

    FakeTickClock clock;
    const std::int64_t start;
    TTimer timer;
    std::vector<std::int64_t> dues;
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
    AdvanceTo(ms(10), 0); // no tick before the first interval has passed
    AdvanceTo(ms(23), 1);
    AdvanceTo(ms(41), 2);
    AdvanceTo(ms(67), 3);
    EXPECT_EQ(DueOffsets(), (std::vector<std::int64_t>{ms(20), ms(40), ms(60)}));
    EXPECT_EQ(clock.ticks,
              (std::vector<std::int64_t>{start + ms(20), start + ms(40), start + ms(60)}))
        << "each tick stands for its grid point on the clock";
}

TEST_F(TimerTest, TicksPassedDuringAHandlerCoalesceIntoOne) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    // The first tick's handler runs for 75 ms: grid points 40, 60 and 80 pass.
    handler = [this] {
        if (dues.size() == 1)
            clock.now = start + ms(95);
    };
    // One tick for all that passed, standing for the latest of them, then the
    // grid again.
    AdvanceTo(ms(20), 2);
    AdvanceTo(ms(101), 3);
    EXPECT_EQ(DueOffsets(), (std::vector<std::int64_t>{ms(20), ms(80), ms(100)}));
}

TEST_F(TimerTest, DisablingStopsTheTicks) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    AdvanceTo(ms(20), 1);
    timer.SetEnabled(false);
    AdvanceTo(ms(60), 1);
    EXPECT_EQ(clock.runningChanges, (std::vector<bool>{true, false}))
        << "the clock knows while a timer runs on it";
}

TEST_F(TimerTest, HandlerThatDisablesGetsNoFurtherTicks) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    handler = [this] { timer.SetEnabled(false); };
    AdvanceTo(ms(20), 1);
    AdvanceTo(ms(80), 1);
}

TEST_F(TimerTest, RestartBeginsANewGrid) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    AdvanceTo(ms(25), 1);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    AdvanceTo(ms(40), 1); // the old grid point at 40 ms is gone
    AdvanceTo(ms(45), 2);
    EXPECT_EQ(DueOffsets(), (std::vector<std::int64_t>{ms(20), ms(45)}));
}

TEST_F(TimerTest, ChangingTheIntervalRestartsFromNow) {
    timer.SetInterval(20);
    timer.SetEnabled(true);
    AdvanceTo(ms(5), 0);
    timer.SetInterval(30);
    AdvanceTo(ms(34), 0);
    AdvanceTo(ms(35), 1);
    EXPECT_EQ(DueOffsets(), (std::vector<std::int64_t>{ms(35)}));
}

TEST_F(TimerTest, ZeroIntervalNeverTicks) {
    timer.SetInterval(0);
    timer.SetEnabled(true);
    AdvanceTo(ms(1000), 0);
    EXPECT_TRUE(clock.runningChanges.empty()) << "a timer of interval 0 does not run";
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
    EXPECT_LE(lastDue, Steady::now().time_since_epoch().count()) << "on the steady clock, in ns";
}

// The clock paced by the steady clock, 48 units to the millisecond, counting
// how often a timer asks it when to wake.
class PacedTickClock : public IClock {
public:
    std::int64_t Now() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - base_)
                   .count() *
               48 / 1000;
    }
    std::int64_t UnitsPerMillisecond() const override { return 48; }
    Steady::time_point SteadyNow() const override { return Steady::now(); }
    Steady::time_point WakeTime(std::int64_t t) const override {
        ++wakeQueries;
        return TimeOf(t);
    }
    Steady::time_point HeardTime(std::int64_t t) const override { return TimeOf(t); }
    void BeginTick(std::int64_t) override { ++ticks; }
    void EndTick() override {}
    void SetTimerRunning(bool) override {}
    void BeginTone() override {}
    void WaitTone(std::chrono::nanoseconds) override {}
    void EndTone() override {}

    mutable int wakeQueries = 0;
    int ticks = 0;

private:
    Steady::time_point TimeOf(std::int64_t t) const {
        return base_ + std::chrono::microseconds(t * 1000 / 48);
    }
    const Steady::time_point base_ = Steady::now();
};

// A timer sleeps until each tick is due: it asks the clock when to wake once
// as it goes to sleep and once as it wakes. A timer that wakes again and
// again before its tick (a zero-length sleep it never leaves, or one cut
// short by some early wake of its own) asks hundreds of times a tick.
TEST(TimerWakeUpTest, EachTickCostsOneWakeUp) {
    PacedTickClock clock;
    TTimer timer(nullptr, &clock);
    timer.OnTimer = [](QObject*) {};
    timer.SetInterval(20);
    timer.SetEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.ticks >= 10; }, 20000));
    timer.SetEnabled(false);
    // The start's schedule, then one wake-up a tick, each asking twice (and
    // one wake-up to spare).
    EXPECT_LE(clock.wakeQueries, 1 + 2 * (clock.ticks + 1)) << clock.ticks << " ticks";
}

// What a tick changes on screen is drawn as its sound is heard: a picture
// shown or hidden in the handler holds its page's repaints until then, or
// until the handler returns if that is later, and the page is drawn after.
struct HoldCase {
    const char* what;
    std::chrono::milliseconds heardAfter; // the tick's sound, after the tick
    std::chrono::milliseconds handlerTakes;
    bool changesThePicture;
    bool held; // still held when the handler has returned
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.what;
}

// Paints of a widget, on the steady clock.
class PaintLog : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            at.push_back(Steady::now());
        return false;
    }
    std::vector<Steady::time_point> at;
};

class PaintHoldTest : public TimerTest, public ::testing::WithParamInterface<HoldCase> {};

// A shown page with one picture on it.
struct PictureOnAPage {
    PictureOnAPage() {
        page.resize(200, 200);
        picture->setGeometry(10, 10, 100, 100);
        page.show();
    }
    QWidget page;
    TImage* picture = new TImage(&page);
};

TEST_P(PaintHoldTest, APictureATickChangesIsSeenAsItsSoundIsHeard) {
    const HoldCase& c = GetParam();
    PictureOnAPage shown;
    QWidget& page = shown.page;
    TImage* picture = shown.picture;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::qWait(20);
    PaintLog paints;
    page.installEventFilter(&paints);

    clock.heardAfter = c.heardAfter;
    Steady::time_point heard{}, returned{};
    handler = [&] {
        heard = Steady::now() + c.heardAfter;
        if (c.changesThePicture)
            picture->setVisible(!picture->isVisible());
        std::this_thread::sleep_for(c.handlerTakes);
        returned = Steady::now();
    };
    // One tick; whether a hold stands is looked at as soon as the event loop
    // runs again, when the timer has let the handler go.
    std::optional<bool> holding;
    const auto counted = timer.OnTimer;
    timer.OnTimer = [&](QObject* sender) {
        counted(sender);
        timer.SetEnabled(false);
        QTimer::singleShot(0, [&] { holding = PaintHold::Holding(); });
    };
    timer.SetInterval(20);
    timer.SetEnabled(true);
    clock.now = start + ms(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.has_value(); }, 5000));
    EXPECT_EQ(*holding, c.held);
    ASSERT_TRUE(QTest::qWaitFor([] { return !PaintHold::Holding(); }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(page.updatesEnabled());
    if (!c.changesThePicture) {
        EXPECT_TRUE(paints.at.empty()) << "nothing changed, nothing drawn";
        return;
    }
    ASSERT_FALSE(paints.at.empty()) << "the change is drawn";
    EXPECT_GE(paints.at.front(), std::max(returned, heard - std::chrono::milliseconds(1)))
        << "drawn " << std::chrono::duration<double, std::milli>(paints.at.front() - heard).count()
        << " ms after the tick's sound is heard";
}

// Only a tick holds what it changes: a picture changed outside one (a click
// just after a beat, its sound not heard yet) is drawn at once, not held
// until some later tick lets it go.
TEST_F(TimerTest, APictureChangedOutsideATickIsNotHeld) {
    PictureOnAPage shown;
    QWidget& page = shown.page;
    TImage* picture = shown.picture;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The tick's sound is heard long after it; the tick changes nothing.
    clock.heardAfter = std::chrono::milliseconds(5000);
    std::optional<bool> holding;
    timer.OnTimer = [&](QObject*) {
        timer.SetEnabled(false);
        QTimer::singleShot(0, [&] {
            picture->setVisible(!picture->isVisible());
            holding = PaintHold::Holding();
        });
    };
    timer.SetInterval(20);
    timer.SetEnabled(true);
    clock.now = start + ms(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.has_value(); }, 5000));
    EXPECT_FALSE(*holding);
    EXPECT_TRUE(page.updatesEnabled());
}

// A tick that comes while the one before is still held (its release late on
// a busy machine, or its sound heard later than the next tick wakes) has the
// picture that one showed drawn before it changes it: at 400 bpm no ball goes
// unseen.
TEST_F(TimerTest, ATickWhileTheOneBeforeIsHeldHasItsPictureDrawnFirst) {
    PictureOnAPage shown;
    TImage* first = shown.picture;
    auto* second = new TImage(&shown.page);
    second->setGeometry(110, 10, 80, 80);
    first->hide();
    second->hide();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.page));
    QTest::qWait(20);
    PaintLog firstPaints;
    first->installEventFilter(&firstPaints);
    clock.heardAfter = std::chrono::milliseconds(5000);
    handler = [&] {
        const bool firstTick = dues.size() == 1;
        first->setVisible(firstTick);
        second->setVisible(!firstTick);
    };
    timer.SetInterval(20);
    timer.SetEnabled(true);
    AdvanceTo(ms(20), 1);
    ASSERT_TRUE(PaintHold::Holding());
    EXPECT_TRUE(firstPaints.at.empty()) << "held until its sound is heard";
    AdvanceTo(ms(40), 2);
    timer.SetEnabled(false);
    EXPECT_FALSE(firstPaints.at.empty()) << "the first tick's picture was never drawn";
    EXPECT_TRUE(first->isHidden());
    EXPECT_FALSE(second->isHidden());
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, PaintHoldTest,
    ::testing::Values(HoldCase{"heard_after_the_handler_returns", std::chrono::milliseconds(60),
                               std::chrono::milliseconds(10), true, true},
                      HoldCase{"heard_before_the_handler_returns", std::chrono::milliseconds(20),
                               std::chrono::milliseconds(40), true, false},
                      HoldCase{"heard_at_the_tick", std::chrono::milliseconds(0),
                               std::chrono::milliseconds(0), true, false},
                      HoldCase{"nothing_changed", std::chrono::milliseconds(60),
                               std::chrono::milliseconds(0), false, false}),
    [](const ::testing::TestParamInfo<HoldCase>& test_case) {
        return std::string(test_case.param.what);
    });

} // namespace
} // namespace pendulix
