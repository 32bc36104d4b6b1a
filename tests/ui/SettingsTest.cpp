#include "FormFixture.h"
#include "ModalWatcher.h"
#include "platform/profile/TIniFile.h"

#include <QDir>
#include <QFile>

namespace pendulix {
namespace {

class SettingsTest : public FormFixture {
protected:
    // Writes the settings file (or none), then creates the main window anew,
    // as a program start does.
    void StartWith(const char* contents) {
        if (contents) {
            QFile file(SettingsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        form.reset();
        Application->CreateForm(PendixFrm);
        form.reset(PendixFrm);
        form->show();
    }
    std::vector<int> Shown() const {
        return {form->Tempo->Value(), form->Beats->Value(), form->bpLen->Value(),
                form->bpHi->Value(), form->bpLo->Value()};
    }
    QByteArray Stored() const {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray Expected(int tempo, int beats, int length, int first, int other) {
        return QStringLiteral(
                   "[Config]\nTempo=%1\nBeats=%2\nBeepLength=%3\nBeepFirst=%4\nBeepOther=%5\n")
            .arg(tempo)
            .arg(beats)
            .arg(length)
            .arg(first)
            .arg(other)
            .toLatin1();
    }
};

struct StartCase {
    const char* what;
    const char* file; // nullptr: no file
    std::vector<int> shown;
};

class SettingsStartTest : public SettingsTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SettingsStartTest, ReadAtStartAndStoredAtClose) {
    const StartCase& c = GetParam();
    StartWith(c.file);
    EXPECT_EQ(Shown(), c.shown) << c.what;
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    // What was shown is what is stored (keys already in the file keep their
    // places; the others follow).
    const TIniFile ini(SettingsPath().toStdString());
    std::vector<int> stored;
    for (const char* key : {"Tempo", "Beats", "BeepLength", "BeepFirst", "BeepOther"})
        stored.push_back(ini.ReadInteger("Config", key, -999));
    EXPECT_EQ(stored, c.shown) << c.what;
}

TEST_F(SettingsTest, NoFileCreatesTheSectionWithTheFiveKeysInOrder) {
    StartWith(nullptr);
    form->Exit1->trigger();
    EXPECT_EQ(Stored(), Expected(120, 4, 3, 1000, 300));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStartTest,
    ::testing::Values(
        StartCase{"no file gives the defaults", nullptr, {120, 4, 3, 1000, 300}},
        StartCase{"stored values",
                  "[Config]\nTempo=96\nBeats=3\nBeepLength=5\nBeepFirst=2000\nBeepOther=400\n",
                  {96, 3, 5, 2000, 400}},
        StartCase{"Tempo 1000 is clamped to 400", "[Config]\nTempo=1000\n", {400, 4, 3, 1000, 300}},
        StartCase{"Beats 0x6 reads as 6", "[Config]\nBeats=0x6\n", {120, 6, 3, 1000, 300}},
        StartCase{
            "BeepFirst of letters gives 1000", "[Config]\nBeepFirst=abc\n", {120, 4, 3, 1000, 300}},
        StartCase{"BeepOther 0xFFFFFFFF is -1, clamped to 100",
                  "[Config]\nBeepOther=0xFFFFFFFF\n",
                  {120, 4, 3, 1000, 100}},
        StartCase{"keys in any case", "[CONFIG]\ntempo = 60\n", {60, 4, 3, 1000, 300}}),
    PENDULIX_CASE_NAME(what));

TEST_F(SettingsTest, OtherContentOfTheFileIsKept) {
    StartWith("; Pendulix\n[Window]\nx=1\n[Config]\nTempo=96\n");
    form->Exit1->trigger();
    EXPECT_EQ(Stored(), QByteArray("; Pendulix\n[Window]\nx=1\n[Config]\nTempo=96\nBeats=4\n"
                                   "BeepLength=3\nBeepFirst=1000\nBeepOther=300\n"));
}

struct TypedCase {
    const char* what;
    const char* typed;
    int stored;
};

class SettingsTypedTest : public SettingsTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(SettingsTypedTest, ValueStillBeingTypedIsStoredAsTyped) {
    StartWith(nullptr);
    form->Tempo->setFocus(Qt::TabFocusReason);
    form->Tempo->selectAll();
    QTest::keyClick(form->Tempo, Qt::Key_Backspace);
    QTest::keyClicks(form->Tempo, QString::fromLatin1(GetParam().typed));
    // Closed at once by the menu: the field still has the focus.
    form->Exit1->trigger();
    EXPECT_EQ(Stored(), Expected(GetParam().stored, 4, 3, 1000, 300)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsTypedTest,
                         ::testing::Values(TypedCase{"emptied field writes the minimum", "", 10},
                                           TypedCase{"a lone sign writes the minimum", "-", 10},
                                           TypedCase{"a number out of range as typed", "1000",
                                                     1000}),
                         PENDULIX_CASE_NAME(what));

TEST_F(SettingsTest, FailedWriteKeepsTheWindowOpenAndALaterCloseEndsIt) {
    StartWith(nullptr);
    // A folder where the file should be: nothing can be written.
    ASSERT_TRUE(QDir(config.path()).mkdir(QStringLiteral("PENDULIX.INI")));
    form->Tempo->SetValue(200);
    ModalWatcher watcher;
    form->Exit1->trigger();
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].caption, QStringLiteral("Pendulix v1.01"));
    EXPECT_EQ(watcher.seen[0].text, QStringLiteral("Unable to write to PENDULIX.INI."));
    EXPECT_TRUE(form->isVisible()) << "the close is abandoned";

    // The obstacle goes; the next close writes every key and ends the program.
    ASSERT_TRUE(QDir(config.path()).rmdir(QStringLiteral("PENDULIX.INI")));
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Stored(), Expected(200, 4, 3, 1000, 300));
    EXPECT_EQ(watcher.seen.size(), 1u);
}

} // namespace
} // namespace pendulix
