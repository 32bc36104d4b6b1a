// SPDX-License-Identifier: MIT
#include "platform/shell/EndSignals.h"
#include "CaseName.h"

#include <QTest>

#include <csignal>
#include <vector>

#include <gtest/gtest.h>

namespace pendulix {
namespace {

struct SignalCase {
    const char* name;
    int signal;
};

class EndSignalsTest : public ::testing::TestWithParam<SignalCase> {};

// The signal reaches the handler on the UI thread, through the event loop,
// and not before: the handler of the signal itself only queues it.
TEST_P(EndSignalsTest, ArrivesThroughTheEventLoop) {
    std::vector<int> seen;
    TEndSignals plumbing([&seen](int signal) { seen.push_back(signal); });
    ASSERT_TRUE(plumbing.Catches(GetParam().signal));
    ASSERT_EQ(std::raise(GetParam().signal), 0);
    EXPECT_TRUE(seen.empty()) << "called from the signal handler";
    EXPECT_TRUE(QTest::qWaitFor([&seen] { return !seen.empty(); }, 2000));
    EXPECT_EQ(seen, std::vector<int>{GetParam().signal});
}

// Whoever started the program with the signal ignored (nohup, a background
// job) keeps it ignored; and once the plumbing is gone, the signal's old
// disposition is back.
TEST_P(EndSignalsTest, LeavesAnIgnoredSignalIgnoredAndRestoresOnDestruction) {
    const int signal = GetParam().signal;
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(signal, &ignore, &saved), 0);
    {
        int calls = 0;
        TEndSignals plumbing([&calls](int) { ++calls; });
        EXPECT_FALSE(plumbing.Catches(signal));
        ASSERT_EQ(std::raise(signal), 0);
        QTest::qWait(50);
        EXPECT_EQ(calls, 0);
    }
    {
        ASSERT_EQ(::sigaction(signal, &saved, nullptr), 0);
        TEndSignals plumbing([](int) {});
        EXPECT_TRUE(plumbing.Catches(signal));
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(signal, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, saved.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalsTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP},
                                           SignalCase{"SIGINT", SIGINT}),
                         PENDULIX_CASE_NAME(name));

} // namespace
} // namespace pendulix
