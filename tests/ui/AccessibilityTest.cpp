// SPDX-License-Identifier: MIT
// The main window as assistive technology sees it, through Qt's accessibility
// interfaces (what the AT-SPI bridge hands a screen reader): every control
// named, with its role, value and actions, and each action doing exactly what
// a click does.
#include "FormFixture.h"
#include "RecordingBus.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>

#include <utility>

namespace pendulix {
namespace {

using Tone = RecordingBus::Tone;

// Base of the suites below. Of() turns an object name into its accessible interface, Actions() and
// Do() list and run what that interface offers, and bus notes the tones that result, so a test can
// act as a screen reader would and then look at the widgets themselves. The interfaces belong to
// Qt's accessibility cache and are not deleted here.
class AccessibilityTest : public FormFixture {
protected:
    // GoogleTest builds a new fixture for each test, so each starts unshifted, where panA sounds
    // 440 Hz. An octave picked in one test does not carry over to the next.
    AccessibilityTest() { OctaveShift = 0; }

    // Searches the whole tree below the form. An unknown name is reported as a failure but the
    // function still returns null, because an ASSERT needs a void function; callers that go on to
    // use the result check it themselves.
    QAccessibleInterface* Of(const char* name) const {
        QObject* object = form->findChild<QObject*>(QString::fromLatin1(name));
        EXPECT_NE(object, nullptr) << name;
        return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    }
    // An object without an action interface gives an empty list, so this can be asked of any node
    // met while walking the tree.
    static QStringList Actions(QAccessibleInterface* control) {
        QAccessibleActionInterface* actions = control->actionInterface();
        return actions ? actions->actionNames() : QStringList{};
    }
    // A missing action ends only this helper, not the calling test, whose later checks still run
    // and may fail in turn.
    static void Do(QAccessibleInterface* control, const QString& action) {
        ASSERT_TRUE(Actions(control).contains(action))
            << control->text(QAccessible::Name).toStdString() << ": no " << action.toStdString();
        control->actionInterface()->doAction(action);
    }
    // The tuner's tone of a frequency: its divisor and 15001 iterations.
    static Tone TunerTone(double frequency) {
        // The fraction is cut off, not rounded: 1193181 / 440 is 2711.8 and gives 2711. The cast
        // goes through 32 bits because converting a double straight to a 16-bit type it does not
        // fit is undefined; the quotient fits 16 bits for frequencies above about 18.2 Hz.
        return {static_cast<std::uint16_t>(static_cast<std::uint32_t>(1193181.0 / frequency)),
                15001};
    }

    // Fresh for each test, so the tones compared are those of that test alone, in the order they
    // sounded.
    RecordingBus bus;
};

// --- names, roles, values ---------------------------------------------------

struct Field {
    const char* name;
    const char* accessibleName;
    // The value is the one the field holds before anything is changed; both limits are inclusive.
    int value, minimum, maximum, step;
};

// Joins the fixture with GoogleTest's parameter interface, so a test has both the form and its
// Field through GetParam().
class NumberFieldTest : public AccessibilityTest, public ::testing::WithParamInterface<Field> {};

TEST_P(NumberFieldTest, IsASpinBoxNamedByItsLabelWithItsValueAndRange) {
    const Field& f = GetParam();
    QAccessibleInterface* field = Of(f.name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::SpinBox);
    EXPECT_EQ(field->text(QAccessible::Name).toStdString(), f.accessibleName);
    EXPECT_EQ(field->childCount(), 0) << "its arrows are its own actions";
    QAccessibleValueInterface* value = field->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), f.value);
    EXPECT_EQ(value->minimumValue().toInt(), f.minimum);
    EXPECT_EQ(value->maximumValue().toInt(), f.maximum);
    EXPECT_EQ(value->minimumStepSize().toInt(), f.step);
}

// A review of the screen reads a field by its text: the number it shows, not
// its name again after the label that gives the name.
TEST_P(NumberFieldTest, ItsTextIsTheNumberItShows) {
    const Field& f = GetParam();
    QAccessibleInterface* field = Of(f.name);
    ASSERT_NE(field, nullptr);
    QAccessibleTextInterface* text = field->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), QString::number(f.value).size());
    EXPECT_EQ(text->text(0, text->characterCount()), QString::number(f.value));
    EXPECT_EQ(text->text(0, -1), QString::number(f.value)) << "-1 is the end";
}

