// SPDX-License-Identifier: MIT
#include "FormFixture.h"
#include "RecordingBus.h"

#include <algorithm>
#include <chrono>

namespace pendulix {
namespace {

using Tone = RecordingBus::Tone;
using Steady = std::chrono::steady_clock;

// Drives the main form's metronome through its controls and compares what follows with fixed
// expectations: the tones noted by the bus, the timer's interval and counter, and which ball is
// showing. A test sets the fields, clicks run, then delivers ticks by hand. The counter in
// Timer1's Tag links these results: a tick at 0 sounds the accent, a tick at n shows ball n + 1,
// and the counter then moves on modulo the beats. In a Tone the first number falls as the pitch
// rises, and the second is the length times 1000 plus 1, so length 3 gives 3001.
constexpr Tone kAccent{1193, 3001}; // 1000 Hz, length 3
constexpr Tone kOther{3977, 3001};  // 300 Hz, length 3

// Which ball is showing (1..8), 0 for none, -1 for more than one.
int BallShown(const TPendixFrm& form) {
    int shown = 0;
    const auto balls = form.Balls();
    for (std::size_t k = 0; k < balls.size(); ++k) {
        if (!balls[k]->isHidden())
            shown = shown == 0 ? static_cast<int>(k) + 1 : -1;
    }
    return shown;
}

// The metronome with a recording bus; ticks are delivered by calling the
// tick handler, as the timer does, so each test sees every beat exactly.
class MetronomeTest : public FormFixture {
protected:
    void Start() { QTest::mouseClick(form->btRun, Qt::LeftButton); }
    void Tick() { form->Timer1Timer(form->Timer1); }
    // Clicks into a field and types over its text, as a user does; the field
    // keeps the focus, so what is typed is not yet committed.
    static void TypeInto(TSpinEdit* field, const char* typed) {
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(8, field->height() / 2));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromLatin1(typed));
        ASSERT_TRUE(field->hasFocus());
        ASSERT_EQ(field->text(), QString::fromLatin1(typed));
    }
    int BallShown() const { return pendulix::BallShown(*form); }
    void SetUp() override { form->bpLen->SetValue(3); }

    RecordingBus bus;
};

struct IntervalCase {
    // Kept as text, since an empty field and a lone sign are cases too.
    const char* tempo;
    int interval;
};

class IntervalTest : public MetronomeTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalTest, IntervalFromTheTempoAsTyped) {
    TypeInto(form->Tempo, GetParam().tempo);
    Start();
    // The interval is 60000 divided by the tempo, in milliseconds: 120 gives 500, and 91 gives
    // 659.3, cut to 659.
    EXPECT_EQ(form->Timer1->Interval(), GetParam().interval) << GetParam().tempo;
    EXPECT_TRUE(form->Timer1->Enabled());
    // The tool button takes no focus: the field is still being typed into.
    EXPECT_TRUE(form->Tempo->hasFocus());
    // Starting must not rewrite the field: "1000" runs at the interval of 400 but still reads
    // "1000".
    EXPECT_EQ(form->Tempo->text(), QString::fromLatin1(GetParam().tempo));
}

INSTANTIATE_TEST_SUITE_P(
    Tempos, IntervalTest,
    ::testing::Values(IntervalCase{"120", 500}, IntervalCase{"400", 150}, IntervalCase{"10", 6000},
                      IntervalCase{"91", 659}, IntervalCase{"1000", 150}, IntervalCase{"-5", 53536},
                      IntervalCase{"0", 6000}, IntervalCase{"", 6000}, IntervalCase{"-", 6000},
                      IntervalCase{"1", 60000},
                      // Exact intervals whose fraction is .5 or more: cut, never rounded
                      // (and toward zero for a negative tempo: -6666 is 58870 in 16 bits).
                      IntervalCase{"11", 5454}, IntervalCase{"23", 2608}, IntervalCase{"112", 535},
                      IntervalCase{"140", 428}, IntervalCase{"398", 150}, IntervalCase{"9", 6666},
                      IntervalCase{"-9", 58870}),
    [](const auto& test_case) {
        return "tempo_" + CaseName(test_case.param.tempo, test_case.index);
    });

