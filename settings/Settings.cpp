// SPDX-License-Identifier: MIT
#include "Settings.h"

#include "platform/profile/TIniFile.h"

namespace pendulix {

void ReadSettings(const std::array<ISettingField*, 5>& fields) {
    const TIniFile ini(kSettingsFile);
    // One reading of the file, which no other instance's store can change
    // half-way.
    const TIniFile::Pass pass(ini, TIniFile::Pass::Mode::Read);
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i)
        fields[i]->SetSettingValue(
            ini.ReadInteger(kSettingsSection, kSettingKeys[i].name, kSettingKeys[i].fallback));
}

void WriteSettings(const std::array<const ISettingField*, 5>& fields) {
    TIniFile ini(kSettingsFile);
    // All five keys in one replace of the file, which no other instance's
    // store can interleave with.
    TIniFile::Pass pass(ini, TIniFile::Pass::Mode::Write);
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i)
        ini.WriteInteger(kSettingsSection, kSettingKeys[i].name, fields[i]->SettingValue());
    pass.Commit();
}

} // namespace pendulix
