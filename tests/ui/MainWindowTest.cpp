// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "FormFixture.h"
#include "RecordingBus.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QWindow>

#include <set>

namespace pendulix {
namespace {

// Drives the main window as a user would, with clicks, keys and menu actions, and compares the
// result with the described layout and behaviour. FormFixture gives each test a fresh, active
// window and an empty configuration folder, so the fields start at their defaults and one test's
// settings cannot reach the next. The toolbar picks one of three pages and starts the metronome,
// which reads its numbers from the setup page even while that page is hidden. Much of the testing
// is about focus, because a spin field corrects its text only when the focus moves on from it.
class MainWindowTest : public FormFixture {};

TEST_F(MainWindowTest, StartState) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pendulix v1.01"));
    EXPECT_FALSE(form->BoxSetup->isHidden());
    EXPECT_TRUE(form->BoxView->isHidden());
    EXPECT_TRUE(form->BoxTune->isHidden());
    EXPECT_TRUE(form->btSetup->Down());
    EXPECT_TRUE(form->btSound->Down());
    EXPECT_FALSE(form->btRun->Down());
    EXPECT_EQ(form->btRun->Hint(), QStringLiteral("start"));
    EXPECT_FALSE(form->Timer1->Enabled());
    // Tag holds the position within the bar: it counts up with the ticks and returns to 0 after
    // the last beat.
    EXPECT_EQ(form->Timer1->Tag(), 0);
    EXPECT_TRUE(form->Beats->hasFocus())
        << "the first control in the keyboard order; focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
}

// The window can grow, not shrink below the room its controls need.
TEST_F(MainWindowTest, NoSmallerThanItsControlsNeed) {
    // The size the window opens with also serves as its minimum, so the small resize below has to
    // end at this size again.
    const QSize design = form->size();
    EXPECT_EQ(form->minimumSize(), design);
    form->resize(100, 100);
    EXPECT_EQ(form->size(), design);
    form->resize(design + QSize(40, 30));
    EXPECT_EQ(form->size(), design + QSize(40, 30));
}

TEST_F(MainWindowTest, ClientAreaIsToolbarAbovePages) {
    // The height is the toolbar's 30 plus the page's 320.
    EXPECT_EQ(form->centralWidget()->size(), QSize(600, 350));
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, 600, 30));
    EXPECT_EQ(form->BoxSetup->geometry(), QRect(0, 30, 600, 320));
    EXPECT_EQ(form->font().family(), QStringLiteral("System"));
    // font() tells what was asked for; QFontInfo tells what the system really supplies, so this
    // also fails when another font size is substituted.
    EXPECT_EQ(QFontInfo(form->font()).pixelSize(), 13);
}

// What differs from one toolbar button to the next. The top edge and the 30 x 30 size are common
// to the row and are written into the test instead.
struct ToolButtonCase {
    const char* name;
    int x;
    const char* hint;
    int group;
    // Whether the group may have no button down. A second click on btRun releases it, while a
    // second click on a page button leaves it down.
    bool allowAllUp;
    bool down;
    QSize glyph;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test besides the one FormFixture derives from.
class ToolbarTest : public FormFixture, public ::testing::WithParamInterface<ToolButtonCase> {};

TEST_P(ToolbarTest, ButtonAsDescribed) {
    const ToolButtonCase& c = GetParam();
    // The lookup goes by object name, so renaming a button in the form makes this return null.
    auto* button = form->findChild<TSpeedButton*>(QString::fromLatin1(c.name));
    ASSERT_NE(button, nullptr) << c.name;
    EXPECT_EQ(button->parentWidget(), form->Panel1);
    EXPECT_EQ(button->geometry(), QRect(c.x, 0, 30, 30)) << c.name;
    EXPECT_EQ(button->Hint(), QString::fromLatin1(c.hint));
    EXPECT_EQ(button->toolTip(), QString::fromLatin1(c.hint));
    EXPECT_EQ(button->accessibleName(), QString::fromLatin1(c.hint)) << "what a screen reader says";
    EXPECT_EQ(button->GroupIndex(), c.group);
    EXPECT_EQ(button->AllowAllUp(), c.allowAllUp);
    EXPECT_EQ(button->Down(), c.down);
    EXPECT_EQ(button->GlyphSize(), c.glyph) << c.name;
    // A click on the toolbar must not take the focus from a field being edited, or it would commit
    // the typed text; HiddenFieldTest builds on this.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
}

// Buttons of one group touch and groups stand 20 apart: btRun ends at 8 + 30 = 38 and btSound
// starts at 58, while btSetup, btView and btTune follow each other at 108, 138 and 168.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ToolbarTest,
    ::testing::Values(ToolButtonCase{"btRun", 8, "start", 1, true, false, {24, 24}},
                      ToolButtonCase{"btSound", 58, "sound", 3, true, true, {25, 25}},
                      ToolButtonCase{"btSetup", 108, "setup", 2, false, true, {24, 24}},
                      ToolButtonCase{"btView", 138, "visual", 2, false, false, {24, 24}},
                      ToolButtonCase{"btTune", 168, "tuner", 2, false, false, {21, 20}},
                      ToolButtonCase{"SpeedButton3", 218, "help", 0, false, false, {26, 25}}),
    PENDULIX_CASE_NAME(name));