// A value typed into a beat field while the metronome runs and not yet
// committed (neither the run button nor the timer takes the focus) is what the
// next ticks sound, as typed.
struct TypedInARunCase {
    const char* what;
    // The object name by which the test finds the field in the form.
    const char* field;
    const char* typed;
    // A Tone whose first number is std::nullopt is a pause that still has its length.
    std::vector<Tone> tones; // of the first beat and the second
    // GoogleTest finds this by the argument's type and prints the case's name in place of its raw
    // bytes.
    friend void PrintTo(const TypedInARunCase& c, std::ostream* os) { *os << c.what; }
};

class TypedInARunTest : public MetronomeTest,
                        public ::testing::WithParamInterface<TypedInARunCase> {};

TEST_P(TypedInARunTest, TicksSoundTheValueAsTyped) {
    const TypedInARunCase& c = GetParam();
    auto* field = form->findChild<TSpinEdit*>(QString::fromLatin1(c.field));
    ASSERT_NE(field, nullptr) << c.field;
    // With four beats the second tick is an ordinary one, so the two ticks cover both the
    // first-beat and the other-beat settings.
    form->Beats->SetValue(4);
    Start();
    // Typing comes after Start(), so the value can reach the ticks only if they read the field
    // themselves.
    TypeInto(field, c.typed);
    Tick();
    Tick();
    // Length 300 leaves 300 - 256 = 44 in its low 8 bits, so 44 * 1000 + 1 = 44001. Length 256
    // leaves 0, which gives 1.
    EXPECT_EQ(bus.Tones(), c.tones) << c.what;
    EXPECT_EQ(field->text(), QString::fromLatin1(c.typed)) << "still as typed";
}

// 70000 Hz lies above the tone generator's range: a pause of the tone's
// length (the Test buttons' 16-bit conversion would make it 4464 Hz). A length
// goes to the generator as its low 8 bits.
INSTANTIATE_TEST_SUITE_P(Cases, TypedInARunTest,
                         ::testing::Values(TypedInARunCase{"first beat at 70000 Hz is a pause",
                                                           "bpHi",
                                                           "70000",
                                                           {Tone{std::nullopt, 3001}, kOther}},
                                           TypedInARunCase{"other beats at 70000 Hz are a pause",
                                                           "bpLo",
                                                           "70000",
                                                           {kAccent, Tone{std::nullopt, 3001}}},
                                           TypedInARunCase{"length 300 is 44 units",
                                                           "bpLen",
                                                           "300",
                                                           {Tone{1193, 44001}, Tone{3977, 44001}}},
                                           TypedInARunCase{"length 256 is 0 units, one iteration",
                                                           "bpLen",
                                                           "256",
                                                           {Tone{1193, 1}, Tone{3977, 1}}}),
                         PENDULIX_CASE_NAME(what));

// The beat display counts as visible by its own setting: a window out of sight
// still has its pictures follow the beat.
struct OutOfSightCase {
    const char* what;
    // Takes the window out of sight. It runs between two ticks, so the picture has to change while
    // nobody can see it.
    std::function<void(QWidget*)> put;
    friend void PrintTo(const OutOfSightCase& c, std::ostream* os) { *os << c.what; }
};

class BeatDisplayOutOfSightTest : public MetronomeTest,
                                  public ::testing::WithParamInterface<OutOfSightCase> {};

TEST_P(BeatDisplayOutOfSightTest, PicturesFollowTheBeat) {
    form->Beats->SetValue(4);
    // The page with the balls must be the chosen one, as ticks leave the pictures alone while
    // another page is up.
    QTest::mouseClick(form->btView, Qt::LeftButton);
    Start();
    Tick();
    ASSERT_EQ(BallShown(), 1);
    GetParam().put(form.get());
    Tick();
    EXPECT_EQ(BallShown(), 2);
    Tick();
    EXPECT_EQ(BallShown(), 3);
    // No tick comes between this and the check, so a picture that had been held back would show
    // here as an older ball.
    form->showNormal();
    EXPECT_EQ(BallShown(), 3) << "in sight again, as the last tick left it";
}

