// SPDX-License-Identifier: MIT
#include "FormFixture.h"
#include "ModalWatcher.h"
#include "platform/profile/TIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace pendulix {
namespace {

// Checks how the five settings travel between the settings file and the main form. A test puts a
// file in place, creates the form, which reads it, then closes the form, which writes it, and
// compares the fields and the stored bytes. The file must be in place before the form is created,
// since the values are read then. Passing nullptr to StartWith leaves whatever is at the path
// alone, which the obstacle tests rely on. Tests that expect a failed write set up a ModalWatcher
// before closing, so that the message box is answered.
class SettingsTest : public FormFixture {
protected:
    // Writes the settings file (or none), then creates the main window anew,
    // as a program start does.
    void StartWith(const char* contents) {
        if (contents)
            StartWith(QByteArray(contents));
        else
            Restart();
    }
    // Takes the bytes with their length, so contents holding zero bytes are written whole. The
    // const char* form would stop at the first one.
    void StartWith(const QByteArray& contents) {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
        // Closing flushes the buffered bytes, which must be on disk before the new form reads
        // them.
        file.close();
        Restart();
    }
    void Restart() {
        // The old form goes first, so two main forms never exist together. CreateForm leaves the
        // new one in PendixFrm, and form then owns it.
        form.reset();
        Application->CreateForm(PendixFrm);
        form.reset(PendixFrm);
        form->show();
    }
    // The order is that of the keys in the file: Tempo, Beats, BeepLength, BeepFirst, BeepOther.
    // The expected lists depend on it.
    std::vector<int> Shown() const {
        return {form->Tempo->Value(), form->Beats->Value(), form->bpLen->Value(),
                form->bpHi->Value(), form->bpLo->Value()};
    }
    // A file that cannot be opened and an empty one both give an empty result.
    QByteArray Stored() const {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The exact bytes of a section written from nothing, with plain line feeds and the keys in
    // this order.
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
    // Serves twice: as what the fields show after the start and as what the file holds after the
    // close.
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
    // The file is read back by key and not compared as bytes, because the order of the keys
    // depends on what it held before. No case expects -999, so a missing key stands out.
    for (const char* key : {"Tempo", "Beats", "BeepLength", "BeepFirst", "BeepOther"})
        stored.push_back(ini.ReadInteger("Config", key, -999));
    EXPECT_EQ(stored, c.shown) << c.what;
}

TEST_F(SettingsTest, NoFileCreatesTheSectionWithTheFiveKeysInOrder) {
    StartWith(nullptr);
    form->Exit1->trigger();
    // The whole file is compared here, which also pins the order and the line ends.
    EXPECT_EQ(Stored(), Expected(120, 4, 3, 1000, 300));
}

// A missing key falls back to its own default without touching the others. Text that is no number
// gives the default, while a number out of range is moved to the nearest limit: 0xFFFFFFFF is -1
// as a signed 32-bit value and becomes 100.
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
    // The four missing keys follow Tempo inside [Config], while the comment and the [Window]
    // section keep their bytes and places.
    EXPECT_EQ(Stored(), QByteArray("; Pendulix\n[Window]\nx=1\n[Config]\nTempo=96\nBeats=4\n"
                                   "BeepLength=3\nBeepFirst=1000\nBeepOther=300\n"));
}

struct TypedCase {
    const char* what;
    const char* typed;
    // The number expected in the file, which need not lie in the field's range.
    int stored;
};

class SettingsTypedTest : public SettingsTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(SettingsTypedTest, ValueStillBeingTypedIsStoredAsTyped) {
    StartWith(nullptr);
    // The field is given the focus and keeps it, so the text is never committed before the close
    // reads it.
    form->Tempo->setFocus(Qt::TabFocusReason);
    form->Tempo->selectAll();
    QTest::keyClick(form->Tempo, Qt::Key_Backspace);
    QTest::keyClicks(form->Tempo, QString::fromLatin1(GetParam().typed));
    // Closed at once by the menu: the field still has the focus.
    form->Exit1->trigger();
    // A typed 1000 is stored as 1000 although the field's limit is 400. The limit is applied when
    // the file is read at the next start.
    EXPECT_EQ(Stored(), Expected(GetParam().stored, 4, 3, 1000, 300)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsTypedTest,
                         ::testing::Values(TypedCase{"emptied field writes the minimum", "", 10},
                                           TypedCase{"a lone sign writes the minimum", "-", 10},
                                           TypedCase{"a number out of range as typed", "1000",
                                                     1000}),
                         PENDULIX_CASE_NAME(what));

TEST_F(SettingsTest, FailedWriteKeepsTheWindowOpenAndALaterCloseEndsIt) {
    // The form starts before the folder is made, so the read finds no file and only the write
    // meets the obstacle.
    StartWith(nullptr);
    // A folder where the file should be: nothing can be written.
    ASSERT_TRUE(QDir(config.path()).mkdir(QStringLiteral("PENDULIX.INI")));
    form->Tempo->SetValue(200);
    // Must exist before the close: its timer fires inside the message box's own event loop and
    // clicks the button. Without it the close would wait for a user.
    ModalWatcher watcher;
    form->Exit1->trigger();
    // Exactly one message, and the reads of seen[0] below need it to be there.
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].caption, QStringLiteral("Pendulix v1.01"));
    EXPECT_EQ(watcher.seen[0].text, QStringLiteral("Unable to write to PENDULIX.INI."));
    EXPECT_TRUE(form->isVisible()) << "the close is abandoned";

