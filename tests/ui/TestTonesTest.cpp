// SPDX-License-Identifier: MIT
#include "FormFixture.h"
#include "RecordingBus.h"

#include "platform/controls/Beep.h"

#include <tuple>
#include <utility>

namespace pendulix {
namespace {

using Tone = RecordingBus::Tone;

// Clicks or keys the test-tone and tuner buttons of the real form and compares what reaches the
// recording bus with the expected tones. Each tone is a pair: a divisor that shrinks as the pitch
// rises, then an iteration count. The base fixture supplies the form, and the two parameterised
// fixtures below reuse this one with their own case tables. Values are set or typed before a
// button is pressed, because the press is what turns them into a tone.
class TestTonesTest : public FormFixture {
protected:
    RecordingBus bus;
};

TEST_F(TestTonesTest, FirstAndOtherBeatTonesAtTheChosenLength) {
    form->bpLen->SetValue(3);
    QTest::mouseClick(form->btTest1, Qt::LeftButton);
    QTest::mouseClick(form->btTest2, Qt::LeftButton);
    // 1000 Hz and 300 Hz, 3001 iterations each.
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{{1193, 3001}, {3977, 3001}}));
}

// Checks the whole log rather than just the tones, so any recorded bus traffic from either button
// fails the test.
TEST_F(TestTonesTest, SilentWhileTheMetronomeRuns) {
    form->btRun->SetDown(true);
    QTest::mouseClick(form->btTest1, Qt::LeftButton);
    QTest::mouseClick(form->btTest2, Qt::LeftButton);
    EXPECT_TRUE(bus.log.empty());
}

// With the sound switch up, one click must still produce exactly one tone; pitch and length are
// left to the other tests.
TEST_F(TestTonesTest, SoundSwitchIsNotConsulted) {
    form->btSound->SetDown(false);
    QTest::mouseClick(form->btTest1, Qt::LeftButton);
    EXPECT_EQ(bus.Tones().size(), 1u);
}

struct TypedCase {
    const char* what;
    const char* field;
    const char* typed;
    const char* button;
    // For the test buttons the count is length times 1000 plus 1, so length 9 gives 9001.
    Tone tone;
};

class TypedValueTest : public TestTonesTest, public ::testing::WithParamInterface<TypedCase> {};

// No Enter or Tab follows the typing, so the click itself has to commit the text before the tone
// is worked out.
TEST_P(TypedValueTest, ClickCommitsTheTypedValueFirst) {
    const TypedCase& c = GetParam();
    // Fixes the count at 1001 for the cases that type a frequency; the length case overwrites it.
    form->bpLen->SetValue(1);
    auto* field = form->findChild<TSpinEdit*>(QString::fromLatin1(c.field));
    field->setFocus(Qt::TabFocusReason);
    // Selecting the old text makes the typed characters replace it instead of joining it.
    field->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(c.typed));
    QTest::mouseClick(form->findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{c.tone})) << c.what;
}

// Out-of-range entries end at the nearest limit: 50 becomes 100 Hz, divisor 11931, and a lone sign
// ends at that same minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedValueTest,
    ::testing::Values(
        TypedCase{
            "9000 typed into the first beat gives 5000 Hz", "bpHi", "9000", "btTest1", {238, 1001}},
        TypedCase{
            "50 typed into the other beats gives 100 Hz", "bpLo", "50", "btTest2", {11931, 1001}},
        TypedCase{"a lone sign gives the minimum", "bpHi", "-", "btTest1", {11931, 1001}},
        TypedCase{"length 20 typed is clamped to 9", "bpLen", "20", "btTest1", {1193, 9001}}),
    PENDULIX_CASE_NAME(what));

// A push button that takes the keyboard focus, and what it sounds (bpLen 1
// on the setup page; spFreq at 440 on the tuner).
struct PushButtonCase {
    // GoogleTest finds this by argument-dependent lookup and prints the button name in failure
    // messages.
    friend void PrintTo(const PushButtonCase& c, std::ostream* os) { *os << c.button; }
    const char* page; // the page button that shows it
    const char* button;
    Tone tone;
};

struct KeyCase {
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const PushButtonCase kPushButtons[] = {
    {"btSetup", "btTest1", {1193, 1001}},
    {"btSetup", "btTest2", {3977, 1001}},
    {"btTune", "btFreq", {2711, 15001}},
};

const KeyCase kPressKeys[] = {
    {"Enter", Qt::Key_Return, Qt::NoModifier},
    {"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier},
    {"Space", Qt::Key_Space, Qt::NoModifier},
};

class FocusedButtonKeyTest
    : public TestTonesTest,
      public ::testing::WithParamInterface<std::tuple<PushButtonCase, KeyCase>> {};

// The page button is clicked first because a widget on a hidden page can't take the focus.
TEST_P(FocusedButtonKeyTest, KeyPressesTheButton) {
    const auto& [c, k] = GetParam();
    form->bpLen->SetValue(1);
    QTest::mouseClick(form->findChild<TSpeedButton*>(QString::fromLatin1(c.page)), Qt::LeftButton);
    auto* button = form->findChild<QPushButton*>(QString::fromLatin1(c.button));
    button->setFocus(Qt::TabFocusReason);
    // Stops here on failure, since the key goes to whichever widget has the focus and later checks
    // would mean nothing.
    ASSERT_TRUE(button->hasFocus());
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    int beeps = 0;
    ScopedBeepHandler countBeeps([&] { ++beeps; });
    // As the keyboard delivers it: to the window, which hands it on.
    QTest::keyClick(form->windowHandle(), k.key, k.modifiers);
    // Exactly one click rules out both an ignored key and a double press.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{c.tone}));
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(button->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusedButtonKeyTest,
                         ::testing::Combine(::testing::ValuesIn(kPushButtons),
                                            ::testing::ValuesIn(kPressKeys)),
                         [](const auto& test_case) {
                             // Builds names such as btTest1_Enter; starting from a std::string
                             // makes + join text, and each button and key pair stays unique.
                             return std::string(std::get<0>(test_case.param).button) + "_" +
                                    std::get<1>(test_case.param).name;
                         });

// Having had the focus must leave nothing behind in btTest2: each of the two Enter keys, sent
// while bpLen is focused, beeps once and sounds no tone.
TEST_F(TestTonesTest, EnterInAFieldStillBeepsAfterAButtonHadTheFocus) {
    int beeps = 0;
    ScopedBeepHandler countBeeps([&] { ++beeps; });
    form->btTest2->setFocus(Qt::TabFocusReason);
    // The next control in the keyboard order: bpLen.
    QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(form->bpLen->hasFocus());
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}})
        QTest::keyClick(form->windowHandle(), key, modifiers);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(bus.log.empty()) << "no button pressed";
    EXPECT_TRUE(form->bpLen->hasFocus());
}

} // namespace
} // namespace pendulix
