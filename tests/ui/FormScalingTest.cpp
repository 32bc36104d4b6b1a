// SPDX-License-Identifier: MIT
#include "platform/controls/FormInit.h"
#include "platform/controls/TSpeedButton.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace pendulix {
namespace {

// Checks how a form laid out for 96 dpi is adapted to another font size: FormScaleRatio derives a
// factor from the font, and ScaleFormContents applies it to the widgets below the form. The design
// font is 13 pixels high, 13 * 72 / 96 = 9.75 points, and must give exactly 1.
TEST(FormScalingTest, DesignFontAtTheDesignResolutionNeedsNoScaling) {
    QFont font(QStringLiteral("System"));
    font.setPointSizeF(13 * 72.0 / 96.0);
    // The offscreen platform works at 96 dpi, as the forms were laid out.
    EXPECT_DOUBLE_EQ(FormScaleRatio(font), 1.0);
}

TEST(FormScalingTest, ScalesPositionsSizesConstraintsAndGlyphs) {
    QTemporaryDir dir;
    const QString glyph = dir.filePath(QStringLiteral("g.svg"));
    QFile file(glyph);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><rect width="24" height="24"/></svg>)");
    file.close();

    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* toolbar = new QWidget;
    // A fixed height sets the minimum and the maximum alike, so both limits have to be scaled.
    toolbar->setFixedHeight(30);
    layout->addWidget(toolbar);
    auto* page = new QWidget;
    layout->addWidget(page);
    auto* label = new QLabel(page);
    label->setGeometry(88, 62, 173, 16);
    auto* button = new TSpeedButton(toolbar);
    button->setGeometry(8, 0, 30, 30);
    button->SetGlyphPath(glyph);
    // The layouts place these, a nested one as well as the form's own.
    auto* nested = new QVBoxLayout;
    layout->addLayout(nested);
    auto* nestedPage = new QWidget;
    nested->addWidget(nestedPage);
    // Taken before scaling, because the expected result for widgets in a layout is no change at
    // all.
    const QRect pageBefore = page->geometry();
    const QRect nestedBefore = nestedPage->geometry();

    ScaleFormContents(&form, 1.25);
    EXPECT_EQ(page->geometry(), pageBefore);
    EXPECT_EQ(nestedPage->geometry(), nestedBefore);
    // Each number is scaled by itself and rounded to the nearest: 62 * 1.25 = 77.5 becomes 78, and
    // 173 * 1.25 = 216.25 becomes 216.
    EXPECT_EQ(label->geometry(), QRect(110, 78, 216, 20));
    EXPECT_EQ(button->geometry(), QRect(10, 0, 38, 38));
    // The picture grows with its button: 24 * 1.25 = 30.
    EXPECT_EQ(button->GlyphSize(), QSize(30, 30));
    EXPECT_EQ(toolbar->minimumHeight(), 38);
    EXPECT_EQ(toolbar->maximumHeight(), 38);
    EXPECT_EQ(page->maximumWidth(), QWIDGETSIZE_MAX) << "no limit stays no limit";
}

TEST(FormScalingTest, RatioOneLeavesEverythingAsItIs) {
    QWidget form;
    auto* label = new QLabel(&form);
    label->setGeometry(165, 102, 96, 16);
    ScaleFormContents(&form, 1.0);
    EXPECT_EQ(label->geometry(), QRect(165, 102, 96, 16));
}

} // namespace
} // namespace pendulix