// The range, the step and the starting value of one spin field; value has to match the settings'
// default, as no settings file exists when the form is created.
struct FieldCase {
    const char* name;
    QRect geometry;
    int min, max, step, value;
};

class SetupPageTest : public FormFixture, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(SetupPageTest, SpinFieldAsDescribed) {
    const FieldCase& c = GetParam();
    auto* field = form->findChild<TSpinEdit*>(QString::fromLatin1(c.name));
    ASSERT_NE(field, nullptr) << c.name;
    EXPECT_EQ(field->parentWidget(), form->BoxSetup);
    EXPECT_EQ(field->geometry(), c.geometry) << c.name;
    EXPECT_EQ(field->MinValue(), c.min);
    EXPECT_EQ(field->MaxValue(), c.max);
    EXPECT_EQ(field->Increment(), c.step);
    // With no settings file: the settings' defaults.
    EXPECT_EQ(field->Value(), c.value);
}

// The two pitches move in steps of 100 Hz and have different upper limits, 5000 for the first beat
// and 4000 for the others.
INSTANTIATE_TEST_SUITE_P(
    Fields, SetupPageTest,
    ::testing::Values(FieldCase{"Tempo", {280, 56, 57, 26}, 10, 400, 1, 120},
                      FieldCase{"Beats", {280, 96, 57, 26}, 1, 8, 1, 4},
                      FieldCase{"bpLen", {280, 168, 57, 26}, 1, 9, 1, 3},
                      FieldCase{"bpHi", {280, 208, 57, 26}, 100, 5000, 100, 1000},
                      FieldCase{"bpLo", {280, 248, 57, 26}, 100, 4000, 100, 300}),
    PENDULIX_CASE_NAME(name));

TEST_F(MainWindowTest, SetupLabelsAndTestButtons) {
    struct Label {
        QWidget* widget;
        QRect geometry;
        const char* text;
    };
    const Label labels[] = {
        {form->Label1, {88, 62, 173, 16}, "Tempo (beats per minute) :"},
        {form->Label2, {165, 102, 96, 16}, "Beats per bar :"},
        {form->Label5, {175, 174, 86, 16}, "Beep length :"},
        {form->Label3, {128, 214, 133, 16}, "Beep first beat (Hz) :"},
        {form->Label4, {112, 254, 149, 16}, "Beep other beats (Hz) :"},
    };
    for (const Label& l : labels) {
        EXPECT_EQ(l.widget->geometry(), l.geometry) << l.text;
        // QRect::right() is the last column inside the rectangle, hence the + 1: a label at 88
        // that is 173 wide ends at 261.
        EXPECT_EQ(l.widget->geometry().right() + 1, 261) << "every label ends at x = 261";
        auto* label = qobject_cast<QLabel*>(l.widget);
        EXPECT_EQ(label->text(), QString::fromUtf8(l.text));
        // The text fits its box in the font the window uses.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), l.geometry.width())
            << l.text;
    }
    // Each test button shares the top edge of the pitch field it belongs to, 208 for bpHi and 248
    // for bpLo.
    EXPECT_EQ(form->btTest1->geometry(), QRect(360, 208, 57, 25));
    EXPECT_EQ(form->btTest2->geometry(), QRect(360, 248, 57, 25));
    EXPECT_EQ(form->btTest1->text(), QStringLiteral("Test..."));
    EXPECT_EQ(form->btTest2->text(), QStringLiteral("Test..."));
    // Unlike the toolbar's buttons, these take the focus when clicked, which makes the field just
    // edited commit its text.
    EXPECT_NE(form->btTest1->focusPolicy() & Qt::ClickFocus, 0);
}