// Six fields through two tests make twelve cases. The tests set nothing first, so the values are
// those of a newly built form. spFreq has the same range as bpHi but steps by 1, not 100.
INSTANTIATE_TEST_SUITE_P(
    Fields, NumberFieldTest,
    ::testing::Values(Field{"Tempo", "Tempo (beats per minute)", 120, 10, 400, 1},
                      Field{"Beats", "Beats per bar", 4, 1, 8, 1},
                      Field{"bpLen", "Beep length", 3, 1, 9, 1},
                      Field{"bpHi", "Beep first beat (Hz)", 1000, 100, 5000, 100},
                      Field{"bpLo", "Beep other beats (Hz)", 300, 100, 4000, 100},
                      Field{"spFreq", "Frequency (Hz)", 440, 100, 5000, 1}),
    PENDULIX_CASE_NAME(name));

// One row of the table below. The action is held as a function, so its name is fetched from Qt
// when the test runs.
struct Control {
    const char* name;
    QAccessible::Role role;
    const char* accessibleName;
    // The one action it offers (beside taking the focus, where it takes the
    // keyboard focus at all).
    QString (*action)();
};

class ControlTest : public AccessibilityTest, public ::testing::WithParamInterface<Control> {};

TEST_P(ControlTest, IsNamedAndOffersOnlyItsAction) {
    const Control& c = GetParam();
    QAccessibleInterface* control = Of(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role(), c.role) << c.name;
    EXPECT_EQ(control->text(QAccessible::Name).toStdString(), c.accessibleName);
    QStringList expected{c.action()};
    // The focus action has to be there exactly when the control is focusable. One that refuses
    // focus yet offers the action fails, and so does the reverse.
    if (control->state().focusable)
        expected << QAccessibleActionInterface::setFocusAction();
    QStringList actions = Actions(control);
    // Order does not matter, so both lists are sorted first. Comparing them whole also catches an
    // extra or doubled action, which a search for the expected one would miss.
    actions.sort();
    expected.sort();
    EXPECT_EQ(actions, expected) << c.name;
}

// In the table, rows with kButton go with Press and rows with kToggle go with Toggle.
constexpr auto kButton = QAccessible::Button;
// A button that stays down.
constexpr auto kToggle = QAccessible::CheckBox;
// Qt's pressAction() returns a const reference, so its address would not fit the QString (*)()
// member. Press and Toggle wrap the Qt functions and return by value.
QString Press() {
    return QAccessibleActionInterface::pressAction();
}
QString Toggle() {
    return QAccessibleActionInterface::toggleAction();
}

// Names are those of the form as built: btRun reads "start" here and changes to "stop" once the
// metronome runs.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlTest,
    ::testing::Values(
        // The toolbar: named by their hints.
        Control{"btRun", kToggle, "start", Toggle}, Control{"btSound", kToggle, "sound", Toggle},
        Control{"btSetup", kToggle, "setup", Toggle}, Control{"btView", kToggle, "visual", Toggle},
        Control{"btTune", kToggle, "tuner", Toggle},
        Control{"SpeedButton3", kButton, "help", Press},
        // The two Test buttons say which tone they sound; captions stay.
        Control{"btTest1", kButton, "Test first beat", Press},
        Control{"btTest2", kButton, "Test other beats", Press},
        Control{"btFreq", kButton, "Frequency:", Press},
        // The octave buttons say their caption, then their range in words.
        Control{"sp1", kToggle, "C'-B', C2 to B2, two octaves down", Toggle},
        Control{"sp3", kToggle, "c-b, C4 to B4, middle octave", Toggle},
        Control{"sp5", kToggle, "c''-b'', C6 to B6, two octaves up", Toggle},
        // The keys and strings are buttons named by their note.
        Control{"panC", kButton, "C", Press}, Control{"panCD", kButton, "C sharp", Press},
        Control{"panE", kButton, "E", Press}, Control{"panAB", kButton, "A sharp", Press},
        Control{"panB", kButton, "B", Press}, Control{"img1", kButton, "low E string", Press},
        Control{"img6", kButton, "high E string", Press}),
    PENDULIX_CASE_NAME(name));

struct Octave {
    const char* name;
    const char* caption;
};

class OctaveButtonTest : public AccessibilityTest, public ::testing::WithParamInterface<Octave> {};

