// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "platform/controls/Beep.h"
#include "platform/controls/TSpinEdit.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pendulix {
namespace {

// A window holding the Tempo field (10..400) and a button to move the focus to.
class SpinEditTest : public ::testing::Test {
protected:
    // The value is set last, when both limits are known. The wait is checked with EXPECT because
    // the fatal macros cannot be used in a constructor.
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
        // A widget has the keyboard focus only while its window is active, so the tests that look
        // at the focus depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus(Qt::OtherFocusReason);
    }

    // Parent of the field and the button, which it deletes; the two pointers below do not own
    // them.
    QWidget window;
    TSpinEdit* edit;
    QPushButton* other;
    int beeps = 0;
    // Declared after the counter it writes to, so it is set up later and goes away earlier. It is
    // in place before the constructor's body runs, so a beep during the set-up would be counted
    // too.
    ScopedBeepHandler countBeeps{[this] { ++beeps; }};
};

// Notes each change of a field's text and what made it: the timer whose tick
// was being handled (with the interval it ran at as it fell due), or none for
// a press of a mouse button or a key.
class StepWatcher : public QObject {
public:
    struct Step {
        int value;
        QTimer* timer;
        int interval_ms;
    };

    // A filter on the application sees an event before the object it is meant for. The text change
    // that follows from the event therefore finds its cause already noted. A step that leaves the
    // text as it was, as at a limit, emits no textChanged and is not recorded.
    explicit StepWatcher(TSpinEdit* edit) {
        QCoreApplication::instance()->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            steps.push_back({edit->Value(), timer_, interval_ms_});
        });
    }
    ~StepWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

    std::vector<Step> steps;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            if (auto* timer = qobject_cast<QTimer*>(watched)) {
                timer_ = timer;
                // Taken before the timer handles its own tick, so a handler that changes the
                // interval does not alter what is noted for this tick.
                interval_ms_ = timer->interval();
            }
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
            // Clears the last timer, or a step made by the press would be put down to an earlier
            // tick.
            timer_ = nullptr;
            interval_ms_ = 0;
        }
        // The filter only watches: false lets the event go on to its receiver.
        return false;
    }

private:
    QTimer* timer_ = nullptr;
    int interval_ms_ = 0;
};

struct ValueCase {
    const char* text;
    int value;
};

class SpinEditValueTest : public SpinEditTest, public ::testing::WithParamInterface<ValueCase> {};

// setText goes past both the key check and the clamping, so 1000 is read as 1000 although the
// maximum is 400.
TEST_P(SpinEditValueTest, ValueReadsTheTextAsTyped) {
    edit->setText(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(edit->Value(), GetParam().value) << GetParam().text;
}

// Text that is no integer reads as the minimum, 10. The dollar sign marks hexadecimal, so $20 is 2
// x 16 = 32. A leading space is accepted, a trailing one is not.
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
    // Keeps the limits it was built with. It lives on the stack and is destroyed before the
    // window, so the window does not delete it.
    TSpinEdit free(&window);
    free.SetValue(-70000);
    EXPECT_EQ(free.text(), QStringLiteral("-70000"));
}

// The text stays at 1000 until the field loses the focus; it is the move to the other control that
// brings it to 400.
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

// Leaving the field corrects only a number out of range. Other text stays visible while Value()
// answers with the minimum.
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
    // If the field still had the focus, the unchanged text below would prove nothing.
    ASSERT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QStringLiteral("1000"));
    edit->show();
    // Hiding took the focus away, so the field needs it back before it can lose it to the other
    // control.
    edit->setFocus(Qt::MouseFocusReason);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->text(), QStringLiteral("400")) << "in view again, moving on clamps";
}