TEST_F(MainWindowTest, KeyboardOrderOfTheSetupPage) {
    // Tab does not follow the order on the screen: Tempo, the topmost field, comes last.
    const std::vector<QWidget*> order = {form->Beats,   form->bpHi,  form->bpLo, form->btTest1,
                                         form->btTest2, form->bpLen, form->Tempo};
    form->Beats->setFocus(Qt::TabFocusReason);
    // Runs up to and including size(), so the last step checks the wrap: at i = 7 the index 7 % 7
    // is 0, and the focus must be back on Beats.
    for (std::size_t i = 1; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i % order.size()]) << "step " << i;
    }
}

TEST_F(MainWindowTest, TestButtonClickCommitsATypedValue) {
    form->bpHi->setFocus(Qt::TabFocusReason);
    // 9000 lies above the field's maximum of 5000. Setting the text does not correct it; that
    // waits until the focus leaves.
    form->bpHi->setText(QStringLiteral("9000"));
    QTest::mouseClick(form->btTest1, Qt::LeftButton);
    EXPECT_TRUE(form->btTest1->hasFocus());
    EXPECT_EQ(form->bpHi->text(), QStringLiteral("5000"));
}

struct PageCase {
    const char* button;
    // The object name of the one page that has to show; the other two have to be hidden.
    const char* visible;
};

class PageSwitchTest : public FormFixture, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageSwitchTest, OnePageShowsAtATime) {
    auto* button = form->findChild<TSpeedButton*>(QString::fromLatin1(GetParam().button));
    // Twice: a click on the button already down leaves the same page showing.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button->Down());
        for (QWidget* page :
             {static_cast<QWidget*>(form->BoxSetup), static_cast<QWidget*>(form->BoxView),
              static_cast<QWidget*>(form->BoxTune)}) {
            // One comparison covers both directions: the named page must show, and a page with
            // another name must not.
            EXPECT_EQ(!page->isHidden(), page->objectName() == QLatin1String(GetParam().visible))
                << page->objectName().toStdString() << " after " << GetParam().button;
        }
    }
    // Counted over the whole group, because the check above looks at the clicked button alone and
    // would miss a second one left down.
    int down = 0;
    for (auto* b : {form->btSetup, form->btView, form->btTune})
        down += b->Down() ? 1 : 0;
    EXPECT_EQ(down, 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageSwitchTest,
                         ::testing::Values(PageCase{"btSetup", "BoxSetup"},
                                           PageCase{"btView", "BoxView"},
                                           PageCase{"btTune", "BoxTune"}),
                         PENDULIX_CASE_NAME(button));

struct SwitchCase {
    // GoogleTest finds this function through the argument's type and prints the case readably
    // instead of as raw bytes.
    friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.from << " to " << c.to; }
    const char* from; // the page button pressed before
    const char* to;
};