INSTANTIATE_TEST_SUITE_P(Cases, BeatDisplayOutOfSightTest,
                         ::testing::Values(OutOfSightCase{"hidden", [](QWidget* w) { w->hide(); }},
                                           OutOfSightCase{"minimised",
                                                          [](QWidget* w) {
                                                              w->showMinimized();
                                                              // Without this check a window that did not minimise
                                                              // would pass as an ordinary visible one.
                                                              ASSERT_TRUE(w->isMinimized());
                                                          }}),
                         PENDULIX_CASE_NAME(what));

TEST_F(MetronomeTest, RunButtonStartsAndStops) {
    Start();
    EXPECT_TRUE(form->btRun->Down());
    EXPECT_EQ(form->btRun->Hint(), QStringLiteral("stop"));
    EXPECT_EQ(form->btRun->toolTip(), QStringLiteral("stop"));
    EXPECT_EQ(form->btRun->accessibleName(), QStringLiteral("stop"));
    EXPECT_TRUE(form->Timer1->Enabled());
    Tick();
    Tick();
    // The counter starts at 0 and each tick adds one. Stopping sets it back to 0, as checked
    // below.
    EXPECT_EQ(form->Timer1->Tag(), 2);
    Start();
    EXPECT_FALSE(form->btRun->Down());
    EXPECT_EQ(form->btRun->Hint(), QStringLiteral("start"));
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Tag(), 0);
}

TEST_F(MetronomeTest, EveryBarBeginsWithTheAccent) {
    form->Beats->SetValue(4);
    Start();
    for (int i = 0; i < 9; ++i)
        Tick();
    // Nine ticks are two full bars of four and the first beat of a third.
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{kAccent, kOther, kOther, kOther, kAccent, kOther,
                                              kOther, kOther, kAccent}));
}

TEST_F(MetronomeTest, OneBeatABarIsAlwaysAccentedAndShowsBall1) {
    form->Beats->SetValue(1);
    QTest::mouseClick(form->btView, Qt::LeftButton);
    Start();
    for (int i = 0; i < 3; ++i) {
        Tick();
        EXPECT_EQ(BallShown(), 1);
    }
    // With one beat the counter goes from 0 to (0 + 1) mod 1 = 0, so it never leaves the accent.
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{kAccent, kAccent, kAccent}));
}

TEST_F(MetronomeTest, BeatsLoweredWhileTheCounterStandsAt6) {
    form->Beats->SetValue(8);
    QTest::mouseClick(form->btView, Qt::LeftButton);
    Start();
    for (int i = 0; i < 6; ++i)
        Tick();
    ASSERT_EQ(form->Timer1->Tag(), 6);
    // The counter is not brought into the new range at once. The next tick still uses 6 and shows
    // ball 7, and only then does the new count apply.
    form->Beats->SetValue(4);
    bus.log.clear();
    Tick();
    EXPECT_EQ(BallShown(), 7);
    EXPECT_EQ(form->Timer1->Tag(), 3) << "7 mod 4";
    Tick();
    EXPECT_EQ(BallShown(), 4);
    // The log was cleared before these two ticks. They ran at counters 6 and 3, and neither is the
    // start of a bar.
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{kOther, kOther}));
}

TEST_F(MetronomeTest, BeatsTypedAboveEightRunsOnWithNoBall) {
    QTest::mouseClick(form->btView, Qt::LeftButton);
    form->Beats->setText(QStringLiteral("10"));
    Start();
    // These ticks run at counters 0 to 8. There are eight balls, so the ninth tick has none to
    // show.
    for (int i = 0; i < 9; ++i)
        Tick();
    EXPECT_EQ(BallShown(), 0) << "counter 8: no picture";
    Tick();
    EXPECT_EQ(BallShown(), 0) << "counter 9: no picture";
    // (9 + 1) mod 10 is 0, so the bar has its full ten beats though only eight have pictures.
    EXPECT_EQ(form->Timer1->Tag(), 0);
    EXPECT_EQ(bus.Tones().back(), kOther);
    Tick();
    EXPECT_EQ(BallShown(), 1);
    EXPECT_EQ(bus.Tones().back(), kAccent);
}

TEST_F(MetronomeTest, BeatsTypedAsZeroAccentsEveryTick) {
    form->Beats->setText(QStringLiteral("0"));
    Start();
    Tick();
    Tick();
    // A remainder by zero is undefined in C++, so zero beats needs its own outcome: the counter
    // stays at 0.
    EXPECT_EQ(form->Timer1->Tag(), 0);
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{kAccent, kAccent}));
}