    // The obstacle goes; the next close writes every key and ends the program.
    ASSERT_TRUE(QDir(config.path()).rmdir(QStringLiteral("PENDULIX.INI")));
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Stored(), Expected(200, 4, 3, 1000, 300));
    // Still one: the second close raised no message.
    EXPECT_EQ(watcher.seen.size(), 1u);
}

// The display connection breaks while a tempo is still being typed: Qt's
// plugin warns and then ends the program. Before that the settings are stored
// as a close stores them, the field's text as typed, once whoever warns again,
// and then the sound is ended; the window is left as it is (nothing is drawn
// on a display that is gone).
TEST_F(SettingsTest, ALostDisplayStoresTheTypedTextOnceThenEndsTheSound) {
    StartWith(nullptr);
    std::vector<std::string> done;
    Application->StoreOnSessionEnd([&done, this] {
        done.push_back("store");
        form->WriteSettings();
    });
    Application->EndSoundOnDisplayLoss([&done] { done.push_back("sound"); });
    form->Tempo->setFocus(Qt::TabFocusReason);
    form->Tempo->selectAll();
    QTest::keyClicks(form->Tempo, QStringLiteral("1000"));
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
    EXPECT_EQ(Stored(), Expected(1000, 4, 3, 1000, 300)) << "stored as typed, out of range";
    EXPECT_EQ(form->Tempo->text(), QStringLiteral("1000")) << "the field is left as it is";
    EXPECT_TRUE(form->isVisible());
    qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
    EXPECT_EQ(done, (std::vector<std::string>{"store", "sound"}));
}

// A close has stored: the display lost as the program leaves stores nothing
// more.
TEST_F(SettingsTest, ALostDisplayAfterTheCloseStoresNothingMore) {
    StartWith(nullptr);
    int stores = 0;
    Application->StoreOnSessionEnd([&stores] { ++stores; });
    form->Tempo->SetValue(200);
    form->Exit1->trigger();
    EXPECT_EQ(Stored(), Expected(200, 4, 3, 1000, 300));
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
    EXPECT_EQ(stores, 0);
}

// Settings files no editor would leave: read for what they hold, and after a
// close either carrying the five keys with every other byte kept, or, where
// the file cannot be replaced safely, left exactly as it was with the failure
// said.
using BadSettingsFileTest = SettingsTest;

TEST_F(BadSettingsFileTest, TenMegabyteFileIsReadAndKeptWhole) {
    QByteArray filler;
    // Each line ends with a line feed, so the section added after the filler starts on a line of
    // its own.
    for (int i = 0; filler.size() < 10 * 1000 * 1000; ++i)
        filler += "; line " + QByteArray::number(i) + " of a file that grew over the years\n";
    StartWith(filler + Expected(96, 3, 3, 1000, 300));
    EXPECT_EQ(Shown(), (std::vector<int>{96, 3, 3, 1000, 300}));
    form->Tempo->SetValue(200);
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    // Only the Tempo value differs from what was put in. The ten megabytes before it must come
    // back unchanged.
    EXPECT_EQ(Stored(), filler + Expected(200, 3, 3, 1000, 300));
}

TEST_F(BadSettingsFileTest, BinaryFileGetsTheSectionAfterEveryByteOfIt) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray binary(64 * 1024, '\0');
    for (char& byte : binary)
        byte = static_cast<char>(random() & 0xFF);
    // A stray '[' could begin something that reads as a section header. Without any, the file
    // holds no section and the defaults must show.
    binary.replace('[', '(');
    StartWith(binary);
    EXPECT_EQ(Shown(), (std::vector<int>{120, 4, 3, 1000, 300}));
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    const QByteArray stored = Stored();
    // Only the start is compared, which leaves open what stands between the old bytes and the new
    // section.
    EXPECT_TRUE(stored.startsWith(binary)) << "every byte of the file is kept";
    const TIniFile ini(SettingsPath().toStdString());
    // The fallback of 0 differs from the expected value, so a key that was not found fails the
    // check.
    EXPECT_EQ(ini.ReadInteger("Config", "Tempo", 0), 120);
    EXPECT_EQ(ini.ReadInteger("Config", "BeepOther", 0), 300);
}

TEST_F(BadSettingsFileTest, HundredThousandCharacterLineIsKeptAndTheKeysAroundItRead) {
    const QByteArray line = "Note=" + QByteArray(100000, 'x') + "\n";
    const QByteArray longValue = "Beats=" + QByteArray(100000, '7') + "\n";
    StartWith("[Config]\nTempo=96\n" + line + longValue + "BeepLength=5\n");
    // A value is read to its first 255 characters: 255 sevens are no 32-bit
    // number, so Beats falls back to its default.
    EXPECT_EQ(Shown(), (std::vector<int>{96, 4, 5, 1000, 300}));
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    // The overlong Beats value is replaced in its place by the 4 that was shown, the Note line
    // stays, and the two missing keys follow at the end of the section.
    EXPECT_EQ(Stored(), "[Config]\nTempo=96\n" + line +
                            "Beats=4\nBeepLength=5\nBeepFirst=1000\nBeepOther=300\n");
}