// Compares two pictures of the same page, one taken after the events have settled and one right
// after switching to it, so anything left over from the previous page shows up as differing
// pixels.
class PageSwitchPaintTest : public FormFixture, public ::testing::WithParamInterface<SwitchCase> {
protected:
    void Press(const char* button) {
        QTest::mouseClick(form->findChild<TSpeedButton*>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    }
    // Delivers what is already posted, then lets the event loop handle the rest, so that pending
    // layout and paint work is done before a picture is taken.
    static void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // The client area below the toolbar, as the window would paint it now.
    QImage PageArea() const { return form->ClientArea->grab(QRect(0, 30, 600, 320)).toImage(); }
};

TEST_P(PageSwitchPaintTest, PageLooksAsFreshlyShownAtOnce) {
    // No control with the focus: its frame would tell the two pictures apart.
    form->setFocus(Qt::OtherFocusReason);
    // The reference picture comes first. The window opens on the setup page, so for btSetup this
    // click changes nothing and the page is simply settled.
    Press(GetParam().to);
    Settle();
    const QImage fresh = PageArea();
    // Leaves the page again and settles, so that the switch under test starts from a fully painted
    // other page.
    Press(GetParam().from);
    Settle();

    Press(GetParam().to);
    // Before the event loop runs again: what a paint that comes first (an
    // expose from the window manager, say) would show.
    const QImage switched = PageArea();
    // The loops below use the size of fresh for both pictures, so a smaller switched would be read
    // outside its bounds.
    ASSERT_EQ(switched.size(), fresh.size());
    int stray = 0;
    // A set keeps the rows sorted and without repeats, so its two ends are the first and last row
    // with a difference.
    std::set<int> rows;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x)
            if (switched.pixel(x, y) != fresh.pixel(x, y)) {
                ++stray;
                rows.insert(y);
            }
    EXPECT_EQ(stray, 0) << "stray pixels in " << rows.size() << " rows of the page, from row "
                        << (rows.empty() ? -1 : *rows.begin()) << " to "
                        << (rows.empty() ? -1 : *rows.rbegin());

    // Every page fills the client area, the hidden ones too.
    for (QWidget* page :
         {static_cast<QWidget*>(form->BoxSetup), static_cast<QWidget*>(form->BoxView),
          static_cast<QWidget*>(form->BoxTune)}) {
        const QRect g = page->geometry();
        EXPECT_EQ(g, QRect(0, 30, 600, 320))
            << page->objectName().toStdString() << (page->isHidden() ? " (hidden)" : "") << " at "
            << g.x() << "," << g.y() << " measures " << g.width() << " x " << g.height();
    }
}

// The six ordered pairs of three pages, since what is left behind depends on the page that was
// showing before.
INSTANTIATE_TEST_SUITE_P(
    Switches, PageSwitchPaintTest,
    ::testing::Values(SwitchCase{"btSetup", "btView"}, SwitchCase{"btSetup", "btTune"},
                      SwitchCase{"btView", "btSetup"}, SwitchCase{"btView", "btTune"},
                      SwitchCase{"btTune", "btSetup"}, SwitchCase{"btTune", "btView"}),
    [](const auto& test_case) {
        // Test names may hold only letters, digits and underscores, so the pair is joined as in
        // btSetup_to_btView.
        return std::string(test_case.param.from) + "_to_" + test_case.param.to;
    });

// A number typed above the range of the field that has the focus, not yet
// committed when the setup page is left by a toolbar button.
struct UncommittedCase {
    friend void PrintTo(const UncommittedCase& c, std::ostream* os) {
        *os << c.field << " = " << c.typed;
    }
    const char* field;
    const char* typed;
    // What the metronome makes of the setup page with the number as typed.
    int interval_ms;
    // The number of ticks in one bar.
    int beats;
    // The text once the focus moves on from the field.
    const char* committed;
};

struct LeaveCase {
    friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.button; }
    const char* button;
    // Where Tab takes the focus on the page shown; nullptr: nowhere, the form
    // keeps it.
    const char* tabTo;
};

