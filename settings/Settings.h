// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace pendulix {

class TIniFile;

// The settings file: its bare name, its one section, and its keys in the
// order they are read and written, each with the value used when it is
// missing or not an integer.
inline constexpr const char* kSettingsFile = "PENDULIX.INI";
inline constexpr const char* kSettingsSection = "Config";

struct SettingKey {
    const char* name;
    std::int32_t fallback;
};

inline constexpr std::array<SettingKey, 5> kSettingKeys{{
    {"Tempo", 120},
    {"Beats", 4},
    {"BeepLength", 3},
    {"BeepFirst", 1000},
    {"BeepOther", 300},
}};

// Something that holds one setting's value: the spin fields.
class ISettingField {
public:
    virtual ~ISettingField() = default;
    virtual std::int32_t SettingValue() const = 0;
    virtual void SetSettingValue(std::int32_t value) = 0;
};

// Reads every key into its field (in key order), from one settings-file
// object released at the end.
void ReadSettings(const std::array<ISettingField*, 5>& fields);
// Writes every field to its key in key order, in one replace of the file;
// when it cannot be written the platform error is raised and no key is
// written.
void WriteSettings(const std::array<const ISettingField*, 5>& fields);

} // namespace pendulix
