// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "platform/PlatformError.h"
#include "platform/profile/TIniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pendulix {
namespace {

namespace fs = std::filesystem;

// Checks how settings are read from and written to an INI file, first as text and then on disk.
// Two tables run FindProfileValue and SetProfileValue over strings, with no file involved. The
// remaining tests use TIniFile in a folder of their own, which XDG_CONFIG_HOME points to and where
// the bare name PENDULIX.INI is looked up. They lay out files, links or permissions there, act
// through a TIniFile, and compare the bytes left behind. Environment, limits and signal handlers
// belong to the whole process, so tests that change them must put them back.
struct ReadCase {
    std::string what;
    std::string contents;
    std::string key;
    std::string expected;
};

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

// The default "(none)" is a text no case stores, so a key that was not found cannot be confused
// with one whose value is empty.
TEST_P(ProfileReadTest, FindsTheValue) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(FindProfileValue(c.contents, "Config", c.key, "(none)"), c.expected) << c.what;
}

// Quotes go only as a matching pair, and they protect the spaces inside. The first section of the
// name decides alone: a second [Config] is not searched even if the first lacks the key. A value
// of 300 characters is cut to 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(
        ReadCase{"plain", "[Config]\nTempo=96\n", "Tempo", "96"},
        ReadCase{"names without regard to case", "[config]\nTEMPO=96\n", "Tempo", "96"},
        ReadCase{"spaces around names and values", "  [ Config ]  \n  Tempo  =  96  \n", "Tempo",
                 "96"},
        ReadCase{"quoted value", "[Config]\nTempo=\" 96 \"\n", "Tempo", " 96 "},
        ReadCase{"single quotes", "[Config]\nTempo='96'\n", "Tempo", "96"},
        ReadCase{"unbalanced quote is kept", "[Config]\nTempo=\"96\n", "Tempo", "\"96"},
        ReadCase{"comment lines are skipped", "[Config]\n;Tempo=1\nTempo=96\n", "Tempo", "96"},
        ReadCase{"blank lines are skipped", "\n\n[Config]\n\nTempo=96\n", "Tempo", "96"},
        ReadCase{"CRLF line ends", "[Config]\r\nBeats=3\r\nTempo=96\r\n", "Tempo", "96"},
        ReadCase{"no line end at the end", "[Config]\nTempo=96", "Tempo", "96"},
        ReadCase{"CRLF file whose last line ends in a lone CR", "[Config]\r\nTempo=96\r", "Tempo",
                 "96"},
        ReadCase{"lone CR line ends", "[Config]\rBeats=3\rTempo=96\r", "Tempo", "96"},
        ReadCase{"a lone CR inside a line ends it", "[Config]\nTempo=9\r6\n", "Tempo", "9"},
        ReadCase{"first duplicate key wins", "[Config]\nTempo=96\nTempo=97\n", "Tempo", "96"},
        ReadCase{"first duplicate section wins", "[Config]\nBeats=3\n[Config]\nTempo=97\n", "Tempo",
                 "(none)"},
        ReadCase{"other sections do not count", "[Other]\nTempo=50\n[Config]\nTempo=96\n", "Tempo",
                 "96"},
        ReadCase{"key in another section only", "[Other]\nTempo=50\n", "Tempo", "(none)"},
        ReadCase{"missing section", "Tempo=96\n", "Tempo", "(none)"},
        ReadCase{"empty value", "[Config]\nTempo=\n", "Tempo", ""},
        ReadCase{"value with equals", "[Config]\nTempo=a=b\n", "Tempo", "a=b"},
        ReadCase{"legacy 8-bit bytes pass through", "[Config]\nName=\xe9t\xe9\n", "Name",
                 "\xe9t\xe9"},
        ReadCase{"at most 255 characters", "[Config]\nTempo=" + std::string(300, '7') + "\n",
                 "Tempo", std::string(255, '7')},
        ReadCase{"empty file", "", "Tempo", "(none)"},
        ReadCase{"a byte-order mark before the first header", "\xEF\xBB\xBF[Config]\nTempo=96\n",
                 "Tempo", "96"},
        ReadCase{"a byte-order mark after the start is text",
                 "[Config]\n\xEF\xBB\xBFTempo=5\nTempo=96\n", "Tempo", "96"}),
    PENDULIX_CASE_NAME(what));

