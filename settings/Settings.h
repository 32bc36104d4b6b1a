// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace pendulix {

class TIniFile;

// The settings file: its bare name and its one section.
inline constexpr const char* kSettingsFile = "PENDULIX.INI";
inline constexpr const char* kSettingsSection = "Config";

// Something that holds one setting's value: the spin fields.
class ISettingField {
public:
    virtual ~ISettingField() = default;
    virtual std::int32_t SettingValue() const = 0;
    virtual void SetSettingValue(std::int32_t value) = 0;
};

// The field of each setting, by name: filled with designated initializers,
// so no order of the callers' fields can hand one setting's value to another.
struct SettingFields {
    ISettingField* tempo;
    ISettingField* beats;
    ISettingField* beepLength;
    ISettingField* beepFirst;
    ISettingField* beepOther;
};

// The fields of a holder that has one for each setting, each a member named
// as the setting's field above.
template <class Holder> SettingFields SettingFieldsOf(Holder& holder) {
    return {.tempo = &holder.tempo,
            .beats = &holder.beats,
            .beepLength = &holder.beepLength,
            .beepFirst = &holder.beepFirst,
            .beepOther = &holder.beepOther};
}

// One key of the file: its name, the value used when it is missing or not an
// integer, and the field it belongs to.
struct SettingKey {
    const char* name;
    std::int32_t fallback;
    ISettingField* SettingFields::*field;
};

// The keys in the order they are read and written.
inline constexpr std::array<SettingKey, 5> kSettingKeys{{
    {"Tempo", 120, &SettingFields::tempo},
    {"Beats", 4, &SettingFields::beats},
    {"BeepLength", 3, &SettingFields::beepLength},
    {"BeepFirst", 1000, &SettingFields::beepFirst},
    {"BeepOther", 300, &SettingFields::beepOther},
}};

// Reads every key into its field (in key order), from one settings-file
// object released at the end.
void ReadSettings(const SettingFields& fields);
// Writes every field to its key in key order, in one replace of the file;
// when it cannot be written the platform error is raised and no key is
// written.
void WriteSettings(const SettingFields& fields);

} // namespace pendulix