// A sighted helper says "press C'-B'": the name a screen reader reads begins
// with the caption the button shows.
TEST_P(OctaveButtonTest, NameBeginsWithTheCaptionItShows) {
    const Octave& o = GetParam();
    auto* button = form->findChild<TSpeedButton*>(QString::fromLatin1(o.name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), o.caption);
    const QString name = Of(o.name)->text(QAccessible::Name);
    EXPECT_TRUE(name.startsWith(button->text() + QStringLiteral(", "))) << name.toStdString();
    // The 2 stands for the comma and space. For the caption "C-B" the name has to be longer than 5
    // characters, so a bare "C-B, " with no range after it fails.
    EXPECT_GT(name.size(), button->text().size() + 2) << "the range in words follows";
}

INSTANTIATE_TEST_SUITE_P(Octaves, OctaveButtonTest,
                         ::testing::Values(Octave{"sp1", "C'-B'"}, Octave{"sp2", "C-B"},
                                           Octave{"sp3", "c-b"}, Octave{"sp4", "c'-b'"},
                                           Octave{"sp5", "c''-b''"}),
                         PENDULIX_CASE_NAME(name));

// --- the about box ----------------------------------------------------------

struct Line {
    const char* name;
};

// One case for each label, so a line that is lost from the description is reported under its own
// label's name.
class AboutDescriptionTest : public AccessibilityTest,
                             public ::testing::WithParamInterface<Line> {};

// A screen reader reads of a dialog's labels only those of three words or
// more, and the dialog's description when it opens: the description holds
// every line of the box as the box shows it.
TEST_P(AboutDescriptionTest, HoldsTheLabelsText) {
    // Looked up from the about box, since Of() searches below the main form.
    auto* label = about->findChild<QLabel*>(QString::fromLatin1(GetParam().name));
    ASSERT_NE(label, nullptr);
    // Every string contains the empty string, so a blank label would pass the contains() check
    // below without being read out at all.
    ASSERT_FALSE(label->text().isEmpty());
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(about.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    const QString description = dialog->text(QAccessible::Description);
    EXPECT_TRUE(description.contains(label->text()))
        << '"' << description.toStdString() << "\" lacks \"" << label->text().toStdString() << '"';
}

INSTANTIATE_TEST_SUITE_P(Labels, AboutDescriptionTest,
                         ::testing::Values(Line{"ProductName"}, Line{"Version"}, Line{"Label1"},
                                           Line{"Copyright"}, Line{"Label2"}, Line{"Label3"}),
                         PENDULIX_CASE_NAME(name));

// Compares the whole text, because the contains() checks above would pass with lines out of order
// or repeated. The lines are joined by a full stop and a space.
TEST_F(AccessibilityTest, TheAboutBoxDescriptionReadsItsLinesInOrderOnce) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(about.get())
                  ->text(QAccessible::Description)
                  .toStdString(),
              "Pendulix v1.01. by the Pendulix authors. December 2026. Free to copy and pass "
              "on. MIT licence. Help: press F1");
}

// --- nothing is read twice ----------------------------------------------------

// The word a screen reader says for a role, as Qt's AT-SPI bridge names it.
QString RoleWord(QAccessible::Role role) {
    // A role that is not listed gives an empty string. The caller compares only names that are not
    // empty, so for such a role the comparison cannot fail.
    switch (role) {
    case QAccessible::Button:
        return QStringLiteral("push button");
    case QAccessible::CheckBox:
        return QStringLiteral("check box");
    case QAccessible::SpinBox:
        return QStringLiteral("spin button");
    case QAccessible::Pane:
    case QAccessible::Grouping:
        return QStringLiteral("panel");
    case QAccessible::Graphic:
        return QStringLiteral("image");
    case QAccessible::StaticText:
        return QStringLiteral("label");
    case QAccessible::Dialog:
        return QStringLiteral("dialog");
    case QAccessible::Window:
        return QStringLiteral("frame");
    case QAccessible::MenuBar:
        return QStringLiteral("menu bar");
    case QAccessible::MenuItem:
        return QStringLiteral("menu item");
    case QAccessible::PopupMenu:
        return QStringLiteral("popup menu");
    case QAccessible::ToolBar:
        return QStringLiteral("tool bar");
    default:
        return {};
    }
}

// Makes spelling variants equal: "Push Button" and "pushbutton" both become "pushbutton". The text
// is taken by value because remove() edits it in place.
QString Squeezed(QString text) {
    return text.remove(QLatin1Char(' ')).toCaseFolded();
}

// The rectangle is in the parent widget's coordinates, which lets siblings be compared directly.
// An object that is no widget gives a null rectangle, which contains no point and so never counts
// as lying under a label.
QRect GeometryOf(QAccessibleInterface* node) {
    const auto* widget = qobject_cast<const QWidget*>(node->object());
    return widget ? widget->geometry() : QRect();
}