// Both before and after are whole files, so a case also fails if anything beyond the one key
// changes.
struct WriteCase {
    std::string what;
    std::string before;
    std::string key;
    std::string value;
    std::string after;
};

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, SetsOneKeyAndKeepsTheRest) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(SetProfileValue(c.before, "Config", c.key, c.value), c.after) << c.what;
}

// A replaced line is written afresh with the caller's spelling: " tempo = 1 " becomes "Tempo=120",
// while the header stays "[CONFIG]". A new key goes before the blank lines that end its section.
// Its line end follows the file: CRLF where the file has CRLF, even after a last line ending in a
// lone CR, and a lone CR where that is all the file uses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(WriteCase{"new file", "", "Tempo", "120", "[Config]\nTempo=120\n"},
                      WriteCase{"new section after others", "[Other]\nx=1\n", "Tempo", "120",
                                "[Other]\nx=1\n[Config]\nTempo=120\n"},
                      WriteCase{"new key after the section's last entry",
                                "[Config]\nTempo=1\n\n[Other]\nx=1\n", "Beats", "4",
                                "[Config]\nTempo=1\nBeats=4\n\n[Other]\nx=1\n"},
                      WriteCase{"existing key in place", "; mine\n[Config]\nTempo=1\nBeats=2\n",
                                "Tempo", "120", "; mine\n[Config]\nTempo=120\nBeats=2\n"},
                      WriteCase{"key found without regard to case", "[CONFIG]\n tempo = 1 \n",
                                "Tempo", "120", "[CONFIG]\nTempo=120\n"},
                      WriteCase{"CRLF file keeps CRLF", "[Config]\r\nTempo=1\r\n", "Beats", "4",
                                "[Config]\r\nTempo=1\r\nBeats=4\r\n"},
                      WriteCase{"last line without a line end", "[Config]\nTempo=1", "Beats", "4",
                                "[Config]\nTempo=1\nBeats=4\n"},
                      WriteCase{"last line ending in a lone CR", "[Config]\r\nTempo=96\r", "Tempo",
                                "100", "[Config]\r\nTempo=100\r"},
                      WriteCase{"new key after a lone CR", "[Config]\r\nTempo=96\r", "Beats", "4",
                                "[Config]\r\nTempo=96\rBeats=4\r\n"},
                      WriteCase{"lone CR file keeps lone CRs", "[Config]\rTempo=1\r", "Beats", "4",
                                "[Config]\rTempo=1\rBeats=4\r"},
                      WriteCase{"file without a final line end gets a new section", "[Other]\nx=1",
                                "Tempo", "5", "[Other]\nx=1\n[Config]\nTempo=5\n"},
                      WriteCase{"first of duplicate keys", "[Config]\nTempo=1\nTempo=2\n", "Tempo",
                                "3", "[Config]\nTempo=3\nTempo=2\n"},
                      WriteCase{"a byte-order mark is kept, its section found",
                                "\xEF\xBB\xBF[Config]\nTempo=1\n", "Tempo", "2",
                                "\xEF\xBB\xBF[Config]\nTempo=2\n"},
                      WriteCase{"a file of a byte-order mark alone", "\xEF\xBB\xBF", "Tempo", "2",
                                "\xEF\xBB\xBF[Config]\nTempo=2\n"}),
    PENDULIX_CASE_NAME(what));