TEST_F(MetronomeTest, NegativeBeatsKeepsTheCounterInRange) {
    form->Beats->setText(QStringLiteral("-3"));
    Start();
    for (int i = 0; i < 4; ++i)
        Tick();
    // A signed remainder takes the dividend's sign: 1, 2, 0, 1.
    EXPECT_EQ(form->Timer1->Tag(), 1);
    // -3 acts like a bar of three: 3 % -3 is 0, so the fourth tick is accented again.
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{kAccent, kOther, kOther, kAccent}));
}

// Unlike a hidden window, a hidden page does stop the pictures. The counter runs on meanwhile, so
// the fourth tick shows ball 4 and not ball 2.
TEST_F(MetronomeTest, HiddenBeatDisplayKeepsItsPicturesUntilTheNextTickShowsIt) {
    form->Beats->SetValue(4);
    QTest::mouseClick(form->btView, Qt::LeftButton);
    Start();
    Tick(); // ball1
    QTest::mouseClick(form->btSetup, Qt::LeftButton);
    Tick();
    Tick(); // the page is hidden: pictures left as they were
    EXPECT_EQ(BallShown(), 1);
    QTest::mouseClick(form->btView, Qt::LeftButton);
    EXPECT_EQ(BallShown(), 1) << "old state until the next tick";
    Tick();
    EXPECT_EQ(BallShown(), 4);
}

TEST_F(MetronomeTest, SoundSwitchUpIsSilentButTheBallsMove) {
    QTest::mouseClick(form->btView, Qt::LeftButton);
    QTest::mouseClick(form->btSound, Qt::LeftButton);
    ASSERT_FALSE(form->btSound->Down());
    Start();
    Tick();
    Tick();
    // The log is wholly empty: with the sound off not even a pause is sent.
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(BallShown(), 2);
}

TEST_F(MetronomeTest, StoppingLeavesTheLastBallAndRestartBeginsTheBar) {
    QTest::mouseClick(form->btView, Qt::LeftButton);
    Start();
    Tick();
    Tick();
    Start(); // stop
    EXPECT_EQ(BallShown(), 2);
    bus.log.clear();
    Start();
    Tick();
    EXPECT_EQ(BallShown(), 1);
    // Stopping after two beats put the counter back to 0, so the restart sounds the accent and not
    // the third beat.
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{kAccent}));
}

TEST_F(MetronomeTest, SettingsAreReadAtTheTick) {
    Start();
    Tick();
    form->bpLo->SetValue(1000);
    form->bpLen->SetValue(1);
    Tick();
    // 1000 Hz gives the same 1193 as the accent, and length 1 gives 1 * 1000 + 1 = 1001.
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{kAccent, Tone{1193, 1001}}));
}

TEST_F(MetronomeTest, NewTempoWaitsForTheNextStart) {
    form->Tempo->SetValue(120);
    Start();
    form->Tempo->SetValue(60);
    Tick();
    EXPECT_EQ(form->Timer1->Interval(), 500);
    // The first click stops and the second starts again, which is when the tempo is read: 60000 /
    // 60 = 1000.
    Start();
    Start();
    EXPECT_EQ(form->Timer1->Interval(), 1000);
}

TEST_F(MetronomeTest, BallsDoNotTakeTheMouseOrShowAtStart) {
    for (TImage* ball : form->Balls()) {
        EXPECT_TRUE(ball->isHidden());
        EXPECT_EQ(ball->size(), QSize(110, 110));
        EXPECT_EQ(ball->parentWidget(), form->BoxView);
    }
    // The first and the last ball pin down the layout of the row.
    EXPECT_EQ(form->ball1->pos(), QPoint(8, 144));
    EXPECT_EQ(form->ball8->pos(), QPoint(472, 48));
}

// A bus whose timer ticks are woken well ahead of the moment their beats are
// heard, as a sound server's latency has them.
class LeadingBus : public RecordingBus {
public:
    std::chrono::milliseconds lead{0};
    Steady::time_point WakeTime(std::int64_t t) const override { return HeardTime(t) - lead; }
    Steady::time_point HeardTime(std::int64_t t) const override {
        return Steady::time_point(Steady::duration(t));
    }
};