// 12 beats are counted as typed, at the default tempo: 60000 / 120 = 500 ms. A tempo of 450 runs
// at 150 ms, which is 60000 / 400, the field's maximum; 60000 / 450 would be about 133. The last
// column is the text after the focus has moved on.
const UncommittedCase kUncommitted[] = {
    {"Beats", "12", 500, 12, "8"},
    {"Tempo", "450", 150, 4, "400"},
};

// The visual page has no control that Tab can reach, so the form keeps the focus there; the tuner
// page has its frequency field.
const LeaveCase kLeaves[] = {{"btView", nullptr}, {"btTune", "spFreq"}};

// Combines each uncommitted number with each way of leaving the page, four cases in all.
class HiddenFieldTest
    : public FormFixture,
      public ::testing::WithParamInterface<std::tuple<UncommittedCase, LeaveCase>> {
protected:
    const UncommittedCase& Typed() const { return std::get<0>(GetParam()); }
    const LeaveCase& Leave() const { return std::get<1>(GetParam()); }
    // Returns null when no child has that name and type.
    template <typename T> T* Find(const char* name) const {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    // The spin field that this case types into.
    TSpinEdit* Field() const { return Find<TSpinEdit>(Typed().field); }

    // The user's way there: click into the field, type over it, start the
    // metronome and switch pages with the toolbar, none of which takes the
    // focus from the field.
    void TypeStartAndLeave() {
        QTest::mouseClick(Field(), Qt::LeftButton);
        // An ASSERT in a helper returns from the helper alone, and compiles only because the
        // function returns void.
        ASSERT_TRUE(Field()->hasFocus());
        // With everything selected, the first key replaces the old text instead of adding to it.
        Field()->selectAll();
        QTest::keyClicks(Field(), QString::fromLatin1(Typed().typed));
        ASSERT_EQ(Field()->text(), QString::fromLatin1(Typed().typed));
        // Started while the number is still uncommitted, so the metronome has to read the text as
        // it stands.
        QTest::mouseClick(form->btRun, Qt::LeftButton);
        ASSERT_TRUE(form->btRun->Down());
        QTest::mouseClick(Find<TSpeedButton>(Leave().button), Qt::LeftButton);
        ASSERT_TRUE(form->BoxSetup->isHidden());
    }
    // A key as the keyboard delivers it (to the window, which hands it to its
    // focused widget) and once more straight to the focused widget.
    void Press(Qt::Key key) {
        QTest::keyClick(form->windowHandle(), key);
        // Asked for anew after the first key, which may itself have moved the focus.
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, key);
    }
    // Used in failure messages, where the focus may be on no widget at all.
    std::string FocusName() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName().toStdString() : std::string("nothing");
    }

    // A member of the derived class, so it is set up after the form exists and goes away before
    // the form does.
    RecordingBus bus;
};

TEST_P(HiddenFieldTest, LeftPageGivesTheFocusToTheFormAndKeepsTheTextAsTyped) {
    TypeStartAndLeave();
    EXPECT_FALSE(Field()->hasFocus());
    // Hiding the page must hand the focus to the form itself, not to another control and not to
    // nothing, so that later keys still have somewhere harmless to go.
    EXPECT_EQ(QApplication::focusWidget(), form.get()) << "focus is on " << FocusName();
    EXPECT_TRUE(form->hasFocus());

    // Each of these would change the field's text if it reached the field.
    for (Qt::Key key : {Qt::Key_9, Qt::Key_Up, Qt::Key_Down, Qt::Key_Backspace, Qt::Key_Backspace,
                        Qt::Key_Delete, Qt::Key_Minus})
        Press(key);
    EXPECT_EQ(Field()->text().toStdString(), Typed().typed) << "neither typed into nor clamped";
    EXPECT_EQ(QApplication::focusWidget(), form.get()) << "focus is on " << FocusName();

    // The metronome reads the number as typed: restarted, its interval from
    // the tempo; a bar (ticked by hand, stopped so no real tick comes
    // between) as long as the beats.
    QTest::mouseClick(form->btRun, Qt::LeftButton);
    // The metronome has been running since TypeStartAndLeave, so the click above stops it and this
    // one starts it with an interval worked out anew.
    QTest::mouseClick(form->btRun, Qt::LeftButton);
    EXPECT_EQ(form->Timer1->Interval(), Typed().interval_ms);
    QTest::mouseClick(form->btRun, Qt::LeftButton);
    // With a timer still running, a real tick could slip in and spoil the count below.
    ASSERT_FALSE(form->Timer1->Enabled());
    for (int beat = 1; beat < Typed().beats; ++beat)
        form->Timer1Timer(form->Timer1);
    // For 12 beats the loop makes 11 calls and Tag stands at 11; the twelfth call, below, closes
    // the bar and brings it back to 0.
    EXPECT_EQ(form->Timer1->Tag(), Typed().beats - 1);
    form->Timer1Timer(form->Timer1);
    EXPECT_EQ(form->Timer1->Tag(), 0);
}

