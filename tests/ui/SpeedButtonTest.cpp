// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "platform/controls/TSpeedButton.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

namespace pendulix {
namespace {

// Three buttons of one group on one parent, as the page buttons are.
class SpeedButtonGroup {
public:
    // The order of the setters matters: the group and the all-up rule are in place before SetDown,
    // so the initial state is set under the rules being tested. The click handlers capture this,
    // so the object has to stay where it was built; its QWidget member already rules out copying.
    SpeedButtonGroup(int group, bool allowAllUp, std::array<bool, 3> down) {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // The parent owns the buttons and deletes them with itself; the array only points at
            // them.
            buttons[i] = new TSpeedButton(&parent);
            buttons[i]->setGeometry(30 * static_cast<int>(i), 0, 30, 30);
            buttons[i]->SetGroupIndex(group);
            buttons[i]->SetAllowAllUp(allowAllUp);
            buttons[i]->SetDown(down[i]);
            QObject::connect(buttons[i], &QAbstractButton::clicked, &parent, [this, i] {
                ++clicks[i];
                // Read while the signal is being handled, so a flip that came after the signal
                // would show here as the old state.
                downInHandler[i] = buttons[i]->Down();
            });
        }
        parent.resize(90, 30);
        parent.show();
    }

    // Left to right, in the same order as the initial and expected arrays, so that a whole group
    // is compared with one ==.
    std::array<bool, 3> Downs() const {
        return {buttons[0]->Down(), buttons[1]->Down(), buttons[2]->Down()};
    }

    QWidget parent;
    std::array<TSpeedButton*, 3> buttons{};
    std::array<int, 3> clicks{};
    // Stays false for a button whose handler has not run, so it means something only together with
    // a click count above zero.
    std::array<bool, 3> downInHandler{};
};

// The index clicked counts from the left, from 0. The expected states cover all three buttons, so
// a change in a neighbour is caught as well as one in the clicked button.
struct GroupCase {
    const char* what;
    int group;
    bool allowAllUp;
    std::array<bool, 3> initial;
    std::size_t clicked;
    std::array<bool, 3> expected;
};

class SpeedButtonGroupTest : public ::testing::TestWithParam<GroupCase> {};

// Take "allow all up: the down one comes up": button 0 starts down and is clicked, so the group
// ends with none down, the count is 1 and the handler must have read false.
TEST_P(SpeedButtonGroupTest, ClickFollowsTheGroupRules) {
    const GroupCase& c = GetParam();
    SpeedButtonGroup g(c.group, c.allowAllUp, c.initial);
    QTest::mouseClick(g.buttons[c.clicked], Qt::LeftButton);
    EXPECT_EQ(g.Downs(), c.expected) << c.what;
    // The handler always runs, and sees the state after the flip.
    EXPECT_EQ(g.clicks[c.clicked], 1) << c.what;
    EXPECT_EQ(g.downInHandler[c.clicked], c.expected[c.clicked]) << c.what;
}

// The same click on the down button gives two results: without all-up it stays down, with all-up
// it comes up. In the group 0 case SetDown(true) is asked for at the start, and after the click
// the button is still expected to be up.
INSTANTIATE_TEST_SUITE_P(Cases, SpeedButtonGroupTest,
                         ::testing::Values(GroupCase{"one of three: another goes down",
                                                     2,
                                                     false,
                                                     {true, false, false},
                                                     1,
                                                     {false, true, false}},
                                           GroupCase{"one of three: the down one stays down",
                                                     2,
                                                     false,
                                                     {true, false, false},
                                                     0,
                                                     {true, false, false}},
                                           GroupCase{"one of three: none down yet",
                                                     2,
                                                     false,
                                                     {false, false, false},
                                                     2,
                                                     {false, false, true}},
                                           GroupCase{"allow all up: the down one comes up",
                                                     1,
                                                     true,
                                                     {true, false, false},
                                                     0,
                                                     {false, false, false}},
                                           GroupCase{"allow all up: another goes down",
                                                     1,
                                                     true,
                                                     {true, false, false},
                                                     2,
                                                     {false, false, true}},
                                           GroupCase{"allow all up: up goes down",
                                                     3,
                                                     true,
                                                     {false, false, false},
                                                     0,
                                                     {true, false, false}},
                                           GroupCase{"group 0: a push button is never down",
                                                     0,
                                                     false,
                                                     {true, false, false},
                                                     0,
                                                     {false, false, false}}),
                         PENDULIX_CASE_NAME(what));

// The first button is alone in group 1 and the other two share group 2. Putting the last one down
// must lift its neighbour in group 2 and leave group 1 as it was.
TEST(SpeedButtonTest, GroupsOfOneParentAreIndependent) {
    QWidget parent;
    // Declared after the parent, so they are destroyed first and take themselves off its child
    // list. In the other order the parent would delete objects that live on the stack.
    TSpeedButton a(&parent), b(&parent), c(&parent);
    a.SetGroupIndex(1);
    a.SetAllowAllUp(true);
    b.SetGroupIndex(2);
    c.SetGroupIndex(2);
    a.SetDown(true);
    b.SetDown(true);
    c.SetDown(true);
    EXPECT_TRUE(a.Down());
    EXPECT_FALSE(b.Down());
    EXPECT_TRUE(c.Down());
}

// Both buttons use index 4, so only the parent tells the two groups apart: were the index alone to
// count, the second SetDown would lift the first button.
TEST(SpeedButtonTest, SameGroupOnAnotherParentIsAnotherGroup) {
    QWidget left, right;
    TSpeedButton a(&left), b(&right);
    a.SetGroupIndex(4);
    b.SetGroupIndex(4);
    a.SetDown(true);
    b.SetDown(true);
    EXPECT_TRUE(a.Down());
    EXPECT_TRUE(b.Down());
}

TEST(SpeedButtonTest, TakesNoFocusAndShowsItsHint) {
    QWidget parent;
    TSpeedButton button(&parent);
    button.SetHint(QStringLiteral("start"));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button.toolTip(), QStringLiteral("start"));
    parent.show();
    // A real click, since the focus policy alone would not show whether the button takes the focus
    // in its own handling of the mouse.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.hasFocus());
}