// Nor does the menu bar taking the keys (a bare Alt, Alt+F): File > Exit then
// stores the number as typed, as the close box does.
TEST_F(SpinEditTest, WindowLosingActivationOrTheMenusDoNotClamp) {
    edit->setText(QStringLiteral("1000"));
    for (Qt::FocusReason reason :
         {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason, Qt::MenuBarFocusReason}) {
        // Sent straight to the field, which keeps the real focus throughout. Only its response to
        // the reason is tested, with no window or menu involved.
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(edit, &out);
        EXPECT_EQ(edit->text(), QStringLiteral("1000")) << reason;
    }
}

// For a refused key the typed text is left empty and not used: the test then expects the old text
// and one beep.
struct KeyCase {
    const char* what;
    Qt::Key key;
    std::string typed;
    bool accepted;
    // This text ends up as value_param in the JSON report, where the locale test looks for
    // "decimal separator (12,)". Changing the format here breaks that search.
    friend void PrintTo(const KeyCase& c, std::ostream* os) {
        *os << c.what;
        if (c.accepted)
            *os << " (" << c.typed << ")";
    }
};

// The decimal separator is the system locale's; the other one is refused.
QChar SystemSeparator() {
    return QLocale::system().decimalPoint().front();
}
QChar OtherSeparator() {
    // Comma gives point; any other separator gives comma.
    return SystemSeparator() == u',' ? u'.' : u',';
}
// The key of an ASCII character: Qt's key codes are the characters' own.
Qt::Key KeyOf(QChar c) {
    // Holds for the comma and the point used here. It would not do for small letters, as Qt names
    // letter keys by their capitals.
    return static_cast<Qt::Key>(c.unicode());
}

class SpinEditKeyTest : public SpinEditTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SpinEditKeyTest, AcceptsOnlyNumberKeys) {
    const KeyCase& c = GetParam();
    edit->setText(QStringLiteral("12"));
    // The expected texts count on the cursor being at the end: 7 gives 127 and backspace leaves 1.
    edit->setCursorPosition(2);
    QTest::keyClick(edit, c.key, Qt::NoModifier);
    if (c.accepted) {
        EXPECT_EQ(edit->text(), QString::fromStdString(c.typed)) << c.what;
        EXPECT_EQ(beeps, 0) << c.what;
    } else {
        EXPECT_EQ(edit->text(), QStringLiteral("12")) << c.what;
        EXPECT_EQ(beeps, 1) << c.what;
    }
}

// The separators are asked for while the cases are built, so the table fits the locale of the run.
// Each key is judged by itself: 12+ is accepted though it is no integer, and the dollar sign is
// refused though $20 can be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpinEditKeyTest,
    ::testing::Values(
        KeyCase{"digit", Qt::Key_7, "127", true}, KeyCase{"plus", Qt::Key_Plus, "12+", true},
        KeyCase{"minus", Qt::Key_Minus, "12-", true},
        KeyCase{"decimal separator", KeyOf(SystemSeparator()),
                (QStringLiteral("12") + SystemSeparator()).toStdString(), true},
        KeyCase{"the other decimal separator", KeyOf(OtherSeparator()), "", false},
        KeyCase{"backspace", Qt::Key_Backspace, "1", true},
        KeyCase{"cursor left", Qt::Key_Left, "12", true}, KeyCase{"letter", Qt::Key_A, "", false},
        KeyCase{"space", Qt::Key_Space, "", false}, KeyCase{"dollar", Qt::Key_Dollar, "", false},
        KeyCase{"enter", Qt::Key_Return, "", false},
        KeyCase{"keypad enter", Qt::Key_Enter, "", false}),
    PENDULIX_CASE_NAME(what));

