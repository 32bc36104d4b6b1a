// SPDX-License-Identifier: MIT
#include "FormFixture.h"
#include "RecordingBus.h"

#include "platform/shell/HelpViewer.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace pendulix {
namespace {

using Tone = RecordingBus::Tone;

// Fixture for the tuner page: it opens the page with a mouse click, and the tests then click keys,
// letters, strings and the frequency button and compare what the bus recorded with the request
// ToneOf computes. An expected vector holding one Tone checks the count as well as the pitch, so a
// doubled or missing sound fails too. Tests that sound several controls in a loop therefore empty
// bus.log before each click.
class TunerTest : public FormFixture {
protected:
    TunerTest() {
        // Every test begins unshifted, in step with sp3, the button that is down when the page
        // opens. The expected pitches depend on this value.
        OctaveShift = 0;
        QTest::mouseClick(form->btTune, Qt::LeftButton);
    }
    // The request PlayTone makes of a frequency: its divisor and the tuner's
    // 15001 iterations.
    static Tone ToneOf(double frequency) {
        // The division is cut off, not rounded: 440 Hz gives 2711.78 and so 2711. Going through 32
        // bits keeps the conversion from double defined for quotients above 65535, but the 16-bit
        // result would wrap below about 18.3 Hz. The lowest pitch used here, 65.4075 Hz, gives
        // 18242.
        return {static_cast<std::uint16_t>(static_cast<std::uint32_t>(1193181.0 / frequency)),
                15001};
    }
    // Searches the whole tree under the form by object name and type, and yields null if either
    // does not match. Tests that go on to use members of an uncertain result assert on it first.
    template <typename T> T* Find(const char* name) const {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    // Takes a shift from -2 to 2, which becomes an index from 0 to 4: -2 clicks sp1, 0 clicks sp3,
    // 2 clicks sp5. Nothing checks the range.
    void ClickOctave(int shift) {
        const char* names[] = {"sp1", "sp2", "sp3", "sp4", "sp5"};
        QTest::mouseClick(Find<TSpeedButton>(names[shift + 2]), Qt::LeftButton);
    }

    // As a member it is constructed before the constructor's body runs, so it already exists when
    // btTune is clicked.
    RecordingBus bus;
};

// One control's expected place. The geometry is x, y, width and height relative to the named
// parent, not to the form, so Label13 at y 183 lies near the foot of panC.
struct Place {
    const char* name;
    const char* parent;
    QRect geometry;
};

class TunerLayoutTest : public TunerTest, public ::testing::WithParamInterface<Place> {};

TEST_P(TunerLayoutTest, WhereTheDescriptionPutsIt) {
    const Place& p = GetParam();
    auto* widget = Find<QWidget>(p.name);
    // Stops this case before the lines below dereference a control that was not found.
    ASSERT_NE(widget, nullptr) << p.name;
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(p.parent)) << p.name;
    EXPECT_EQ(widget->geometry(), p.geometry) << p.name;
}

// The numbers hang together: white keys are 48 wide and stand 48 apart, from 32 to 320, and a
// black key straddles the joint between two. panCD spans 64 to 96, over the last 16 pixels of panC
// and the first 17 of panD. The string strips are 36 high and follow one another from y 1, so the
// last ends at 216 in a panel 225 high.
INSTANTIATE_TEST_SUITE_P(
    Places, TunerLayoutTest,
    ::testing::Values(
        Place{"sp1", "BoxTune", {32, 32, 68, 25}}, Place{"sp2", "BoxTune", {100, 32, 68, 25}},
        Place{"sp3", "BoxTune", {168, 32, 68, 25}}, Place{"sp4", "BoxTune", {236, 32, 68, 25}},
        Place{"sp5", "BoxTune", {304, 32, 68, 25}}, Place{"btFreq", "BoxTune", {400, 32, 89, 25}},
        Place{"spFreq", "BoxTune", {504, 32, 60, 26}}, Place{"panC", "BoxTune", {32, 72, 48, 225}},
        Place{"panCD", "BoxTune", {64, 72, 33, 129}}, Place{"panD", "BoxTune", {80, 72, 48, 225}},
        Place{"panDE", "BoxTune", {112, 72, 33, 129}}, Place{"panE", "BoxTune", {128, 72, 48, 225}},
        Place{"panF", "BoxTune", {176, 72, 48, 225}}, Place{"panFG", "BoxTune", {208, 72, 33, 129}},
        Place{"panG", "BoxTune", {224, 72, 48, 225}}, Place{"panGA", "BoxTune", {256, 72, 33, 129}},
        Place{"panA", "BoxTune", {272, 72, 48, 225}}, Place{"panAB", "BoxTune", {304, 72, 33, 129}},
        Place{"panB", "BoxTune", {320, 72, 48, 225}}, Place{"Label13", "panC", {1, 183, 46, 41}},
        Place{"Label19", "panB", {1, 183, 46, 41}}, Place{"panGIT", "BoxTune", {400, 72, 165, 225}},
        Place{"img1", "panGIT", {1, 1, 163, 36}}, Place{"img2", "panGIT", {1, 37, 163, 36}},
        Place{"img3", "panGIT", {1, 73, 163, 36}}, Place{"img4", "panGIT", {1, 109, 163, 36}},
        Place{"img5", "panGIT", {1, 145, 163, 36}}, Place{"img6", "panGIT", {1, 181, 163, 36}},
        Place{"Label7", "panGIT", {1, 1, 22, 41}}, Place{"Label8", "panGIT", {1, 36, 22, 41}},
        Place{"Label9", "panGIT", {1, 70, 22, 41}}, Place{"Label10", "panGIT", {1, 105, 22, 41}},
        Place{"Label11", "panGIT", {1, 140, 22, 41}}, Place{"Label12", "panGIT", {1, 176, 22, 41}}),
    PENDULIX_CASE_NAME(name));

TEST_F(TunerTest, StartStateAndTheRulesOfThePage) {
    EXPECT_TRUE(form->sp3->Down());
    EXPECT_EQ(OctaveShift, 0);
    EXPECT_EQ(form->spFreq->Value(), 440);
    EXPECT_EQ(form->spFreq->MinValue(), 100);
    EXPECT_EQ(form->spFreq->MaxValue(), 5000);
    // Sharing one group makes the five buttons exclusive, and with AllowAllUp off a click on the
    // one that is down cannot release it, so some octave is always chosen.
    for (auto* octave : {form->sp1, form->sp2, form->sp3, form->sp4, form->sp5}) {
        EXPECT_EQ(octave->GroupIndex(), 4);
        EXPECT_FALSE(octave->AllowAllUp());
    }
    EXPECT_EQ(form->sp5->text(), QStringLiteral("c''-b''"));
    // No tooltips on the page; only the field and its button take the focus.
    for (QWidget* w : form->BoxTune->findChildren<QWidget*>()) {
        EXPECT_TRUE(w->toolTip().isEmpty()) << w->objectName().toStdString();
        // The parent test exempts the field's own inner widgets, such as its line edit, which need
        // the focus for typing.
        if (w != form->spFreq && w != form->btFreq && w->parentWidget() != form->spFreq) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
        }
    }
    // Black keys lie above the white keys they overlap.
    EXPECT_EQ(form->BoxTune->childAt(70, 100), form->panCD);
    // QFontInfo reports the font really in use, while the family below is the one asked for, so
    // that check holds even where Courier New is not installed.
    EXPECT_EQ(QFontInfo(form->Label13->font()).pixelSize(), 37);
    EXPECT_EQ(form->Label13->font().family(), QStringLiteral("Courier New"));
}