// Paints of the balls, each with the ball shown as it was drawn.
class BallPaints : public QObject {
public:
    explicit BallPaints(const TPendixFrm& form) : form_(form) {
        for (TImage* ball : form.Balls())
            ball->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        const auto balls = form_.Balls();
        const auto k = std::find(balls.begin(), balls.end(), watched) - balls.begin();
        drawn.push_back({static_cast<int>(k) + 1, BallShown(form_), Steady::now()});
        return false;
    }
    struct Paint {
        int ball;
        int shown; // the ball showing as it was drawn (-1: more than one)
        Steady::time_point at;
    };
    std::vector<Paint> drawn;

private:
    const TPendixFrm& form_;
};

// At 400 bpm (a 150 ms interval) with the ticks woken nearly an interval
// ahead of their sound, or more (PipeWire's first ticks, until its requests
// show its cycle), each tick's picture is held until its beat is heard, and
// the next tick comes just after, or before: every ball is still drawn, in
// turn, alone, and none long before its beat.
struct LeadCase {
    const char* what;
    std::chrono::milliseconds lead;
    friend void PrintTo(const LeadCase& c, std::ostream* os) { *os << c.what; }
};

// The bus is installed before the form is made: its timer ticks on the clock
// installed then.
struct InstalledFirst {
    LeadingBus bus;
};

class LeadingDisplayTest : public InstalledFirst,
                           public FormFixture,
                           public ::testing::WithParamInterface<LeadCase> {
protected:
    LeadingDisplayTest() { bus.lead = GetParam().lead; }
};

TEST_P(LeadingDisplayTest, AtA150MsIntervalEveryBallIsDrawnAloneAsItsBeatIsHeard) {
    form->bpLen->SetValue(3);
    form->Beats->SetValue(8);
    form->Tempo->setText(QStringLiteral("400"));
    QTest::mouseClick(form->btView, Qt::LeftButton);
    QTest::qWait(50);
    BallPaints paints(*form);
    const auto run = Steady::now();
    QTest::mouseClick(form->btRun, Qt::LeftButton);
    // Two bars and a half.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.Tones().size() >= 20; }, 20000));
    QTest::mouseClick(form->btRun, Qt::LeftButton);
    const std::size_t ticks = bus.Tones().size();
    // The balls as first drawn, in turn.
    std::vector<int> order;
    for (const BallPaints::Paint& paint : paints.drawn) {
        EXPECT_EQ(paint.shown, paint.ball) << "ball " << paint.ball << " drawn with another";
        if (order.empty() || order.back() != paint.ball) {
            order.push_back(paint.ball);
            // The k-th tick is heard k intervals after Run (the timer's
            // grid starts at the press, a little before it is handled).
            const auto heard = run + order.size() * std::chrono::milliseconds(150);
            EXPECT_GE(paint.at, heard - std::chrono::milliseconds(75))
                << "ball " << paint.ball << " drawn long before its beat";
        }
    }
    // The last tick's ball may still be held as the run stops.
    ASSERT_GE(order.size() + 1, ticks);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], static_cast<int>(i % 8) + 1) << "tick " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Leads, LeadingDisplayTest,
    ::testing::Values(LeadCase{"nearly_the_interval", std::chrono::milliseconds(146)},
                      LeadCase{"beyond_the_interval", std::chrono::milliseconds(180)}),
    PENDULIX_CASE_NAME(what));

TEST_F(MetronomeTest, RealTimerTicksAndPagesDoNotStopIt) {
    form->Tempo->setText(QStringLiteral("400"));
    Start();
    QTest::mouseClick(form->btView, Qt::LeftButton);
    QTest::mouseClick(form->btTune, Qt::LeftButton);
    // qWaitFor runs the event loop, so here the ticks come from the timer itself. At 150 ms a tick
    // three tones take about half a second, and 3000 ms leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.Tones().size() >= 3; }, 3000));
    EXPECT_TRUE(form->btRun->Down());
    // Stops the timer, so no more ticks arrive while the fixture is taken down.
    Start();
}

} // namespace
} // namespace pendulix