// The program reads the system's locale from the environment once, at start:
// the key table once more in a run of these tests under a locale that writes
// a decimal comma.
TEST(SpinEditLocaleTest, KeyTableUnderADecimalCommaLocale) {
    const QString commaLocale = QStringLiteral("de_DE.UTF-8");
    // Makes sure that Qt gives this locale a comma, without which the second run would test
    // nothing new.
    ASSERT_EQ(QLocale(commaLocale).decimalPoint(), QStringLiteral(","));
    QTemporaryDir results;
    ASSERT_TRUE(results.isValid());
    const QString report = results.filePath(QStringLiteral("keys.json"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL takes precedence over the other locale variables, whatever the environment has set in
    // them.
    environment.insert(QStringLiteral("LC_ALL"), commaLocale);
    // Dropped together with the output variable, so that the arguments alone decide what the
    // second run does.
    environment.remove(QStringLiteral("GTEST_FILTER"));
    environment.remove(QStringLiteral("GTEST_OUTPUT"));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The program starts itself. The filter does not match this test, so the second run does not
    // start a third.
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=Cases/SpinEditKeyTest.*"),
               QStringLiteral("--gtest_output=json:") + report});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(run.exitCode(), 0) << output.constData();

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << output.constData();
    const QJsonObject summary = QJsonDocument::fromJson(file.readAll()).object();
    // A filter that matches no test also ends without failures, so the number of tests has to be
    // checked as well.
    EXPECT_GT(summary.value(QStringLiteral("tests")).toInt(), 0);
    EXPECT_EQ(summary.value(QStringLiteral("failures")).toInt(), 0);
    // The run typed the comma as the separator.
    QStringList cases;
    // The report nests the tests in suites: testsuites holds the suites, and testsuite in each
    // holds its tests.
    for (const QJsonValue suite : summary.value(QStringLiteral("testsuites")).toArray())
        for (const QJsonValue test : suite.toObject().value(QStringLiteral("testsuite")).toArray())
            cases << test.toObject().value(QStringLiteral("value_param")).toString();
    EXPECT_TRUE(cases.contains(QStringLiteral("decimal separator (12,)")))
        << cases.join(u'\n').toStdString();
}

// A plain letter is refused with a beep; with Ctrl held, the same kind of key must get through and
// cut the text.
TEST_F(SpinEditTest, ControlShortcutsStillWork) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(beeps, 0);
}

// The keys start from Value() and clamp the result. From abc, down gives 10 - 1 = 9, shown as 10;
// from 1000 it gives 999, shown as 400.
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
    // The maximum goes up before the minimum, so the range stays valid between the two calls.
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
    // Moves the focus away first, so that finding it on the field later shows that the click
    // brought it there.
    other->setFocus(Qt::TabFocusReason);
    TSpinButton* arrows = edit->Button();
    // Two pixels inside the top and bottom edges, well within the upper and the lower arrow.
    const QPoint up(arrows->width() / 2, 2);
    const QPoint down(arrows->width() / 2, arrows->height() - 2);

    QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(edit->Value(), 121);
    EXPECT_TRUE(edit->hasFocus());
    QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, down);
    EXPECT_EQ(edit->Value(), 120);

    // Held: one step at once, then the arrows' repeat timer, the first
    // time after 400 ms, then every 100 ms; released, it stops.
    StepWatcher watcher(edit);
    QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(edit->Value(), 121);
    // The press makes 121, so 124 takes three ticks, nominally 400 + 100 + 100 = 600 ms. The long
    // limit leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->Value() >= 124; }, 20000));
    QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, up);
    const auto& steps = watcher.steps;
    // At least 121, 122, 123 and 124; more are allowed, as further ticks may come in before the
    // wait looks again.
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps[0].value, 121);
    EXPECT_EQ(steps[0].timer, nullptr) << "the press itself steps";
    QTimer* repeat = steps[1].timer;
    ASSERT_NE(repeat, nullptr) << "the repeat comes from a timer";
    for (std::size_t k = 1; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k].value, 121 + static_cast<int>(k)) << "step " << k;
        EXPECT_EQ(steps[k].timer, repeat) << "step " << k;
        // The first tick shows 400 because the watcher reads the interval before the tick is
        // handled; from the second on it is 100.
        EXPECT_EQ(steps[k].interval_ms, k == 1 ? 400 : 100) << "step " << k;
    }
    EXPECT_FALSE(repeat->isActive()) << "released, no more steps";
}

} // namespace
} // namespace pendulix