struct ObstacleCase {
    const char* what;
    // Runs before the form is created, so both the read at start and the first write meet the
    // obstacle.
    std::function<void(const QString& path)> make;
    std::function<void(const QString& path)> clear; // takes the obstacle away
    // Empty where the obstacle is removed altogether, and the old text where only its permissions
    // change.
    QByteArray kept; // what the file holds, before the keys, once it is stored
    friend void PrintTo(const ObstacleCase& c, std::ostream* os) { *os << c.what; }
};

// What is in the file's place: its kind, its permissions and, for a file, its
// bytes.
QString Snapshot(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("nothing");
    QString what = info.isDir()    ? QStringLiteral("folder")
                   : info.isFile() ? QStringLiteral("file")
                                   : QStringLiteral("other");
    what += QStringLiteral(" %1").arg(static_cast<int>(info.permissions()), 0, 16);
    // Only a regular file is opened. Opening a FIFO for reading would wait for a writer and hang
    // the test.
    if (info.isFile()) {
        QFile file(path);
        // Hex keeps each byte distinct and printable, so two snapshots are equal only if the
        // contents are.
        if (file.open(QIODevice::ReadOnly))
            what += u' ' + QString::fromLatin1(file.readAll().toHex());
    }
    return what;
}

class SettingsObstacleTest : public BadSettingsFileTest,
                             public ::testing::WithParamInterface<ObstacleCase> {};

TEST_P(SettingsObstacleTest, FailedCloseWritesNothingAndTheNextWritesEveryKey) {
    const ObstacleCase& c = GetParam();
    c.make(SettingsPath());
    // nullptr writes no file, so the obstacle stays in place for the start.
    StartWith(nullptr);
    EXPECT_EQ(Shown(), (std::vector<int>{120, 4, 3, 1000, 300})) << "read without waiting";
    // All five values differ from the defaults, so the final comparison shows that each key was
    // really written from its field.
    form->Tempo->SetValue(200);
    form->Beats->SetValue(6);
    form->bpLen->SetValue(7);
    form->bpHi->SetValue(2500);
    form->bpLo->SetValue(800);
    // Taken just before the close, so a difference afterwards can come only from the failed write.
    const QString before = Snapshot(SettingsPath());
    ModalWatcher watcher;
    form->Exit1->trigger();
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].text, QStringLiteral("Unable to write to PENDULIX.INI."));
    EXPECT_TRUE(form->isVisible()) << "the close is abandoned";
    EXPECT_EQ(Snapshot(SettingsPath()), before) << "the obstacle is left as it was, no key in it";
    // The obstacle goes: the next close stores all five keys.
    c.clear(SettingsPath());
    form->close();
    EXPECT_FALSE(form->isVisible());
    // The values come from the fields, so this also shows that the failed close lost none of them.
    EXPECT_EQ(Stored(), c.kept + Expected(200, 6, 7, 2500, 800));
    EXPECT_EQ(watcher.seen.size(), 1u);
}

void RemoveObstacle(const QString& path) {
    // QFile::remove deletes the FIFO but fails on a folder, which is then removed with what it
    // holds.
    if (!QFile::remove(path))
        QDir(path).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsObstacleTest,
    ::testing::Values(ObstacleCase{"a FIFO",
                                   [](const QString& path) {
                                       ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
                                   },
                                   RemoveObstacle, ""},
                      ObstacleCase{"a directory",
                                   [](const QString& path) {
                                       ASSERT_TRUE(QDir().mkdir(path));
                                       // A file inside keeps the folder from being empty, so it
                                       // cannot be removed or replaced as an empty one could.
                                       QFile note(path + QStringLiteral("/inside"));
                                       ASSERT_TRUE(note.open(QIODevice::WriteOnly));
                                   },
                                   RemoveObstacle, ""},
                      ObstacleCase{"a read-only file",
                                   [](const QString& path) {
                                       QFile file(path);
                                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                       // The text is seven bytes with its line feed, and the same
                                       // bytes are expected before the section at the end.
                                       ASSERT_EQ(file.write("; mine\n"), 7);
                                       file.close();
                                       // Set only after the text is written and the file closed,
                                       // since it takes away the owner's right to write.
                                       ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner |
                                                                       QFileDevice::ReadGroup));
                                   },
                                   [](const QString& path) {
                                       // Gives the owner the right to write again and leaves the
                                       // contents alone, so the old comment line must survive the
                                       // next close.
                                       ASSERT_TRUE(QFile::setPermissions(
                                           path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup));
                                   },
                                   "; mine\n"}),
    PENDULIX_CASE_NAME(what));

} // namespace
} // namespace pendulix