// A configuration folder of the test's own, as $XDG_CONFIG_HOME.
class IniFileTest : public ::testing::Test {
protected:
    IniFileTest() {
        // A case of a table is named "Test/3": one folder, not a folder in one.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        folder =
            fs::temp_directory_path() / ("pendulix-ini-" + std::to_string(::getpid()) + "-" + name);
        // An earlier run that died may have left a folder under the same process id.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // An unset variable is saved as an empty one, which the XDG base directory rules treat
        // alike.
        previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~IniFileTest() override {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
        // A test may have taken away write permission, and without it the entries in the folder
        // could not be removed.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
    fs::path File() const { return folder / "PENDULIX.INI"; }
    // Gives the bytes unchanged. A file that cannot be opened gives an empty string, so a test
    // that cares about existence has to check that separately.
    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const fs::path& path, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path folder;
    std::string previous;
};

TEST_F(IniFileTest, BareNameLivesInTheConfigurationFolder) {
    EXPECT_EQ(TIniFile("PENDULIX.INI").Path(), File().string());
}

TEST_F(IniFileTest, MissingFileGivesTheDefaults) {
    const TIniFile ini("PENDULIX.INI");
    EXPECT_EQ(ini.ReadInteger("Config", "Tempo", 120), 120);
    EXPECT_EQ(ini.ReadString("Config", "Tempo", "x"), "x");
}

struct IntegerCase {
    const char* text;
    int value;
};

// Adds the parameter through WithParamInterface because IniFileTest already derives from Test;
// TestWithParam would bring in a second Test base.
class IniIntegerTest : public IniFileTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IniIntegerTest, ReadsIntegers) {
    // The text goes into the file as it stands, so it passes through the profile's quote handling
    // before it is read as a number: "\" 9\"" arrives as " 9" and gives 9.
    Put(File(), std::string("[Config]\nBeats=") + GetParam().text + "\n");
    EXPECT_EQ(TIniFile("PENDULIX.INI").ReadInteger("Config", "Beats", 4), GetParam().value)
        << GetParam().text;
}

// The value 4 is the default passed by the test, so those cases are texts refused as a whole, such
// as "7x" or "0x" without digits. Hexadecimal may fill all 32 bits, so 0xFFFFFFFF gives -1, but
// decimal 2147483648 is one above the largest int and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniIntegerTest,
    ::testing::Values(IntegerCase{"6", 6}, IntegerCase{"0x6", 6}, IntegerCase{"0X1f", 31},
                      IntegerCase{"$10", 16}, IntegerCase{"0xFFFFFFFF", -1}, IntegerCase{"0x", 4},
                      IntegerCase{"abc", 4}, IntegerCase{"", 4}, IntegerCase{"-", 4},
                      IntegerCase{"7x", 4}, IntegerCase{"2147483648", 4}, IntegerCase{"-12", -12},
                      IntegerCase{"\" 9\"", 9}),
    [](const auto& test_case) { return CaseName(test_case.param.text, test_case.index); });

