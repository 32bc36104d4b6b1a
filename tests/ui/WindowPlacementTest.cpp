// SPDX-License-Identifier: MIT
#include "platform/shell/WindowPlacement.h"
#include "platform/shell/HelpViewer.h"
#include "platform/shell/TApplication.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <optional>

#include <gtest/gtest.h>

namespace pendulix {
namespace {

// A screen of 1024 x 768 pixels at a scale of 2 (512 x 384 logical) with a
// 24-pixel panel at the top, and openbox's frame: a 4-pixel border with a
// title bar of 18 under it.
const QRect kSmallScreen(0, 12, 512, 372);
const QMargins kOpenboxFrame(4, 22, 4, 4);

struct CentreCase {
    const char* name;
    QRect available;
    QSize client;
    QMargins frame;
    QPoint topLeft;
};

TEST(CentredFrameTopLeftTest, TheFrameNotTheClientIsCentred) {
    const CentreCase cases[] = {
        {"no frame", {0, 0, 1024, 768}, {298, 202}, {}, {363, 283}},
        // The title bar makes the frame 26 pixels taller than the client, so
        // the frame's corner stands 13 higher than the client alone would put
        // it: centring by the client lowers the box by half a title bar.
        {"openbox frame", {0, 0, 1024, 768}, {298, 202}, kOpenboxFrame, {359, 270}},
        {"below a panel", {0, 24, 1024, 744}, {298, 202}, kOpenboxFrame, {359, 282}},
        {"second screen", {1024, 0, 800, 600}, {298, 202}, kOpenboxFrame, {1271, 186}},
        {"larger than the screen", kSmallScreen, {560, 520}, {}, {-24, -62}},
    };
    for (const CentreCase& c : cases) {
        const QPoint topLeft = CentredFrameTopLeft(c.available, c.client, c.frame);
        EXPECT_EQ(topLeft, c.topLeft) << c.name;
        const QRect outer(topLeft, c.client.grownBy(c.frame));
        EXPECT_LE(std::abs(outer.center().x() - c.available.center().x()), 1) << c.name;
        EXPECT_LE(std::abs(outer.center().y() - c.available.center().y()), 1) << c.name;
    }
}

TEST(FittedClientSizeTest, ShrinksOnlyWhatTheScreenCannotHold) {
    struct Case {
        const char* name;
        QSize wanted;
        QRect available;
        QMargins frame;
        QSize fitted;
    } const cases[] = {
        {"fits", {560, 520}, {0, 0, 1024, 768}, kOpenboxFrame, {560, 520}},
        {"too tall and too wide at scale 2", {560, 520}, kSmallScreen, kOpenboxFrame, {504, 346}},
        {"too tall only", {400, 520}, kSmallScreen, {}, {400, 372}},
        {"exactly the room", {504, 346}, kSmallScreen, kOpenboxFrame, {504, 346}},
        {"no room at all", {560, 520}, {0, 0, 4, 20}, kOpenboxFrame, {1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FittedClientSize(c.wanted, c.available, c.frame), c.fitted) << c.name;
}

// The help viewer's window on the test's screen, beside a main window that
// the window system has framed: whatever size it was left at, it opens no
// larger than the screen holds with its frame, and no part of it beyond the
// screen.
TEST(HelpViewerPlacementTest, OpensWithinItsScreen) {
    QWidget main;
    main.resize(300, 200);
    main.show();
    const QMargins frame = main.windowHandle()->frameMargins();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize room = available.size().shrunkBy(frame);
    struct Case {
        const char* name;
        QSize size;
        std::optional<QPoint> pos;
        QSize shown;
    } const cases[] = {
        {"its own size", {560, 520}, {}, QSize(560, 520).boundedTo(room)},
        {"left taller and wider than the screen", available.size() * 2, {}, room},
        {"left over the bottom right corner",
         {400, 200},
         available.bottomRight() - QPoint(100, 50),
         {400, 200}},
    };
    for (const Case& c : cases) {
        THelpViewer viewer;
        viewer.resize(c.size);
        if (c.pos)
            viewer.move(*c.pos);
        ASSERT_TRUE(viewer.HelpCommand(QStringLiteral("PENDULIX.HLP"), HELP_CONTENTS, 0)) << c.name;
        EXPECT_EQ(viewer.size(), c.shown) << c.name;
        EXPECT_TRUE(available.contains(viewer.frameGeometry())) << c.name;
        viewer.close();
    }
}

} // namespace
} // namespace pendulix
