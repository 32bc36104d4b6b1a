// SPDX-License-Identifier: MIT
#include "FormFixture.h"

#include <QKeyEvent>
#include <QWindow>

#include <utility>
#include <vector>

namespace pendulix {
namespace {

// Drives the about box through the main window's own menu action and checks what the user and the
// window system get from it. One test reads the box while it is hidden; the others go through
// ShowAboutAnd, which queues a callback, triggers the action and comes back once the callback has
// closed the box. What holds only while the box shows, such as window flags, frame, focus and
// transient parent, is copied to locals inside the callback and judged afterwards. A callback that
// left the box open would keep the test inside the modal loop.
class AboutBoxTest : public FormFixture {
protected:
    // Opens the about box from the menu and runs act inside its modal loop;
    // act must close it. Returns whether the modal showing returned.
    bool ShowAboutAnd(std::function<void(QWidget*)> act) {
        bool shownModal = false;
        // Has to be set up before the trigger below, which does not return until the box is
        // closed. The callback keeps a reference to shownModal but its own copy of act. If another
        // dialog were the modal one, act would still run and the result would be false.
        WhenModal([&, act](QWidget* modal) {
            shownModal = modal == about.get();
            act(modal);
        });
        form->About1->trigger();
        return shownModal;
    }
};

TEST_F(AboutBoxTest, CreatedHiddenWithItsContent) {
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about->size(), QSize(298, 202));
    EXPECT_EQ(about->minimumSize(), about->maximumSize()) << "a dialog frame is not sizeable";
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(about->Panel1->geometry(), QRect(8, 8, 281, 153));
    EXPECT_EQ(about->Panel1->BevelInner(), QStringLiteral("bvRaised"));
    EXPECT_EQ(about->Panel1->BevelOuter(), QStringLiteral("bvLowered"));
    EXPECT_EQ(about->ProgramIcon->geometry(), QRect(32, 24, 32, 32));
    EXPECT_FALSE(about->ProgramIcon->isEnabled());
    EXPECT_EQ(about->ProductName->text(), QStringLiteral("Pendulix v1.01"));
    EXPECT_EQ(about->ProductName->pos(), QPoint(88, 16));
    EXPECT_TRUE(about->ProductName->font().bold());
    EXPECT_EQ(about->OKButton->geometry(), QRect(111, 170, 77, 27));
    EXPECT_EQ(about->OKButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(about->OKButton->isDefault());
    // Every text line is filled in and stays inside the panel.
    for (QLabel* label :
         {about->Version, about->Label1, about->Copyright, about->Label2, about->Label3}) {
        EXPECT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
        // QRect::right() is the last column inside the rectangle. With the panel 281 wide the
        // limit is 278, so columns 279 and 280 at the right edge stay clear of text.
        EXPECT_LE(label->geometry().right(), about->Panel1->width() - 3)
            << label->objectName().toStdString();
    }
}

TEST_F(AboutBoxTest, ShownWithADialogFrameOfFixedSizeAndACloseBoxOnly) {
    // What the window system is told while it shows: the frame a window
    // manager draws comes from these.
    Qt::WindowFlags flags;
    QSize size, minimum, maximum;
    // Starts as true, the value the test rejects, so a callback that never ran cannot pass for a
    // box without a grip.
    bool sizeGrip = true;
    EXPECT_TRUE(ShowAboutAnd([&](QWidget* modal) {
        // Without a native window the flags stay empty and the sizes stay invalid (-1 by -1), so
        // the checks below fail instead of a null pointer being read.
        if (QWindow* window = modal->windowHandle()) {
            flags = window->flags();
            size = window->size();
            minimum = window->minimumSize();
            maximum = window->maximumSize();
        }
        sizeGrip = about->isSizeGripEnabled();
        about->OKButton->click();
    }));
    // The mask drops the hint bits and leaves the window type. The types share bits (Dialog
    // contains Window's), so only an equality test tells them apart.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    for (auto [hint, name] : {std::pair{Qt::WindowTitleHint, "title"},
                              std::pair{Qt::WindowSystemMenuHint, "system menu"},
                              std::pair{Qt::WindowCloseButtonHint, "close box"}})
        EXPECT_TRUE(flags & hint) << "has a " << name;
    for (auto [hint, name] : {std::pair{Qt::WindowMinimizeButtonHint, "minimise"},
                              std::pair{Qt::WindowMaximizeButtonHint, "maximise"},
                              std::pair{Qt::WindowContextHelpButtonHint, "help"},
                              std::pair{Qt::FramelessWindowHint, "frameless"}})
        EXPECT_FALSE(flags & hint) << "no " << name << " hint";
    EXPECT_EQ(size, QSize(298, 202));
    EXPECT_EQ(minimum, size) << "the frame cannot be sized";
    EXPECT_EQ(maximum, size) << "the frame cannot be sized, nor maximised";
    EXPECT_FALSE(sizeGrip);
}

TEST_F(AboutBoxTest, EnterClosesItAndTheMainWindowWasDisabled) {
    bool mainBlocked = false;
    bool okFocused = false;
    EXPECT_TRUE(ShowAboutAnd([&](QWidget* modal) {
        mainBlocked = QApplication::activeModalWidget() == modal && modal->isModal();
        okFocused = about->OKButton->hasFocus();
        QTest::keyClick(modal, Qt::Key_Return);
    }));
    EXPECT_TRUE(mainBlocked);
    EXPECT_TRUE(okFocused);
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(about->result(), QDialog::Accepted) << "the OK button's modal result";
}