TEST_F(IniFileTest, WritesKeepOtherContentPermissionsAndFollowLinks) {
    const std::string before = "; my notes\r\n[Other]\r\nx = 1\r\n\r\n[Config]\r\nTempo=90\r\n";
    const fs::path real = folder / "real.ini";
    Put(real, before);
    // Mode 0640 on the target, so that a rewrite which loses the original permissions can show up
    // below.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, File());

    TIniFile ini("PENDULIX.INI");
    ini.WriteInteger("Config", "Tempo", 120);
    // Covers the other path through the writer: Tempo is replaced in place, while Beats does not
    // exist yet and has to be added with the file's CRLF.
    ini.WriteInteger("Config", "Beats", -4);

    EXPECT_TRUE(fs::is_symlink(File())) << "the link stays a link";
    EXPECT_EQ(Contents(real),
              "; my notes\r\n[Other]\r\nx = 1\r\n\r\n[Config]\r\nTempo=120\r\nBeats=-4\r\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(ini.ReadInteger("Config", "Beats", 0), -4);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    // The two are real.ini and the link to it.
    EXPECT_EQ(entries, 2);
}

// Two levels are missing, so creating just the last folder would not be enough.
TEST_F(IniFileTest, CreatesTheFolderWhenItIsMissing) {
    ::setenv("XDG_CONFIG_HOME", (folder / "deeper" / "still").c_str(), 1);
    TIniFile ini("PENDULIX.INI");
    ini.WriteInteger("Config", "Tempo", 120);
    EXPECT_EQ(Contents(folder / "deeper" / "still" / "PENDULIX.INI"), "[Config]\nTempo=120\n");
}

// A disk too full for the new file: the first store fails and leaves no
// settings file behind (an empty one would be all that was left). The size
// limit makes every write of a byte fail as a full disk does.
TEST_F(IniFileTest, AFailedFirstStoreLeavesNoFile) {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error instead, as on a full disk.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = before;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    full.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    bool failed = false;
    // The whole sequence is inside the try, so the test does not depend on whether the write or
    // the Commit reports the failure.
    try {
        TIniFile ini("PENDULIX.INI");
        TIniFile::Pass pass(ini, TIniFile::Pass::Mode::Write);
        ini.WriteInteger("Config", "Tempo", 120);
        pass.Commit();
    } catch (const EPlatformError&) {
        failed = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previousHandler);
    // Checked only after the limit is lifted: a failure message could not be written either if the
    // test's output goes to a file.
    EXPECT_TRUE(failed);
    EXPECT_FALSE(fs::exists(File()));
    // With room again the store is whole.
    TIniFile ini("PENDULIX.INI");
    ini.WriteInteger("Config", "Tempo", 120);
    EXPECT_EQ(Contents(File()), "[Config]\nTempo=120\n");
}

TEST_F(IniFileTest, ReadOnlyFileIsNotWrittenAndNothingIsLost) {
    Put(File(), "[Config]\nTempo=90\n");
    // The folder itself stays writable, so putting a new file in place of this one would be
    // possible. The write has to be refused because of the file's own mode.
    fs::permissions(File(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TIniFile ini("PENDULIX.INI");
    try {
        ini.WriteInteger("Config", "Tempo", 120);
        FAIL() << "the write went through";
    } catch (const EPlatformError& error) {
        // The message carries the name as given to the constructor, not the full path.
        EXPECT_STREQ(error.what(), "Unable to write to PENDULIX.INI");
    }
    EXPECT_EQ(Contents(File()), "[Config]\nTempo=90\n");
}

TEST_F(IniFileTest, DirectoryInTheFilesPlaceFails) {
    fs::create_directory(File());
    TIniFile ini("PENDULIX.INI");
    EXPECT_THROW(ini.WriteInteger("Config", "Tempo", 120), EPlatformError);
    EXPECT_TRUE(fs::is_directory(File()));
    // The same obstacle that makes a write throw only makes a read fall back to its default.
    EXPECT_EQ(ini.ReadInteger("Config", "Tempo", 7), 7) << "reads as a missing file";
}

TEST_F(IniFileTest, FolderThatCannotBeWrittenFails) {
    // Not even root may create files here.
    ::setenv("XDG_CONFIG_HOME", "/proc/self", 1);
    TIniFile ini("PENDULIX.INI");
    EXPECT_THROW(ini.WriteInteger("Config", "Tempo", 120), EPlatformError);
}

TEST_F(IniFileTest, FileTooLargeToBeAProfileIsNeitherReadNorReplaced) {
    std::string huge = "[Config]\nTempo=96\n";
    // Adds 20 MiB after the last line end, so Tempo=96 is still intact. Reading 120 below
    // therefore means that the file was refused, not that the key was damaged.
    huge.append(20u << 20, 'x');
    Put(File(), huge);
    TIniFile ini("PENDULIX.INI");
    EXPECT_EQ(ini.ReadInteger("Config", "Tempo", 120), 120);
    EXPECT_THROW(ini.WriteInteger("Config", "Tempo", 100), EPlatformError);
    EXPECT_EQ(fs::file_size(File()), huge.size()) << "nothing lost";
}

TEST_F(IniFileTest, DanglingLinkGetsItsTargetCreated) {
    fs::create_directory(folder / "elsewhere");
    // The target is relative, so it has to be resolved from the link's folder and not from the
    // working directory.
    fs::create_symlink("elsewhere/real.ini", File());
    TIniFile ini("PENDULIX.INI");
    ini.WriteInteger("Config", "Tempo", 96);
    // The first write creates the target; this one finds it there and has to keep what it holds.
    ini.WriteInteger("Config", "Beats", 3);
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_EQ(Contents(folder / "elsewhere" / "real.ini"), "[Config]\nTempo=96\nBeats=3\n");
}

TEST_F(IniFileTest, LoopOfLinksFails) {
    fs::create_symlink("other.ini", File());
    // The two links name each other, so following them never reaches a file. The write must give
    // up with an error and not go round for ever.
    fs::create_symlink("PENDULIX.INI", folder / "other.ini");
    EXPECT_THROW(TIniFile("PENDULIX.INI").WriteInteger("Config", "Tempo", 96), EPlatformError);
}

TEST_F(IniFileTest, AWriteRemovesOnlyItsOwnStaleTemporaries) {
    Put(File(), "[Config]\nTempo=90\n");
    // Both have the form of a leading dot, the file's name, a dot and exactly six characters.
    const std::vector<std::string> stale = {".PENDULIX.INI.a1B2c3", ".PENDULIX.INI.XXXXXX"};
    // Each misses that form in one way: five characters, seven characters, another file's name, no
    // leading dot.
    const std::vector<std::string> kept = {".PENDULIX.INI.a1B2c", ".PENDULIX.INI.a1B2c3d",
                                           ".OTHER.INI.a1B2c3", "PENDULIX.INI.a1B2c3"};
    for (const auto& name : stale)
        Put(folder / name, "[Config]\nTempo=1\n");
    for (const auto& name : kept)
        Put(folder / name, "mine");
    // The name fits the pattern, with six characters at its end, so only its being a directory can
    // save it.
    fs::create_directory(folder / ".PENDULIX.INI.dirdir");

    TIniFile("PENDULIX.INI").WriteInteger("Config", "Tempo", 96);
    for (const auto& name : stale)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept)
        EXPECT_EQ(Contents(folder / name), "mine") << name;
    EXPECT_TRUE(fs::is_directory(folder / ".PENDULIX.INI.dirdir")) << "only files are removed";
    EXPECT_EQ(Contents(File()), "[Config]\nTempo=96\n");
}

// A folder that takes no new file, holding a file that may be written: the
// file is written in place. Run as an unprivileged user (root may create files
// in any folder).
TEST_F(IniFileTest, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
    Put(File(), "; mine\n[Config]\nTempo=90\nBeats=2\n");
    // Giving up root cannot be undone within a process, so a child does it and the test runner
    // keeps its rights.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit when the write succeeds and when it fails as expected. It so
    // skips the fixture's destructor, which would remove the folder the parent still has to look
    // at.
    if (child == 0) {
        bool ok = true;
        if (::getuid() == 0) {
            constexpr uid_t kNobody = 65534;
            // The order matters: chown needs root, and the group has to change before the user,
            // since after setuid the process may no longer change it.
            ok = ::chown(folder.c_str(), kNobody, kNobody) == 0 &&
                 ::chown(File().c_str(), kNobody, kNobody) == 0 && ::setgid(kNobody) == 0 &&
                 ::setuid(kNobody) == 0;
        }
        // Comes after the change of user. The child owns the folder by now, so it may still set
        // the mode, and the mode then binds it as it would not bind root.
        ok = ok && ::chmod(folder.c_str(), 0555) == 0;
        try {
            TIniFile ini("PENDULIX.INI");
            TIniFile::Pass pass(ini, TIniFile::Pass::Mode::Write);
            ini.WriteInteger("Config", "Tempo", 120);
            ini.WriteInteger("Config", "Beats", 4);
            pass.Commit();
        } catch (const EPlatformError&) {
            ::_exit(2);
        }
        ::_exit(ok ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status to compare, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the write failed, 3: the folder's set-up failed";
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(Contents(File()), "; mine\n[Config]\nTempo=120\nBeats=4\n");
}

TEST_F(IniFileTest, WithoutHomeTheFolderComesFromThePasswordDatabase) {
    // Saved here and put back before the first check, since a failing ASSERT_NE returns from the
    // test at once. XDG_CONFIG_HOME is left to the fixture's destructor.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    const std::string found = TIniFile::ConfigFolder();
    ::setenv("HOME", home.c_str(), 1);
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(found, std::string(entry->pw_dir) + "/.config");
}

TEST_F(IniFileTest, FifoInTheFilesPlaceReadsAsMissing) {
    // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing
    // does here, so a reader that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    EXPECT_EQ(TIniFile("PENDULIX.INI").ReadInteger("Config", "Tempo", 120), 120);
}

} // namespace
} // namespace pendulix
