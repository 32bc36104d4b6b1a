// SPDX-License-Identifier: MIT
// Text no keyboard would type, pasted into every numeric field: each field
// takes a paste as it stands, as a plain edit control does, and reads it by
// the integer-text rule, so the program goes on with the field's minimum
// wherever the text is no 32-bit integer, and nothing else is lost. (Damaged
// settings files are in SettingsTest.)
#include "FormFixture.h"
#include "RecordingBus.h"
#include "platform/profile/TIniFile.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include <optional>

namespace pendulix {
namespace {

struct PasteCase {
    friend void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.what; }
    const char* what;
    QString text;
    // The field's value after the paste; none: the field's minimum.
    std::optional<int> value;
    // After the focus moves on; none: the text stays as pasted.
    std::optional<QString> committed;
};

QString Repeated(const char* unit, int count) {
    return QString::fromUtf8(unit).repeated(count);
}

const PasteCase kPastes[] = {
    {"ten thousand digits", Repeated("7", 10000), {}, {}},
    {"ten thousand letters", Repeated("x", 10000), {}, {}},
    {"ten thousand characters of a number and text", Repeated("12a", 3334), {}, {}},
    {"full width digits", QString::fromUtf8("\uFF11\uFF12\uFF10"), {}, {}},
    {"Arabic Indic digits", QString::fromUtf8("\u0661\u0662\u0660"), {}, {}},
    {"a number with a note sign", QString::fromUtf8("120 \u2669"), {}, {}},
    {"two to the 32", QStringLiteral("4294967296"), {}, {}},
    {"below minus two to the 32", QStringLiteral("-4294967297"), {}, {}},
    {"nine hexadecimal digits", QStringLiteral("$100000000"), {}, {}},
    {"the largest 32 bit number", QStringLiteral("2147483647"), 2147483647, QStringLiteral("max")},
    {"the smallest 32 bit number", QStringLiteral("-2147483648"), -2147483647 - 1,
     QStringLiteral("min")},
};

const char* const kFields[] = {"Tempo", "Beats", "bpLen", "bpHi", "bpLo", "spFreq"};

class BadInputTest : public FormFixture {
protected:
    TSpinEdit* Field(const char* name) const {
        auto* field = form->findChild<TSpinEdit*>(QString::fromLatin1(name));
        EXPECT_NE(field, nullptr) << name;
        return field;
    }
    // Shows the field's page, selects its text and pastes over it with Ctrl+V.
    void Paste(TSpinEdit* field, const QString& text) {
        QTest::mouseClick(field == form->spFreq ? form->btTune : form->btSetup, Qt::LeftButton);
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    // Moves the focus to the next control, as Tab does.
    static void Leave(TSpinEdit* field) {
        QWidget* next = field->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus || !next->isVisible())
            next = next->nextInFocusChain();
        next->setFocus(Qt::TabFocusReason);
    }
};

class PasteTest : public BadInputTest,
                  public ::testing::WithParamInterface<std::tuple<const char*, PasteCase>> {};

TEST_P(PasteTest, FieldTakesThePasteAndReadsItByTheRule) {
    const auto& [name, c] = GetParam();
    TSpinEdit* field = Field(name);
    ASSERT_NE(field, nullptr);
    Paste(field, c.text);
    EXPECT_EQ(field->text(), c.text) << c.what;
    EXPECT_EQ(field->Value(), c.value.value_or(field->MinValue())) << c.what;
    Leave(field);
    ASSERT_FALSE(field->hasFocus());
    QString committed = c.text;
    if (c.committed == QStringLiteral("max"))
        committed = QString::number(field->MaxValue());
    else if (c.committed == QStringLiteral("min"))
        committed = QString::number(field->MinValue());
    EXPECT_EQ(field->text(), committed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PasteTest,
                         ::testing::Combine(::testing::ValuesIn(kFields),
                                            ::testing::ValuesIn(kPastes)),
                         [](const auto& test_case) {
                             return std::string(std::get<0>(test_case.param)) + "_" +
                                    CaseName(std::get<1>(test_case.param).what, test_case.index);
                         });

TEST_F(BadInputTest, PastedTextInEveryFieldStoresTheMinimumsAndKeepsTheRestOfTheFile) {
    {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Window]\nLeft=10\n[Config]\nTempo=96\nNote=kept\n");
    }
    form.reset();
    Application->CreateForm(PendixFrm);
    form.reset(PendixFrm);
    form->show();
    for (const char* name : {"Tempo", "Beats", "bpLen", "bpHi", "bpLo"})
        Paste(Field(name), Repeated("\u00E9", 10000));
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    const TIniFile ini(SettingsPath().toStdString());
    EXPECT_EQ(ini.ReadString("Window", "Left", ""), "10");
    EXPECT_EQ(ini.ReadString("Config", "Note", ""), "kept");
    EXPECT_EQ(ini.ReadInteger("Config", "Tempo", 0), 10);
    EXPECT_EQ(ini.ReadInteger("Config", "Beats", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Config", "BeepLength", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Config", "BeepFirst", 0), 100);
    EXPECT_EQ(ini.ReadInteger("Config", "BeepOther", 0), 100);
}

TEST_F(BadInputTest, MetronomeRunsAtTheSlowestTempoAfterAPaste) {
    RecordingBus bus;
    Paste(form->Tempo, Repeated("9", 10000));
    QTest::mouseClick(form->btRun, Qt::LeftButton);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 6000); // 60000 / 10
    QTest::mouseClick(form->btRun, Qt::LeftButton);
}

TEST_F(BadInputTest, TestButtonAndTunerSoundTheLowestPitchAfterAPaste) {
    RecordingBus bus;
    Paste(form->bpHi, QStringLiteral("99999999999999999999"));
    Paste(form->bpLen, QString::fromUtf8("\u0663"));
    QTest::mouseClick(form->btSetup, Qt::LeftButton);
    QTest::mouseClick(form->btTest1, Qt::LeftButton);
    Paste(form->spFreq, Repeated("5", 10000));
    OctaveShift = 0;
    QTest::mouseClick(form->btFreq, Qt::LeftButton);
    // 100 Hz, beep length 1 (1001 iterations); the tuner's 15001 iterations.
    const std::vector<RecordingBus::Tone> expected{{11931, 1001}, {11931, 15001}};
    EXPECT_EQ(bus.Tones(), expected);
}

} // namespace
} // namespace pendulix