// A glyph strip of four 10 x 10 cells, red, green, blue and black, written to
// dir; the path to it.
QString WriteStrip(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("strip.svg"));
    QFile file(path);
    // EXPECT, not ASSERT: the fatal macros return without a value, which does not compile in a
    // function that returns a QString.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="10" viewBox="0 0 40 10">
        <rect x="0" width="10" height="10" fill="#ff0000"/><rect x="10" width="10" height="10" fill="#00ff00"/>
        <rect x="20" width="10" height="10" fill="#0000ff"/><rect x="30" width="10" height="10" fill="#000000"/></svg>)");
    // The file is closed, and so flushed, when it goes out of scope here; callers can load the
    // path at once.
    return path;
}

// Each state is recognised by its colour alone, which also fixes the order of the cells: up is the
// first, disabled the second, down the fourth.
TEST(SpeedButtonTest, FourImageGlyphShowsTheImageOfItsState) {
    QTemporaryDir dir;
    const QString path = WriteStrip(dir);

    QWidget parent;
    TSpeedButton button(&parent);
    button.setGeometry(0, 0, 30, 30);
    button.SetGroupIndex(1);
    button.SetAllowAllUp(true);
    // The strip is 40 wide, so four images make cells of 10 x 10; the size check below rests on
    // this count.
    button.SetNumGlyphs(4);
    button.SetGlyphPath(path);
    EXPECT_EQ(button.GlyphSize(), QSize(10, 10));

    // Grabbing paints the button afresh, so each call sees the current state. At a pixel ratio of
    // 1 a 10 x 10 image centred in 30 x 30 covers pixels 10 to 19, and 11 to 20 when shifted by
    // one: pixel 15 is inside both.
    auto centre = [&] { return button.grab().toImage().pixelColor(15, 15); };
    EXPECT_EQ(centre(), QColor(255, 0, 0)) << "up";
    button.SetDown(true);
    // Down draws one pixel further right and down; the cell is still under the centre.
    EXPECT_EQ(centre(), QColor(0, 0, 0)) << "down";
    // Brought up first, so that green comes from being disabled and not from a mix of disabled and
    // down.
    button.SetDown(false);
    button.setEnabled(false);
    EXPECT_EQ(centre(), QColor(0, 255, 0)) << "disabled";
}

// One step of a button's life, and how many of its images it must draw from
// the picture to paint itself afterwards.
struct PaintStep {
    const char* what;
    std::function<void(TSpeedButton&)> change;
    std::uint64_t renders;
};