TEST_F(AboutBoxTest, EscapeDoesNotCloseItOkDoes) {
    bool visibleAfterEscape = false;
    EXPECT_TRUE(ShowAboutAnd([&](QWidget* modal) {
        QTest::keyClick(modal, Qt::Key_Escape);
        // Lets events run for 20 ms, so a close that Escape had merely queued would take effect
        // before the visibility is read.
        QTest::qWait(20);
        visibleAfterEscape = modal->isVisible();
        QTest::mouseClick(about->OKButton, Qt::LeftButton);
    }));
    EXPECT_TRUE(visibleAfterEscape);
    EXPECT_FALSE(about->isVisible());
}

TEST_F(AboutBoxTest, SystemMenuCloseClosesItWithNoResult) {
    EXPECT_TRUE(ShowAboutAnd([](QWidget* modal) { modal->close(); }));
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(about->result(), QDialog::Rejected);
}

TEST_F(AboutBoxTest, ShowsTheSameContentASecondTime) {
    QString first, second;
    ShowAboutAnd([&](QWidget*) {
        first = about->ProductName->text() + about->Version->text();
        about->OKButton->click();
    });
    ShowAboutAnd([&](QWidget*) {
        second = about->ProductName->text() + about->Version->text();
        about->OKButton->click();
    });
    // Two callbacks that never ran would leave both strings empty and therefore equal; this rules
    // that out.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(first, second);
}

// The window system is told the box belongs to the main window (X11's
// WM_TRANSIENT_FOR, Wayland's set_parent): on every showing, not only the
// first.
TEST_F(AboutBoxTest, TransientForTheMainWindowOnEveryShowing) {
    for (int showing = 0; showing < 2; ++showing) {
        const QWindow* parent = nullptr;
        EXPECT_TRUE(ShowAboutAnd([&](QWidget* modal) {
            if (const QWindow* window = modal->windowHandle())
                parent = window->transientParent();
            about->OKButton->click();
        }));
        // A null handle here would equal a parent that was never found, and the comparison below
        // would pass for nothing.
        ASSERT_NE(form->windowHandle(), nullptr);
        EXPECT_EQ(parent, form->windowHandle()) << "showing " << showing + 1;
    }
}

TEST_F(AboutBoxTest, CentredWithItsFrameOnEveryShowing) {
    const QRect available = about->screen()->availableGeometry();
    std::vector<QRect> frames;
    for (int showing = 0; showing < 3; ++showing)
        ShowAboutAnd([&](QWidget*) {
            // frameGeometry() takes in the title bar and borders, while geometry() would give the
            // content alone and hide an offset caused by the frame.
            frames.push_back(about->frameGeometry());
            about->OKButton->click();
        });
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_GT(frames[0].height(), about->height()) << "the test's window system draws a frame";
    for (const QRect& frame : frames) {
        EXPECT_EQ(frame, frames[0]) << "the box moved between showings";
        // QRect::center() works in whole pixels: a width of 298 starting at 0 has its centre at
        // 148, not 148.5. Two such roundings can differ by one, hence the tolerance.
        EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1);
    }
}

TEST_F(AboutBoxTest, MainWindowShortcutsDoNothingWhileItShows) {
    bool helpWithoutTheBox = false;
    ShowAboutAnd([&](QWidget*) {
        // Through the window system to the main window, as a user's keys
        // come: the box being modal must keep its shortcuts from acting.
        QTest::keyClick(form->windowHandle(), Qt::Key_F1);
        // The check that the main window is still visible covers this key, as the empty request
        // list covers F1.
        QTest::keyClick(form->windowHandle(), Qt::Key_X, Qt::AltModifier);
        about->OKButton->click();
    });
    EXPECT_TRUE(help.requests.empty());
    EXPECT_TRUE(form->isVisible());
    // The same key acts once the box is gone (so it does reach the window).
    form->activateWindow();
    (void)QTest::qWaitForWindowActive(form.get());
    QTest::keyClick(form->windowHandle(), Qt::Key_F1);
    helpWithoutTheBox = !help.requests.empty();
    EXPECT_TRUE(helpWithoutTheBox) << "F1 did not reach the main window at all";
}

TEST_F(AboutBoxTest, TimerKeepsTickingWhileItShows) {
    int ticks = 0;
    // Takes the place of the form's own tick handler, so the test counts ticks alone.
    form->Timer1->OnTimer = [&](QObject*) { ++ticks; };
    form->Timer1->SetInterval(10);
    form->Timer1->SetEnabled(true);
    int ticksWhileShown = 0;
    ShowAboutAnd([&](QWidget*) {
        // Ticks that came before the box opened are left out: with 2 already counted, the wait
        // ends at 5 and the difference is 3. At 10 ms a tick that is far inside the 2000 ms limit.
        const int before = ticks;
        (void)QTest::qWaitFor([&] { return ticks >= before + 3; }, 2000);
        ticksWhileShown = ticks - before;
        about->OKButton->click();
    });
    // The handler refers to the local ticks, so the timer has to be stopped before this test
    // returns and the variable is gone.
    form->Timer1->SetEnabled(false);
    EXPECT_GE(ticksWhileShown, 3);
}

} // namespace
} // namespace pendulix