// Walks the tree from root and checks each node against its role, its description and its direct
// children, then the children against each other. The checks are not fatal, so one run reports all
// the repeats it meets. The lambda is held in a std::function so that it can call itself.
void ExpectNothingReadTwice(QAccessibleInterface* root) {
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        const QString name = node->text(QAccessible::Name);
        // Reads the object behind the node without a check, so the nodes walked must each have a
        // QObject.
        const std::string where =
            name.toStdString() + " (" + node->object()->objectName().toStdString() + ")";
        if (!name.isEmpty()) {
            EXPECT_NE(Squeezed(name), Squeezed(RoleWord(node->role())))
                << where << ": the name is the role's word";
            EXPECT_NE(node->text(QAccessible::Description), name)
                << where << ": the description repeats the name";
        }
        // Collected once, leaving out null children, because the list is used three times: against
        // the parent, in pairs, and for going deeper.
        std::vector<QAccessibleInterface*> children;
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i))
                children.push_back(child);
        for (QAccessibleInterface* child : children) {
            const QString text = child->text(QAccessible::Name);
            if (!name.isEmpty()) {
                EXPECT_NE(text, name) << where << ": a child says the name again";
            }
            // A label lying over a control of its own, beside it, whose name
            // says the label's text: read once as the label, once in the name.
            if (child->role() != QAccessible::StaticText || text.isEmpty())
                continue;
            // The label's middle decides what it lies on, so a control that only touches the
            // label's edge does not count.
            const QPoint middle = GeometryOf(child).center();
            for (QAccessibleInterface* other : children) {
                if (other == child || !GeometryOf(other).contains(middle))
                    continue;
                // Part of the name is enough: a label "A" over a control named "A sharp" would be
                // heard twice.
                EXPECT_FALSE(other->text(QAccessible::Name).contains(text))
                    << text.toStdString() << " (" << child->object()->objectName().toStdString()
                    << ") lies over " << other->text(QAccessible::Name).toStdString();
            }
        }
        for (QAccessibleInterface* child : children)
            visit(child);
    };
    visit(root);
}

TEST_F(AccessibilityTest, NoNameRepeatsItsRoleItsDescriptionOrWhatIsBesideIt) {
    ExpectNothingReadTwice(QAccessible::queryAccessibleInterface(form.get()));
    ExpectNothingReadTwice(QAccessible::queryAccessibleInterface(about.get()));
}

TEST_F(AccessibilityTest, AStringsLetterIsPartOfTheStringNotAnObjectOfItsOwn) {
    QAccessibleInterface* guitar = Of("panGIT");
    ASSERT_NE(guitar, nullptr);
    QStringList names;
    for (int i = 0; i < guitar->childCount(); ++i) {
        QAccessibleInterface* child = guitar->child(i);
        ASSERT_NE(child, nullptr);
        // indexOfChild() has to be the inverse of child(), so that a reader can find its place
        // among the strings again.
        EXPECT_EQ(guitar->indexOfChild(child), i);
        EXPECT_EQ(child->role(), QAccessible::Button);
        names << child->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{"low E string", "A string", "D string", "G string", "B string",
                                  "high E string"}));
    // A point on the letter "A" finds the A string.
    Do(Of("btTune"), Toggle());
    // childAt() takes screen coordinates, hence mapToGlobal(). The tuner page was opened just
    // above so that the letter is on display. The string expected, img2, is the second in the list
    // of names.
    const QPoint onLetter = form->Label8->mapToGlobal(form->Label8->rect().center());
    QAccessibleInterface* found = guitar->childAt(onLetter.x(), onLetter.y());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object(), form->img2);
}

TEST_F(AccessibilityTest, EveryControlThatActsIsNamedAndKeysAreOneObjectEach) {
    int keys = 0, strings = 0;
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        if (!Actions(node).isEmpty()) {
            EXPECT_FALSE(node->text(QAccessible::Name).isEmpty())
                << "an unnamed control offers " << Actions(node).join(u',').toStdString();
        }
        QObject* object = node->object();
        const auto* panel = qobject_cast<TPanel*>(object);
        const auto* image = qobject_cast<TImage*>(object);
        // Counts accessible objects, not widgets, so a key given two objects in the tree would
        // push the total past 12.
        keys += panel && panel->AnswersClicks() ? 1 : 0;
        strings += image && image->AnswersClicks() ? 1 : 0;
        if (qobject_cast<TLabel*>(object)) {
            const auto* on = qobject_cast<TPanel*>(object->parent());
            EXPECT_FALSE(on && on->AnswersClicks()) << "a key's letter is part of the key";
        }
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i))
                visit(child);
    };
    visit(QAccessible::queryAccessibleInterface(form.get()));
    // Twelve keys for the notes from C to B, and six for the strings.
    EXPECT_EQ(keys, 12);
    EXPECT_EQ(strings, 6);
}

