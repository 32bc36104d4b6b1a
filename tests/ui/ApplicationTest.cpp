// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "ModalWatcher.h"
#include "platform/PlatformError.h"
#include "platform/events/EventBoundary.h"
#include "platform/shell/HelpViewer.h"
#include "platform/shell/TApplication.h"
#include "platform/timing/TTimer.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace pendulix {
namespace {

// Checks how errors, help requests and the session hook pass through the shared Application
// object, and how the help viewer answers. An error thrown in a click handler or a timer tick has
// to end up as a message box, which ModalWatcher records in seen; the watcher therefore has to
// exist before the action that opens the box. The help tests either lend Application a recording
// help system for a single call or drive a THelpViewer directly and look at its return value, its
// visibility and any box it raised.
struct BoxTextCase {
    const char* message;
    const char* shown;
};

class ErrorBoxTextTest : public ::testing::TestWithParam<BoxTextCase> {};

TEST_P(ErrorBoxTextTest, AddsTheFullStop) {
    EXPECT_EQ(TApplication::ErrorBoxText(QString::fromUtf8(GetParam().message)),
              QString::fromUtf8(GetParam().shown));
}

// The full stop is added just where it is missing: "Already ends." comes back unchanged, while an
// empty message becomes a lone ".".
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxTextTest,
    ::testing::Values(BoxTextCase{"Unable to write to PENDULIX.INI",
                                  "Unable to write to PENDULIX.INI."},
                      BoxTextCase{"Not enough timers available", "Not enough timers available."},
                      BoxTextCase{"Already ends.", "Already ends."}, BoxTextCase{"", "."}),
    PENDULIX_CASE_NAME(message));

// The limit cuts and never pads: 70 characters come back as 63, and the 14 characters of "Pendulix
// v1.01" come back whole.
TEST(ErrorBoxCaptionTest, TitleIsCutTo63Characters) {
    const QString longTitle(70, u'x');
    EXPECT_EQ(TApplication::ErrorBoxCaption(longTitle), QString(63, u'x'));
    EXPECT_EQ(TApplication::ErrorBoxCaption(QStringLiteral("Pendulix v1.01")),
              QStringLiteral("Pendulix v1.01"));
}

TEST(ApplicationTest, ErrorInAHandlerReachesTheDefaultErrorBoxAndTheLoopGoesOn) {
    QPushButton button(QStringLiteral("fail"));
    int clicks = 0;
    ConnectHandler(&button, &QPushButton::clicked, &button, [&] {
        // Counted before the throw, so clicks shows that the handler ran even though each run ends
        // in an error.
        ++clicks;
        throw EPlatformError("Unable to write to PENDULIX.INI");
    });
    button.show();
    ModalWatcher watcher;
    QTest::mouseClick(&button, Qt::LeftButton);
    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(watcher.seen.size(), 1u);
    const SeenBox& box = watcher.seen.front();
    EXPECT_EQ(box.caption, QStringLiteral("Pendulix v1.01"));
    EXPECT_EQ(box.text, QStringLiteral("Unable to write to PENDULIX.INI."));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_EQ(box.modality, Qt::ApplicationModal);

    // The event loop carries on: the next click is handled as usual.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(watcher.seen.size(), 2u);
}

TEST(ApplicationTest, TimersTickWhileTheErrorBoxIsOpenAndAfterAFailingTick) {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](QObject*) {
        // The failing tick is counted too, so ticks is already 1 when its error is reported.
        if (++ticks == 1)
            throw EPlatformError("first tick failed");
    };
    // Stays at -1 if the watcher's callback never runs, which the last check of this test then
    // reports.
    int ticksWhileOpen = -1;
    ModalWatcher watcher([&] {
        // Counting is relative to the moment the box is up: with before at 1, the wait ends once
        // ticks reaches 4, or after two seconds.
        const int before = ticks;
        (void)QTest::qWaitFor([&] { return ticks >= before + 3; }, 2000);
        ticksWhileOpen = ticks - before;
    });
    timer.SetInterval(10);
    timer.SetEnabled(true);
    // Six ticks are more than the failing one and the three awaited inside the box, so the timer
    // has to keep going after the error.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 6; }, 5000));
    timer.SetEnabled(false);
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen.front().text, QStringLiteral("first tick failed."));
    EXPECT_GE(ticksWhileOpen, 3);
}

