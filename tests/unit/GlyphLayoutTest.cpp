// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "platform/controls/Glyph.h"

#include <gtest/gtest.h>

namespace pendulix {
namespace {

struct LayoutCase {
    const char* what;
    QSize client, glyph, text;
    int margin, spacing;
    QPoint glyphAt, textAt;
};

class GlyphLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(GlyphLayoutTest, PlacesGlyphAndCaption) {
    const auto& c = GetParam();
    const GlyphLayout layout = CalcGlyphLayout(c.client, c.glyph, c.text, c.margin, c.spacing);
    EXPECT_EQ(layout.glyph, c.glyphAt) << c.what;
    EXPECT_EQ(layout.text.x(), c.textAt.x()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlyphLayoutTest,
    ::testing::Values(
        // A lone glyph is centred (the toolbar buttons).
        LayoutCase{"centred glyph", {30, 30}, {24, 24}, {}, -1, 4, {3, 3}, {27, 0}},
        // Flush with the left edge: margin 0, spacing 0 (the sound button).
        LayoutCase{"flush left", {30, 30}, {25, 25}, {}, 0, 0, {0, 3}, {25, 0}},
        LayoutCase{"margin 3", {30, 30}, {21, 20}, {}, 3, 0, {3, 5}, {24, 0}},
        // A caption alone is centred (the octave buttons).
        LayoutCase{"centred caption", {68, 25}, {}, {40, 16}, -1, 4, {14, 13}, {14, 0}},
        // Glyph at margin 2, caption centred in the room beside it (OK button).
        LayoutCase{"bitbtn", {77, 27}, {18, 18}, {17, 14}, 2, -1, {2, 5}, {40, 0}}),
    PENDULIX_CASE_NAME(what));

} // namespace
} // namespace pendulix
