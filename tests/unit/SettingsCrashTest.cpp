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

class Value : public ISettingField {
public:
    explicit Value(std::int32_t v) : v_(v) {}
    std::int32_t SettingValue() const override { return v_; }
    void SetSettingValue(std::int32_t v) override { v_ = v; }

private:
    std::int32_t v_;
};

// Two complete sets of settings the writer alternates between.
constexpr std::int32_t kOld[5] = {120, 4, 3, 1000, 300};
constexpr std::int32_t kNew[5] = {333, 7, 9, 4444, 2222};

[[noreturn]] void WriteForever() {
    Value a0(kOld[0]), a1(kOld[1]), a2(kOld[2]), a3(kOld[3]), a4(kOld[4]);
    Value b0(kNew[0]), b1(kNew[1]), b2(kNew[2]), b3(kNew[3]), b4(kNew[4]);
    for (;;) {
        WriteSettings({&b0, &b1, &b2, &b3, &b4});
        WriteSettings({&a0, &a1, &a2, &a3, &a4});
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
        Value v0(kOld[0]), v1(kOld[1]), v2(kOld[2]), v3(kOld[3]), v4(kOld[4]);
        WriteSettings({&v0, &v1, &v2, &v3, &v4});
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

        // The file is whole: every key is there, each holding its old value
        // or its new one. (Each key is its own atomic write, so a kill between
        // two keys leaves some keys new and the rest old.)
        const TIniFile ini("PENDULIX.INI");
        for (std::size_t k = 0; k < kSettingKeys.size(); ++k) {
            const std::int32_t value = ini.ReadInteger(kSettingsSection, kSettingKeys[k].name, -1);
            EXPECT_TRUE(value == kOld[k] || value == kNew[k])
                << "round " << round << ": " << kSettingKeys[k].name << " = " << value;
        }
    }
    EXPECT_EQ(kills, 150);
    // Temporary files of killed writers may remain beside it; the settings
    // file itself is always complete.
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    fs::remove_all(folder);
}

} // namespace
} // namespace pendulix