class RecordingHelp : public IHelpSystem {
public:
    bool HelpCommand(const QString& file, unsigned command, std::uintptr_t data) override {
        requests.push_back({file, command, data});
        // This is the result the test expects to get back from Application->HelpCommand.
        return true;
    }
    struct Request {
        QString file;
        unsigned command;
        std::uintptr_t data;
    };
    std::vector<Request> requests;
};

// Hooking the store to the session's end says nothing, however often it is
// asked: a program without a sound server prints exactly one line.
TEST(ApplicationTest, StoreOnSessionEndIsSilent) {
    // Static because a Qt message handler is a plain function pointer: the lambda may not capture,
    // but it can reach a static local.
    static QStringList said;
    // The list outlives one run of the test, so a repeated run has to start by emptying it.
    said.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { said << message; });
    Application->StoreOnSessionEnd([] {});
    Application->StoreOnSessionEnd([] {});
    qInstallMessageHandler(previous);
    EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
}

TEST(ApplicationTest, HelpCommandGoesToTheHelpSystemWithTheHelpFile) {
    RecordingHelp help;
    Application->SetHelpSystem(&help);
    EXPECT_TRUE(Application->HelpCommand(HELP_CONTENTS, 0));
    // Taken out before the ASSERT, which may return early and would leave Application holding a
    // pointer to a local object.
    Application->SetHelpSystem(nullptr);
    ASSERT_EQ(help.requests.size(), 1u);
    EXPECT_EQ(help.requests[0].file, QStringLiteral("PENDULIX.HLP"));
    EXPECT_EQ(help.requests[0].command, 3u);
    EXPECT_EQ(help.requests[0].data, 0u);
}

TEST(HelpViewerTest, ShowsTheContentsPageOfTheHelpFile) {
    THelpViewer viewer;
    ASSERT_FALSE(LocateHelpFile(QStringLiteral("PENDULIX.HLP")).isEmpty())
        << "the build puts the help file beside the test program";
    EXPECT_TRUE(viewer.HelpCommand(QStringLiteral("PENDULIX.HLP"), HELP_CONTENTS, 0));
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_TRUE(viewer.Browser()->toPlainText().contains(QStringLiteral("Contents")));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Pendulix Help"));
    // Quitting counts as a handled command: it returns true and hides the window.
    EXPECT_TRUE(viewer.HelpCommand(QStringLiteral("PENDULIX.HLP"), HELP_QUIT, 0));
    EXPECT_FALSE(viewer.isVisible());
}

TEST(HelpViewerTest, MissingFileIsReportedByTheViewer) {
    THelpViewer viewer;
    ModalWatcher watcher;
    EXPECT_FALSE(viewer.HelpCommand(QStringLiteral("NOSUCH.HLP"), HELP_CONTENTS, 0));
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].text, QStringLiteral("Cannot find the help file NOSUCH.HLP."));
    EXPECT_FALSE(viewer.isVisible());
}

TEST(HelpViewerTest, EmptyFileIsReportedByTheViewer) {
    QTemporaryDir data;
    // The help file is looked up in a pendulix folder below XDG_DATA_HOME.
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("pendulix")));
    QFile empty(data.filePath(QStringLiteral("pendulix/EMPTY.HLP")));
    // Opening for writing and closing at once leaves a file of zero bytes.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    THelpViewer viewer;
    ModalWatcher watcher;
    EXPECT_FALSE(viewer.HelpCommand(QStringLiteral("EMPTY.HLP"), HELP_CONTENTS, 0));
    // Put back before the ASSERT below can end the test early.
    qputenv("XDG_DATA_HOME", previous);
    ASSERT_EQ(watcher.seen.size(), 1u);
    // A message of its own, unlike the one for a missing file, shows that the file was found and
    // then turned down.
    EXPECT_EQ(watcher.seen[0].text, QStringLiteral("The help file EMPTY.HLP is empty."));
    EXPECT_FALSE(viewer.isVisible());
}

TEST(HelpViewerTest, OnlyABareNameIsLookedUp) {
    // A name with folders is reduced to its last part: nothing outside the
    // help folders can be opened through it.
    EXPECT_EQ(LocateHelpFile(QStringLiteral("/etc/PENDULIX.HLP")),
              LocateHelpFile(QStringLiteral("PENDULIX.HLP")));
    EXPECT_TRUE(LocateHelpFile(QStringLiteral("../../etc/passwd")).isEmpty());
}

} // namespace
} // namespace pendulix