// --- actions are clicks -----------------------------------------------------

TEST_F(AccessibilityTest, StartsAndStopsTheMetronomeAsAClickDoes) {
    QAccessibleInterface* run = Of("btRun");
    ASSERT_NE(run, nullptr);
    Do(run, Toggle());
    EXPECT_TRUE(form->btRun->Down());
    EXPECT_TRUE(run->state().checked);
    EXPECT_TRUE(form->Timer1->Enabled());
    // The name tells what the next click will do, so it changes with the state.
    EXPECT_EQ(run->text(QAccessible::Name), QStringLiteral("stop"));
    // While it runs a key sounds nothing, as for a click.
    Do(Of("panA"), Press());
    EXPECT_TRUE(bus.Tones().empty());
    Do(run, Toggle());
    EXPECT_FALSE(form->btRun->Down());
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(run->text(QAccessible::Name), QStringLiteral("start"));
}

TEST_F(AccessibilityTest, APageButtonsToggleShowsItsPageWithOnlyItDown) {
    Do(Of("btTune"), Toggle());
    EXPECT_TRUE(form->BoxTune->isVisible());
    EXPECT_FALSE(form->BoxSetup->isVisible());
    // Asks the accessible state as well as the pages, since a reader learns which page is up from
    // the checked flag alone.
    EXPECT_TRUE(Of("btTune")->state().checked);
    EXPECT_FALSE(Of("btSetup")->state().checked);
    EXPECT_FALSE(Of("btView")->state().checked);
    // A toggle on the button that is down keeps it down, as a click does.
    Do(Of("btTune"), Toggle());
    EXPECT_TRUE(form->btTune->Down());
    EXPECT_TRUE(form->BoxTune->isVisible());
}

TEST_F(AccessibilityTest, KeysStringsAndOctavesSoundAsTheirClicksDo) {
    Do(Of("btTune"), Toggle());
    Do(Of("panA"), Press());
    Do(Of("sp4"), Toggle());
    EXPECT_TRUE(form->sp4->Down());
    EXPECT_FALSE(form->sp3->Down()) << "one octave button is down";
    Do(Of("panA"), Press());
    Do(Of("img1"), Press());
    // Five actions but three tones: opening the page and choosing an octave are silent. The second
    // panA is one octave up, 880 Hz for 440. The divisors come to 2711, 1355 and 7239.
    EXPECT_EQ(bus.Tones(),
              (std::vector<Tone>{TunerTone(440.0), TunerTone(880.0), TunerTone(164.81)}));
}

TEST_F(AccessibilityTest, TestButtonsSoundTheirBeats) {
    // A push button's press is Qt's animated click: down for a moment, then
    // clicked.
    Do(Of("btTest1"), Press());
    // The click arrives only while events run, so the test waits, for 2 seconds at most. Waiting
    // here before the second press also fixes the order in which the tones are recorded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.Tones().size() == 1; }, 2000));
    Do(Of("btTest2"), Press());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.Tones().size() == 2; }, 2000));
    const auto tones = bus.Tones();
    ASSERT_EQ(tones.size(), 2u);
    // 1000 and 300 Hz are the starting values of bpHi and bpLo, giving divisors 1193 and 3977. The
    // tones' lengths are not compared.
    EXPECT_EQ(tones[0].divisor, static_cast<std::uint16_t>(1193181.0 / 1000));
    EXPECT_EQ(tones[1].divisor, static_cast<std::uint16_t>(1193181.0 / 300));
}

