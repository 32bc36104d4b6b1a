// SPDX-License-Identifier: MIT
#include "HeldSettings.h"
#include "platform/profile/TIniFile.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace pendulix {
namespace {

namespace fs = std::filesystem;

// Two complete sets of settings the writer alternates between.
constexpr std::int32_t kOld[5] = {120, 4, 3, 1000, 300};
constexpr std::int32_t kNew[5] = {333, 7, 9, 4444, 2222};

[[noreturn]] void WriteForever() {
    HeldSettings a{kOld[0], kOld[1], kOld[2], kOld[3], kOld[4]};
    HeldSettings b{kNew[0], kNew[1], kNew[2], kNew[3], kNew[4]};
    for (;;) {
        WriteSettings(SettingFieldsOf(b));
        WriteSettings(SettingFieldsOf(a));
    }
}

TEST(SettingsCrashTest, KilledWriterNeverLeavesATornFile) {
    const fs::path folder =
        fs::temp_directory_path() / ("pendulix-crash-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    {
        // Start from a complete file of the old values.
        HeldSettings v{kOld[0], kOld[1], kOld[2], kOld[3], kOld[4]};
        WriteSettings(SettingFieldsOf(v));
    }

    std::mt19937 random(1234);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    int kills = 0;
    for (int round = 0; round < 150; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            WriteForever();
        ::usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        kills += WIFSIGNALED(status) ? 1 : 0;

        // The file is whole: every key is there, and all of them hold the
        // old values or all the new ones (the five keys are one replace).
        const TIniFile ini("PENDULIX.INI");
        const TIniFile::Pass pass(ini, TIniFile::Pass::Mode::Read);
        int olds = 0, news = 0;
        for (std::size_t k = 0; k < kSettingKeys.size(); ++k) {
            const std::int32_t value = ini.ReadInteger(kSettingsSection, kSettingKeys[k].name, -1);
            olds += value == kOld[k];
            news += value == kNew[k];
        }
        EXPECT_TRUE(olds == 5 || news == 5)
            << "round " << round << ": " << olds << " old keys, " << news << " new ones";
    }
    EXPECT_EQ(kills, 150);
    // Killed writers leave their temporary files; the next store removes them.
    {
        HeldSettings v{kOld[0], kOld[1], kOld[2], kOld[3], kOld[4]};
        WriteSettings(SettingFieldsOf(v));
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "PENDULIX.INI") << "left behind";
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    fs::remove_all(folder);
}

// Two instances storing at once, many times over: each store reads the file,
// sets its keys and replaces the file, and no store may lose another's. Each
// writer also keeps a count of its own under a key only it writes: a store
// that read the file before the other's replace and wrote after it would
// drop the other's latest count.
TEST(SettingsCrashTest, TwoInstancesStoringAtOnceNeverMixOrLoseAStore) {
    const fs::path folder =
        fs::temp_directory_path() / ("pendulix-two-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    {
        TIniFile ini("PENDULIX.INI");
        ini.WriteString("Mine", "Note", "kept");
    }

    constexpr int kStores = 150;
    const std::int32_t values[2][5] = {{120, 4, 3, 1000, 300}, {333, 7, 9, 4444, 2222}};
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            HeldSettings held{values[w][0], values[w][1], values[w][2], values[w][3], values[w][4]};
            const std::string own = w == 0 ? "CountA" : "CountB";
            for (int n = 1; n <= kStores; ++n) {
                TIniFile ini(kSettingsFile);
                TIniFile::Pass pass(ini, TIniFile::Pass::Mode::Write);
                for (const SettingKey& key : kSettingKeys)
                    ini.WriteInteger(kSettingsSection, key.name,
                                     (SettingFieldsOf(held).*key.field)->SettingValue());
                ini.WriteInteger("Counts", own, n);
                pass.Commit();
            }
            ::_exit(0);
        }
    }
    for (pid_t writer : writers) {
        int status = 0;
        ::waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const TIniFile ini("PENDULIX.INI");
    EXPECT_EQ(ini.ReadString("Mine", "Note", ""), "kept");
    EXPECT_EQ(ini.ReadInteger("Counts", "CountA", 0), kStores) << "a store of the first was lost";
    EXPECT_EQ(ini.ReadInteger("Counts", "CountB", 0), kStores) << "a store of the second was lost";
    int fromFirst = 0, fromSecond = 0;
    for (std::size_t k = 0; k < kSettingKeys.size(); ++k) {
        const std::int32_t value = ini.ReadInteger(kSettingsSection, kSettingKeys[k].name, -1);
        fromFirst += value == values[0][k];
        fromSecond += value == values[1][k];
    }
    EXPECT_TRUE(fromFirst == 5 || fromSecond == 5)
        << fromFirst << " keys of the first, " << fromSecond << " of the second";
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    fs::remove_all(folder);
}

} // namespace
} // namespace pendulix