// The render counter is shared by all glyphs and is never reset here, so only differences between
// two readings are compared.
TEST(SpeedButtonTest, RepaintsDrawTheKeptImagesAndAChangeDrawsANewOne) {
    QTemporaryDir dir;
    const QString path = WriteStrip(dir);
    QWidget parent;
    TSpeedButton button(&parent);
    button.setGeometry(0, 0, 30, 30);
    button.SetGroupIndex(1);
    button.SetAllowAllUp(true);
    button.SetNumGlyphs(4);
    button.SetGlyphPath(path);
    // Read after the picture is set and before the window shows, so that the first paint is what
    // gets counted.
    const std::uint64_t beforeShow = TGlyph::RenderCount();
    parent.show();
    // Without this wait the first paint could fall into the first step, which expects no drawing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(TGlyph::RenderCount() - beforeShow, 1u) << "shown";

    const auto nothing = [](TSpeedButton&) {};
    // The steps build on each other, so their order is part of the test. "up again" costs 0
    // because the image drawn at the first show is still kept; "down at the new size" costs 1
    // because the earlier down image had the old size. "another picture" loads the same path again
    // and still costs 1, so setting a path drops the kept images.
    const PaintStep steps[] = {
        {"repaint unchanged", nothing, 0},
        {"update and repaint unchanged", [](TSpeedButton& b) { b.update(); }, 0},
        {"down", [](TSpeedButton& b) { b.SetDown(true); }, 1},
        {"repaint down", nothing, 0},
        {"up again", [](TSpeedButton& b) { b.SetDown(false); }, 0},
        {"pressed", [](TSpeedButton& b) { b.setDown(true); }, 1},
        {"released", [](TSpeedButton& b) { b.setDown(false); }, 0},
        {"disabled", [](TSpeedButton& b) { b.setEnabled(false); }, 1},
        {"enabled again", [](TSpeedButton& b) { b.setEnabled(true); }, 0},
        {"scaled: a larger image", [](TSpeedButton& b) { b.ChangeScale(1.5); }, 1},
        {"repaint scaled", nothing, 0},
        {"scaled by 1: the same size", [](TSpeedButton& b) { b.ChangeScale(1.0); }, 0},
        {"down at the new size", [](TSpeedButton& b) { b.SetDown(true); }, 1},
        {"another picture", [&path](TSpeedButton& b) { b.SetGlyphPath(path); }, 1},
        {"a picture of one image", [](TSpeedButton& b) { b.SetNumGlyphs(1); }, 1},
    };
    for (const PaintStep& step : steps) {
        step.change(button);
        // Read after the change, so only what painting draws is counted, not anything the setter
        // itself might draw.
        const std::uint64_t before = TGlyph::RenderCount();
        // Unlike update(), repaint() paints before it returns, so the counter is complete when it
        // is read again.
        button.repaint();
        // The picture a grab paints is the same as the screen's.
        (void)button.grab();
        EXPECT_EQ(TGlyph::RenderCount() - before, step.renders) << step.what;
    }
}

// Works on the glyph without a button, so the pixel ratio can be chosen freely instead of coming
// from the screen.
TEST(SpeedButtonTest, GlyphKeepsOneImagePerStateAndPixelRatio) {
    QTemporaryDir dir;
    TGlyph glyph;
    glyph.Load(WriteStrip(dir), 4);
    struct Ask {
        TGlyph::Image image;
        qreal ratio;
        std::uint64_t renders;
        QSize pixels;
    };
    // The size in pixels is the 10 x 10 cell times the ratio, so ratio 2 gives 20 x 20. The last
    // row asks again for an image drawn before the Down one: it costs 0, so drawing one state does
    // not push out another.
    const Ask asks[] = {
        {TGlyph::Up, 1.0, 1, {10, 10}},   {TGlyph::Up, 1.0, 0, {10, 10}},
        {TGlyph::Up, 2.0, 1, {20, 20}},   {TGlyph::Up, 2.0, 0, {20, 20}},
        {TGlyph::Down, 2.0, 1, {20, 20}}, {TGlyph::Up, 2.0, 0, {20, 20}},
    };
    for (const Ask& ask : asks) {
        const std::uint64_t before = TGlyph::RenderCount();
        const QPixmap pixmap = glyph.Pixmap(ask.image, ask.ratio);
        EXPECT_EQ(TGlyph::RenderCount() - before, ask.renders)
            << "image " << ask.image << " at ratio " << ask.ratio;
        EXPECT_EQ(pixmap.size(), ask.pixels);
        // The ratio has to travel with the pixmap: with it, 20 x 20 pixels at ratio 2 are laid out
        // as 10 x 10.
        EXPECT_EQ(pixmap.devicePixelRatio(), ask.ratio);
    }
    // The up image at ratio 2 is kept at this point, but at 20 x 20. The new size needs 15 x 2 =
    // 30 pixels a side, so the kept one must not be handed out.
    glyph.SetImageSize({15, 15});
    const std::uint64_t before = TGlyph::RenderCount();
    EXPECT_EQ(glyph.Pixmap(TGlyph::Up, 2.0).size(), QSize(30, 30));
    EXPECT_EQ(TGlyph::RenderCount() - before, 1u) << "a new size draws the image again";
}

} // namespace
} // namespace pendulix