TEST_F(AccessibilityTest, ANumberFieldTakesAValueAndStepsAsItsArrowsDo) {
    QAccessibleInterface* tempo = Of("Tempo");
    ASSERT_NE(tempo, nullptr);
    tempo->valueInterface()->setCurrentValue(150);
    EXPECT_EQ(form->Tempo->Value(), 150);
    tempo->valueInterface()->setCurrentValue(9000);
    EXPECT_EQ(form->Tempo->Value(), 400) << "clamped as SetValue does";
    // Starts from the clamped 400, so one step down gives 399 and the step up below returns to the
    // limit without passing it.
    Do(tempo, QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(form->Tempo->Value(), 399);
    EXPECT_TRUE(form->Tempo->hasFocus()) << "an arrow's press takes the focus";
    Do(tempo, QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(form->Tempo->Value(), 400);
}

TEST_F(AccessibilityTest, ANumberFieldsCaretAndSelectionAreTheFieldsOwn) {
    QAccessibleTextInterface* text = Of("Tempo")->textInterface();
    ASSERT_NE(text, nullptr);
    form->Tempo->SetValue(150);
    // Caret positions lie between characters: "150" has four, 0 to 3, and 3 is the end.
    form->Tempo->setCursorPosition(3);
    EXPECT_EQ(text->cursorPosition(), 3);
    EXPECT_EQ(text->selectionCount(), 0);

    text->setCursorPosition(1);
    EXPECT_EQ(form->Tempo->cursorPosition(), 1);
    text->setCursorPosition(99);
    EXPECT_EQ(form->Tempo->cursorPosition(), 3) << "past the end is the end";

    // The first argument is the selection's index, a line edit having just one. The end is
    // exclusive: 1 to 3 takes characters 1 and 2 of "150", which is "50".
    text->setSelection(0, 1, 3);
    EXPECT_EQ(form->Tempo->selectedText(), QStringLiteral("50"));
    int start = -1, end = -1;
    // Both start at -1, so a call that left them untouched would fail the comparison.
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(1, 3));
    EXPECT_EQ(text->selectionCount(), 1);
    // Drops the marking, not the marked characters.
    text->removeSelection(0);
    EXPECT_FALSE(form->Tempo->hasSelectedText());
    EXPECT_EQ(text->selectionCount(), 0);

    // Typed text is the text read, with the caret after it.
    form->Tempo->clear();
    form->Tempo->setFocus();
    QTest::keyClicks(form->Tempo, QStringLiteral("72"));
    EXPECT_EQ(text->text(0, -1), QStringLiteral("72"));
    EXPECT_EQ(text->cursorPosition(), 2);
}

TEST_F(AccessibilityTest, ANumberFieldsCharactersLieWhereTheyAreDrawn) {
    QAccessibleTextInterface* text = Of("Tempo")->textInterface();
    ASSERT_NE(text, nullptr);
    const QRect first = text->characterRect(0), second = text->characterRect(1);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // QRect::right() is the last column inside the rectangle, so a neighbour without gap or
    // overlap begins one further on.
    EXPECT_EQ(second.left(), first.right() + 1) << "side by side";
    // Character rectangles are in screen coordinates, so the field is mapped there too before the
    // two are compared.
    const QRect field(form->Tempo->mapToGlobal(QPoint(0, 0)), form->Tempo->size());
    EXPECT_TRUE(field.contains(first)) << "inside the field";
    EXPECT_EQ(text->offsetAtPoint(second.center()), 1);
    // Five pixels up and left of the field's corner lies outside the field, and -1 means no
    // character there.
    EXPECT_EQ(text->offsetAtPoint(field.topLeft() - QPoint(5, 5)), -1);
    EXPECT_TRUE(text->characterRect(3).isEmpty()) << "\"120\" has three characters";
}

TEST_F(AccessibilityTest, ToolButtonsStillTakeNoFocus) {
    // These are the six toolbar buttons, which is why ControlTest expects of them their own action
    // and no focus action.
    for (const char* name : {"btRun", "btSound", "btSetup", "btView", "btTune", "SpeedButton3"}) {
        QAccessibleInterface* button = Of(name);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->state().focusable) << name;
        EXPECT_FALSE(Actions(button).contains(QAccessibleActionInterface::setFocusAction()))
            << name;
    }
}

TEST_F(AccessibilityTest, TheBeatDisplayTellsTheBeat) {
    Do(Of("btView"), Toggle());
    form->Beats->SetValue(3);
    form->Timer1->SetTag(1);
    // Calls the tick handler directly, so the test does not wait on the clock and gets exactly one
    // tick. With the tag at 1 and three beats to the bar, that tick is beat 2.
    form->Timer1Timer(form->Timer1);
    EXPECT_EQ(Of("BoxView")->text(QAccessible::Name), QStringLiteral("beat 2 of 3"));
}

} // namespace
} // namespace pendulix