TEST_F(TunerTest, KeyboardOrderHasTheFieldBeforeItsButton) {
    form->spFreq->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->spFreq, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->btFreq);
}

// The tag is the key's unshifted frequency in hundredths of a hertz: 26163 stands for 261.63 Hz.
struct KeyCase {
    const char* key;
    int tag;
};

// Neighbouring keys differ by a factor of the twelfth root of two, counted from A at 440.00 Hz:
// 44000 times 1.05946 gives 46616 for panAB.
const KeyCase kKeys[] = {{"panC", 26163},  {"panCD", 27718}, {"panD", 29366},  {"panDE", 31113},
                         {"panE", 32963},  {"panF", 34923},  {"panFG", 36999}, {"panG", 39200},
                         {"panGA", 41530}, {"panA", 44000},  {"panAB", 46616}, {"panB", 49388}};

TEST_F(TunerTest, EveryKeyAtEveryOctave) {
    for (int shift = -2; shift <= 2; ++shift) {
        ClickOctave(shift);
        // A failed octave click ends the test here, instead of showing up as twelve wrong pitches.
        ASSERT_EQ(OctaveShift, shift);
        for (const KeyCase& k : kKeys) {
            bus.log.clear();
            auto* key = Find<TPanel>(k.key);
            // Below the black keys, above the letters.
            const QPoint at(key->width() / 2, key->height() > 200 ? 150 : 60);
            // The height tells the two kinds of key apart, 225 for white and 129 for black. On a
            // white key y 150 clears the black keys, which end at 128, and the letter, which
            // starts at 183.
            QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, at);
            EXPECT_EQ(bus.Tones(), std::vector<Tone>{ToneOf(k.tag / 100.0 * std::pow(2.0, shift))})
                << k.key << " at octave " << shift;
        }
    }
}

