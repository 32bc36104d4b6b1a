// SPDX-License-Identifier: MIT
#include "HeldSettings.h"
#include "platform/profile/TIniFile.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace pendulix {
namespace {

namespace fs = std::filesystem;

// Each setting's key, field and fallback, spelled out here rather than taken
// from the key table, so that a table pairing a field with another's key or
// another's fallback is caught; and a value for each unlike the others and
// unlike every fallback, so that any two swapped show.
struct Pairing {
    const char* key;
    HeldValue HeldSettings::*field;
    std::int32_t fallback;
    std::int32_t distinct;
};
const Pairing kPairings[] = {
    {"Tempo", &HeldSettings::tempo, 120, 96},
    {"Beats", &HeldSettings::beats, 4, 7},
    {"BeepLength", &HeldSettings::beepLength, 3, 9},
    {"BeepFirst", &HeldSettings::beepFirst, 1000, 2222},
    {"BeepOther", &HeldSettings::beepOther, 300, 555},
};

// A configuration folder of its own for each test.
class SettingKeysTest : public ::testing::Test {
protected:
    SettingKeysTest()
        : folder_(fs::temp_directory_path() / ("pendulix-keys-" + std::to_string(::getpid()))) {
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        saved_ = previous ? previous : "";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    ~SettingKeysTest() override {
        ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        fs::remove_all(folder_);
    }

private:
    fs::path folder_;
    std::string saved_;
};

TEST_F(SettingKeysTest, EachFieldIsStoredUnderItsOwnKey) {
    HeldSettings held;
    for (const Pairing& p : kPairings)
        (held.*p.field).SetSettingValue(p.distinct);
    WriteSettings(SettingFieldsOf(held));
    const TIniFile ini(kSettingsFile);
    for (const Pairing& p : kPairings)
        EXPECT_EQ(ini.ReadInteger(kSettingsSection, p.key, -1), p.distinct) << p.key;
}

TEST_F(SettingKeysTest, EachKeyIsReadIntoItsOwnField) {
    {
        TIniFile ini(kSettingsFile);
        for (const Pairing& p : kPairings)
            ini.WriteInteger(kSettingsSection, p.key, p.distinct);
    }
    HeldSettings held;
    ReadSettings(SettingFieldsOf(held));
    for (const Pairing& p : kPairings)
        EXPECT_EQ((held.*p.field).SettingValue(), p.distinct) << p.key;
}

TEST_F(SettingKeysTest, EachMissingKeyGivesItsFieldItsOwnFallback) {
    HeldSettings held;
    for (const Pairing& p : kPairings)
        (held.*p.field).SetSettingValue(-1);
    ReadSettings(SettingFieldsOf(held));
    for (const Pairing& p : kPairings)
        EXPECT_EQ((held.*p.field).SettingValue(), p.fallback) << p.key;
}

} // namespace
} // namespace pendulix