TEST_P(HiddenFieldTest, TabAndAClickBringTheFocusBackToTheControls) {
    TypeStartAndLeave();
    QTest::mouseClick(form->btRun, Qt::LeftButton); // stop: no ticks meanwhile
    QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
    // Without a target the focus has to stay on the form.
    if (Leave().tabTo)
        EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(Leave().tabTo))
            << "focus is on " << FocusName();
    else
        EXPECT_EQ(QApplication::focusWidget(), form.get()) << "focus is on " << FocusName();

    // Back on the setup page: nothing has the focus until Tab or a click.
    QTest::mouseClick(form->btSetup, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), form.get()) << "focus is on " << FocusName();
    QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Beats)
        << "the first control in the keyboard order";
    QTest::mouseClick(Field(), Qt::LeftButton);
    EXPECT_TRUE(Field()->hasFocus());
    // Neither hiding the page, showing it again nor clicking into the field counts as leaving it,
    // so the text is still uncorrected.
    EXPECT_EQ(Field()->text().toStdString(), Typed().typed);
    // The field commits as ever once the focus moves on from it.
    QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
    EXPECT_FALSE(Field()->hasFocus());
    // Now the limit applies: 12 becomes 8, and 450 becomes 400.
    EXPECT_EQ(Field()->text().toStdString(), Typed().committed);
}

INSTANTIATE_TEST_SUITE_P(Cases, HiddenFieldTest,
                         ::testing::Combine(::testing::ValuesIn(kUncommitted),
                                            ::testing::ValuesIn(kLeaves)),
                         [](const auto& test_case) {
                             // Gives names such as Beats_btView_0.
                             return std::string(std::get<0>(test_case.param).field) + "_" +
                                    std::get<1>(test_case.param).button + "_" +
                                    std::to_string(test_case.index);
                         });

TEST_F(MainWindowTest, PageSwitchingLeavesTheOtherToggles) {
    // Moved away from its starting state, which is down, so that a page switch that reset the
    // other buttons would be noticed.
    form->btSound->SetDown(false);
    QTest::mouseClick(form->btView, Qt::LeftButton);
    QTest::mouseClick(form->btTune, Qt::LeftButton);
    EXPECT_FALSE(form->btSound->Down());
    EXPECT_FALSE(form->btRun->Down());
}