// What the help says of each octave button (its row in the help's table: the
// button's caption, then "A at N Hz") is what the button does: the A key
// sounds N Hz with it down.
TEST_F(TunerTest, HelpGivesEachOctaveButtonsA) {
    const QString path = LocateHelpFile(QStringLiteral("PENDULIX.HLP"));
    ASSERT_FALSE(path.isEmpty()) << "no help file beside the program";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString help_text = QString::fromUtf8(file.readAll());
    for (int shift = -2; shift <= 2; ++shift) {
        const char* names[] = {"sp1", "sp2", "sp3", "sp4", "sp5"};
        const QString caption = Find<TSpeedButton>(names[shift + 2])->text();
        // The caption is escaped so that its characters match literally. The lazy gap stops at the
        // first "A at" that fits, and since a dot does not match a line break, the row has to
        // stand on one line of the help. Only whole hertz match, which suffices because A falls on
        // 110, 220, 440, 880 and 1760.
        const QRegularExpression row(QStringLiteral("<tr><td>%1</td>.*?A at (\\d+) Hz</td></tr>")
                                         .arg(QRegularExpression::escape(caption)));
        const QRegularExpressionMatch match = row.match(help_text);
        ASSERT_TRUE(match.hasMatch()) << "the help has no row for " << caption.toStdString();
        ClickOctave(shift);
        // Cleared after the octave click, so only the A key's sound is compared.
        bus.log.clear();
        auto* key = Find<TPanel>("panA");
        QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, QPoint(key->width() / 2, 150));
        EXPECT_EQ(bus.Tones(), std::vector<Tone>{ToneOf(match.captured(1).toDouble())})
            << caption.toStdString() << ": the help says A at " << match.captured(1).toStdString()
            << " Hz";
    }
}

// Frequencies written out in full, so that the tag and octave arithmetic is checked against
// results and not against the same formula: 261.63 / 4 is 65.4075, and 493.88 * 4 is 1975.52.
struct WorkedCase {
    const char* key;
    int shift;
    double hz;
};

class TunerWorkedTest : public TunerTest, public ::testing::WithParamInterface<WorkedCase> {};

