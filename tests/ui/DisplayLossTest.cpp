// SPDX-License-Identifier: MIT
#include "platform/shell/DisplayLoss.h"
#include "CaseName.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pendulix {
namespace {

struct WarningCase {
    const char* name;
    QtMsgType type;
    const char* text;
    // Qt's words for a lost display, and whether they run the handler.
    bool lossWords;
    bool runs;
};

class DisplayLossWarningTest : public ::testing::TestWithParam<WarningCase> {};

// Qt's own words for a display connection that broke, as its plugins warn
// before they end the program, and nothing else; only as a warning.
TEST_P(DisplayLossWarningTest, OnlyAPluginsLastWordRunsTheHandler) {
    const WarningCase& c = GetParam();
    EXPECT_EQ(TDisplayLoss::IsLossWarning(QString::fromUtf8(c.text)), c.lossWords);
    int calls = 0;
    const TDisplayLoss loss([&calls] { ++calls; });
    const QMessageLogger logger;
    if (c.type == QtWarningMsg)
        logger.warning("%s", c.text);
    else
        logger.info("%s", c.text);
    EXPECT_EQ(calls, c.runs ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Warnings, DisplayLossWarningTest,
    ::testing::Values(
        WarningCase{"X11", QtWarningMsg,
                    "The X11 connection broke (error 1). Did the X11 server die?", true, true},
        WarningCase{"X11WithTheErrorNamed", QtWarningMsg,
                    "The X11 connection broke: I/O error (code 1)", true, true},
        WarningCase{"Wayland", QtWarningMsg,
                    "The Wayland connection broke. Did the Wayland compositor die?", true, true},
        WarningCase{"WaylandProtocolError", QtWarningMsg,
                    "The Wayland connection experienced a fatal error: Protocol error", true, true},
        WarningCase{"OtherWarning", QtWarningMsg, "QXcbConnection: XCB error: 3 (BadWindow)", false,
                    false},
        WarningCase{"TheWordsAsInformation", QtInfoMsg,
                    "The X11 connection broke (error 1). Did the X11 server die?", true, false}),
    PENDULIX_CASE_NAME(name));

// Qt's Wayland plugin may warn on its own event thread: the handler runs on
// the UI thread, while that thread waits for it, and only once, whoever
// warns again.
TEST(DisplayLossTest, AWarningOnAnotherThreadRunsTheHandlerOnceOnTheUiThread) {
    std::vector<QThread*> ranOn;
    const TDisplayLoss loss([&ranOn] { ranOn.push_back(QThread::currentThread()); });
    std::atomic<bool> returned{false};
    std::thread plugin([&returned] {
        qWarning("The Wayland connection broke. Did the Wayland compositor die?");
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The handler waits for the UI thread's event loop, and so does the
    // thread that warned.
    EXPECT_TRUE(ranOn.empty());
    EXPECT_FALSE(returned);
    EXPECT_TRUE(QTest::qWaitFor([&returned] { return returned.load(); }, 5000));
    plugin.join();
    qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    std::thread again(
        [] { qWarning("The X11 connection broke (error 1). Did the X11 server die?"); });
    again.join();
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn.front(), QThread::currentThread());
}

// Once the instance is gone, Qt's warning is only a warning again.
TEST(DisplayLossTest, GoneItRunsNothing) {
    int calls = 0;
    {
        const TDisplayLoss loss([&calls] { ++calls; });
    }
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace pendulix