TEST_F(MainWindowTest, MenuAsDescribed) {
    EXPECT_EQ(form->menuBar(), form->Menu1);
    EXPECT_EQ(form->Setup1->title(), QStringLiteral("&File"));
    EXPECT_EQ(form->Exit1->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(form->Help1->title(), QStringLiteral("&Help"));
    EXPECT_EQ(form->HelpMe1->text(), QStringLiteral("HelpMe!"));
    EXPECT_EQ(form->HelpMe1->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(form->About1->text(), QStringLiteral("About..."));
    EXPECT_EQ(form->Setup1->actions(), QList<QAction*>{form->Exit1});
    // The outer parentheses keep the macro from taking the comma inside the braces for one between
    // its arguments.
    EXPECT_EQ(form->Help1->actions(), (QList<QAction*>{form->HelpMe1, form->About1}));
}

TEST_F(MainWindowTest, F1MenuAndQuestionMarkAllAskForTheContents) {
    QTest::keyClick(form.get(), Qt::Key_F1);
    form->HelpMe1->trigger();
    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    // Each of the three ways has to produce this same request, which is why it appears three times
    // in the expected list.
    const RecordingHelpSystem::Request contents{QStringLiteral("PENDULIX.HLP"), HELP_CONTENTS, 0};
    EXPECT_EQ(help.requests,
              (std::vector<RecordingHelpSystem::Request>{contents, contents, contents}));
    // The help button is in group 0 and so does not stay down after a click.
    EXPECT_FALSE(form->SpeedButton3->Down());
}

// The help window opened from the main window belongs to it (X11's
// WM_TRANSIENT_FOR, which Qt writes for dialogs alone; Wayland's set_parent),
// with a window's buttons still; once the main window is off the screen it
// is a window of its own again, not a dialog of nothing.
TEST_F(MainWindowTest, HelpWindowIsTheMainWindowsTransientWhileThatIsShown) {
    // With the fixture's recorder taken out, a help request opens the real viewer window.
    Application->SetHelpSystem(nullptr);
    // The order matters: the third case repeats the first after the second, so ownership has to be
    // dropped and then taken up again.
    struct Case {
        const char* name;
        bool mainShown;
        Qt::WindowType type;
        bool owned;
    } const cases[] = {
        {"main window shown", true, Qt::Dialog, true},
        {"main window hidden", false, Qt::Window, false},
        {"main window shown again", true, Qt::Dialog, true},
    };
    for (const Case& c : cases) {
        // Set before the request, since the viewer's kind of window depends on whether the main
        // window is showing at that moment.
        form->setVisible(c.mainShown);
        ASSERT_TRUE(Application->HelpCommand(HELP_CONTENTS, 0)) << c.name;
        QWidget* viewer = nullptr;
        // The viewer is found among the top-level windows by its object name.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QStringLiteral("HelpViewer"))
                viewer = window;
        ASSERT_NE(viewer, nullptr) << c.name;
        ASSERT_TRUE(viewer->isVisible()) << c.name;
        ASSERT_NE(viewer->windowHandle(), nullptr) << c.name;
        EXPECT_EQ(viewer->windowType(), c.type) << c.name;
        // For the hidden main window a null parent is expected, not merely one that cannot be
        // seen.
        EXPECT_EQ(viewer->windowHandle()->transientParent(),
                  c.owned ? form->windowHandle() : nullptr)
            << c.name;
        EXPECT_TRUE(viewer->windowFlags() & Qt::WindowMinimizeButtonHint) << c.name;
        EXPECT_TRUE(viewer->windowFlags() & Qt::WindowMaximizeButtonHint) << c.name;
        EXPECT_TRUE(viewer->windowFlags() & Qt::WindowCloseButtonHint) << c.name;
        // Closed after each case, so that the visibility check in the next one proves that the new
        // request opened it.
        viewer->close();
    }
    // Back to the recorder the fixture installed.
    Application->SetHelpSystem(&help);
}

// Counts the close requests that reach the main window.
class CloseCounter : public QObject {
public:
    int closes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close)
            ++closes;
        // False lets the event go on to the window, which still has to handle it and close.
        return false;
    }
};

TEST_F(MainWindowTest, ExitClosesThroughTheSamePathAsTheFrame) {
    CloseCounter counter;
    form->installEventFilter(&counter);
    form->Exit1->trigger();
    // Exactly one close event shows that Exit goes through the window's own close handling rather
    // than just hiding it or ending the program.
    EXPECT_EQ(counter.closes, 1);
    EXPECT_FALSE(form->isVisible());

    // Shown again so that the second close starts from a visible window; the counter runs on,
    // hence 2 below.
    form->show();
    form->close();
    EXPECT_EQ(counter.closes, 2);
    EXPECT_FALSE(form->isVisible());
}

} // namespace
} // namespace pendulix