TEST_P(TunerWorkedTest, WorkedValues) {
    const WorkedCase& c = GetParam();
    ClickOctave(c.shift);
    QTest::mouseClick(Find<TPanel>(c.key), Qt::LeftButton, Qt::NoModifier, QPoint(24, 150));
    EXPECT_EQ(bus.Tones(), std::vector<Tone>{ToneOf(c.hz)});
    // The worked frequency rounds to what the key asks for.
    EXPECT_NEAR(1193181.67 / bus.Tones().front().divisor.value(), c.hz, c.hz * 0.002);
}

INSTANTIATE_TEST_SUITE_P(Cases, TunerWorkedTest,
                         ::testing::Values(WorkedCase{"panA", 0, 440.00},
                                           WorkedCase{"panC", -2, 65.4075},
                                           WorkedCase{"panB", 2, 1975.52}),
                         [](const auto& test_case) {
                             // The index keeps the names unique even if a key is listed twice, as
                             // googletest requires; the first case becomes panA_0.
                             return std::string(test_case.param.key) + "_" +
                                    std::to_string(test_case.index);
                         });

struct LetterCase {
    const char* key;
    const char* label;
    const char* letter;
    int tag;
    int shift;
    // Googletest finds this by argument-dependent lookup and prints a case as panC/Label13 instead
    // of its raw bytes.
    friend void PrintTo(const LetterCase& c, std::ostream* os) { *os << c.key << "/" << c.label; }
};

class TunerLetterTest : public TunerTest, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(TunerLetterTest, WhiteKeyLetterSoundsLikeItsKey) {
    const LetterCase& c = GetParam();
    auto* key = Find<TPanel>(c.key);
    auto* label = Find<TLabel>(c.label);
    ASSERT_NE(label, nullptr) << c.label;
    EXPECT_EQ(label->parentWidget(), key) << c.label;
    EXPECT_EQ(label->text(), QString::fromLatin1(c.letter)) << c.label;
    ClickOctave(c.shift);
    QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, QPoint(24, 150));
    // With no position given the click lands in the middle of the label. The log is not cleared in
    // between, so the key and its letter must add one equal tone each, in that order.
    QTest::mouseClick(label, Qt::LeftButton);
    const Tone tone = ToneOf(c.tag / 100.0 * std::pow(2.0, c.shift));
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{tone, tone})) << c.key << ", then " << c.label;
}

// All but one with the octave shifted: a letter that ignored the octave would
// show.
INSTANTIATE_TEST_SUITE_P(Letters, TunerLetterTest,
                         ::testing::Values(LetterCase{"panC", "Label13", "C", 26163, -2},
                                           LetterCase{"panD", "Label14", "D", 29366, -1},
                                           LetterCase{"panE", "Label15", "E", 32963, 0},
                                           LetterCase{"panF", "Label16", "F", 34923, 1},
                                           LetterCase{"panG", "Label17", "G", 39200, 2},
                                           LetterCase{"panA", "Label18", "A", 44000, -1},
                                           LetterCase{"panB", "Label19", "B", 49388, 1}),
                         PENDULIX_CASE_NAME(label));

TEST_F(TunerTest, StringsIgnoreTheOctave) {
    const std::pair<const char*, int> strings[] = {{"img1", 16481}, {"img2", 22000},
                                                   {"img3", 29366}, {"img4", 39200},
                                                   {"img5", 49388}, {"img6", 65926}};
    // Both extremes and the middle: the expected tone has no power of two in it, so a string that
    // followed the octave would fail at -2 and at 2.
    for (int shift : {-2, 0, 2}) {
        ClickOctave(shift);
        for (const auto& [name, tag] : strings) {
            bus.log.clear();
            QTest::mouseClick(Find<TImage>(name), Qt::LeftButton, Qt::NoModifier, QPoint(100, 18));
            EXPECT_EQ(bus.Tones(), std::vector<Tone>{ToneOf(tag / 100.0)}) << name << " " << shift;
        }
    }
    // Pins the cut-off in ToneOf: 1193181 / 659.26 is 1809.88, which rounding would turn into
    // 1810.
    EXPECT_EQ(ToneOf(659.26).divisor, 1809) << "img6 asks for 659.26 Hz";
}

