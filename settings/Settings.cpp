// SPDX-License-Identifier: MIT
#include "Settings.h"

#include "platform/profile/TIniFile.h"

namespace pendulix {

void ReadSettings(const SettingFields& fields) {
    const TIniFile ini(kSettingsFile);
    // One reading of the file, which no other instance's store can change
    // half-way.
    const TIniFile::Pass pass(ini, TIniFile::Pass::Mode::Read);
    for (const SettingKey& key : kSettingKeys)
        (fields.*key.field)
            ->SetSettingValue(ini.ReadInteger(kSettingsSection, key.name, key.fallback));
}

void WriteSettings(const SettingFields& fields) {
    TIniFile ini(kSettingsFile);
    // All five keys in one replace of the file, which no other instance's
    // store can interleave with.
    TIniFile::Pass pass(ini, TIniFile::Pass::Mode::Write);
    for (const SettingKey& key : kSettingKeys)
        ini.WriteInteger(kSettingsSection, key.name, (fields.*key.field)->SettingValue());
    pass.Commit();
}

} // namespace pendulix
