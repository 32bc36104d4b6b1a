#include "CaseName.h"
#include "platform/widgets/Beep.h"
#include "platform/widgets/TSpinEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace pendulix {
namespace {

// A window holding the Tempo field (10..400) and a button to move the focus to.
class SpinEditTest : public ::testing::Test {
protected:
    SpinEditTest() {
        edit = new TSpinEdit(&window);
        edit->setGeometry(10, 10, 57, 26);
        edit->SetMaxValue(400);
        edit->SetMinValue(10);
        edit->SetIncrement(1);
        edit->SetValue(120);
        other = new QPushButton(QStringLiteral("other"), &window);
        other->setGeometry(100, 10, 60, 25);
        window.resize(200, 50);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus(Qt::OtherFocusReason);
    }

    QWidget window;
    TSpinEdit* edit;
    QPushButton* other;
    int beeps = 0;
    ScopedBeepHandler countBeeps{[this] { ++beeps; }};
};

struct ValueCase {
    const char* text;
    int value;
};

class SpinEditValueTest : public SpinEditTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SpinEditValueTest, ValueReadsTheTextAsTyped) {
    edit->setText(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(edit->Value(), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinEditValueTest,
                         ::testing::Values(ValueCase{"120", 120}, ValueCase{"1000", 1000},
                                           ValueCase{"-5", -5}, ValueCase{"", 10},
                                           ValueCase{"-", 10}, ValueCase{"abc", 10},
                                           ValueCase{"$20", 32}, ValueCase{" 7", 7},
                                           ValueCase{"7 ", 10}, ValueCase{"1.5", 10}),
                         PENDULIX_CASE_NAME(text));

TEST_F(SpinEditTest, SetValueClampsAndShowsDecimal) {
    edit->SetValue(1000);
    EXPECT_EQ(edit->text(), QStringLiteral("400"));
    edit->SetValue(-3);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    edit->SetValue(0x20);
    EXPECT_EQ(edit->text(), QStringLiteral("32"));
}

TEST_F(SpinEditTest, EqualLimitsMeanNoClamping) {
    TSpinEdit free(&window);
    free.SetValue(-70000);
    EXPECT_EQ(free.text(), QStringLiteral("-70000"));
}

TEST_F(SpinEditTest, FocusMovingToAnotherControlClamps) {
    edit->setText(QStringLiteral("1000"));
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->text(), QStringLiteral("400"));
}

TEST_F(SpinEditTest, ClickOnAnotherControlClamps) {
    edit->setText(QStringLiteral("3"));
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
}

TEST_F(SpinEditTest, TextThatIsNotAnIntegerIsLeftAsItIs) {
    edit->setText(QStringLiteral("12x"));
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->text(), QStringLiteral("12x"));
    EXPECT_EQ(edit->Value(), 10);
}

TEST_F(SpinEditTest, FieldGoingOutOfViewKeepsItsTextAsTyped) {
    edit->setText(QStringLiteral("1000"));
    // Hidden, the field loses the focus to the next control in the keyboard
    // order without the user having moved on from it.
    edit->hide();
    ASSERT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QStringLiteral("1000"));
    edit->show();
    edit->setFocus(Qt::MouseFocusReason);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->text(), QStringLiteral("400")) << "in view again, moving on clamps";
}

TEST_F(SpinEditTest, WindowLosingActivationDoesNotClamp) {
    edit->setText(QStringLiteral("1000"));
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(edit, &out);
        EXPECT_EQ(edit->text(), QStringLiteral("1000")) << reason;
    }
}

struct KeyCase {
    const char* what;
    Qt::Key key;
    const char* typed;
    bool accepted;
};

class SpinEditKeyTest : public SpinEditTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SpinEditKeyTest, AcceptsOnlyNumberKeys) {
    const KeyCase& c = GetParam();
    edit->setText(QStringLiteral("12"));
    edit->setCursorPosition(2);
    QTest::keyClick(edit, c.key, Qt::NoModifier);
    if (c.accepted) {
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.typed)) << c.what;
        EXPECT_EQ(beeps, 0) << c.what;
    } else {
        EXPECT_EQ(edit->text(), QStringLiteral("12")) << c.what;
        EXPECT_EQ(beeps, 1) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinEditKeyTest,
                         ::testing::Values(KeyCase{"digit", Qt::Key_7, "127", true},
                                           KeyCase{"plus", Qt::Key_Plus, "12+", true},
                                           KeyCase{"minus", Qt::Key_Minus, "12-", true},
                                           KeyCase{"decimal separator", Qt::Key_Period, "12.",
                                                   true},
                                           KeyCase{"backspace", Qt::Key_Backspace, "1", true},
                                           KeyCase{"cursor left", Qt::Key_Left, "12", true},
                                           KeyCase{"letter", Qt::Key_A, "", false},
                                           KeyCase{"space", Qt::Key_Space, "", false},
                                           KeyCase{"dollar", Qt::Key_Dollar, "", false},
                                           KeyCase{"enter", Qt::Key_Return, "", false},
                                           KeyCase{"keypad enter", Qt::Key_Enter, "", false}),
                         PENDULIX_CASE_NAME(what));

TEST_F(SpinEditTest, ControlShortcutsStillWork) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(beeps, 0);
}

TEST_F(SpinEditTest, UpAndDownKeysStepThroughTheClampingSetter) {
    edit->SetValue(399);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("400"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("400"));
    edit->setText(QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    edit->setText(QStringLiteral("1000"));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("400"));
}

TEST_F(SpinEditTest, IncrementSetsTheStep) {
    edit->SetMaxValue(5000);
    edit->SetMinValue(100);
    edit->SetIncrement(100);
    edit->SetValue(1000);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->Value(), 1100);
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->Value(), 900);
}

TEST_F(SpinEditTest, ArrowsStepFocusTheFieldAndRepeatWhileHeld) {
    other->setFocus(Qt::TabFocusReason);
    TSpinButton* arrows = edit->Button();
    const QPoint up(arrows->width() / 2, 2);
    const QPoint down(arrows->width() / 2, arrows->height() - 2);

    QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(edit->Value(), 121);
    EXPECT_TRUE(edit->hasFocus());
    QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, down);
    EXPECT_EQ(edit->Value(), 120);

    // Held: one step at once, the first repeat after 400 ms, then every 100 ms.
    QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(edit->Value(), 121);
    QTest::qWait(250);
    EXPECT_EQ(edit->Value(), 121);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->Value() == 122; }, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->Value() == 124; }, 1000));
    QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, up);
    const int released = edit->Value();
    QTest::qWait(300);
    EXPECT_EQ(edit->Value(), released);
}

} // namespace
} // namespace pendulix