// The text typed into the field and the frequency then heard. Entries outside 100 to 5000 come out
// at the nearer limit, 9000 as 5000 and 50 as 100, and a lone minus sign sounds the minimum.
struct FrequencyCase {
    const char* typed;
    double hz;
};

class TunerFrequencyTest : public TunerTest, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(TunerFrequencyTest, FrequencyButtonSoundsTheField) {
    // An empty text types nothing, which leaves the field at the value it opened with.
    if (GetParam().typed[0] != 0) {
        form->spFreq->setFocus(Qt::TabFocusReason);
        // Selecting first makes the typed digits replace the old value; otherwise they would be
        // added to it.
        form->spFreq->selectAll();
        QTest::keyClicks(form->spFreq, QString::fromLatin1(GetParam().typed));
    }
    ClickOctave(2); // no octave factor for the field
    QTest::mouseClick(form->btFreq, Qt::LeftButton);
    EXPECT_EQ(bus.Tones(), std::vector<Tone>{ToneOf(GetParam().hz)}) << GetParam().typed;
}

INSTANTIATE_TEST_SUITE_P(Cases, TunerFrequencyTest,
                         ::testing::Values(FrequencyCase{"", 440}, FrequencyCase{"9000", 5000},
                                           FrequencyCase{"50", 100}, FrequencyCase{"1234", 1234},
                                           FrequencyCase{"-", 100}),
                         [](const auto& test_case) {
                             return "typed_" + CaseName(test_case.param.typed, test_case.index);
                         });

TEST_F(TunerTest, OctaveButtonAlreadyDownStaysDown) {
    QTest::mouseClick(form->sp3, Qt::LeftButton);
    EXPECT_TRUE(form->sp3->Down());
    EXPECT_EQ(OctaveShift, 0);
    ClickOctave(-1);
    EXPECT_TRUE(form->sp2->Down());
    EXPECT_FALSE(form->sp3->Down());
}

TEST_F(TunerTest, RunningMetronomeSilencesTheTunerButNotTheOctaves) {
    form->btRun->SetDown(true);
    ClickOctave(1);
    QTest::mouseClick(form->panA, Qt::LeftButton, Qt::NoModifier, QPoint(24, 150));
    QTest::mouseClick(form->Label18, Qt::LeftButton);
    QTest::mouseClick(form->img1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 18));
    QTest::mouseClick(form->btFreq, Qt::LeftButton);
    // One check covers the four clicks above: a key, its letter, a string and the frequency
    // button.
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(OctaveShift, 1);
    form->btRun->SetDown(false);
    QTest::mouseClick(form->panA, Qt::LeftButton, Qt::NoModifier, QPoint(24, 150));
    // 880 is A at 440 doubled, so the octave chosen while the metronome ran has taken effect, and
    // the tuner sounds again once btRun is up.
    EXPECT_EQ(bus.Tones(), std::vector<Tone>{ToneOf(880)});
}

TEST_F(TunerTest, ClicksThatAreNoStringSoundNothing) {
    // The guitar panel's bevel, its rows below the last strip, a string's letter.
    for (QPoint at :
         {QPoint(0, 100), QPoint(164, 50), QPoint(80, 220), QPoint(10, 20), QPoint(10, 190)}) {
        // Where the click lands: the topmost control there, or the panel.
        QWidget* target = form->panGIT->childAt(at);
        // childAt gives null where no child lies, as on the bevel or below y 216, and the panel
        // itself then takes the click.
        if (!target)
            target = form->panGIT;
        // The position has to be in the target's own coordinates: (10, 190) on the panel is (9,
        // 14) in Label12, whose corner is at (1, 176).
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          target->mapFrom(form->panGIT, at));
    }
    EXPECT_TRUE(bus.log.empty());
}

} // namespace
} // namespace pendulix
