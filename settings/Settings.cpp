#include "Settings.h"

#include "platform/profile/TIniFile.h"

namespace pendulix {

void ReadSettings(const std::array<ISettingField*, 5>& fields) {
    const TIniFile ini(kSettingsFile);
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i)
        fields[i]->SetSettingValue(
            ini.ReadInteger(kSettingsSection, kSettingKeys[i].name, kSettingKeys[i].fallback));
}

void WriteSettings(const std::array<const ISettingField*, 5>& fields) {
    TIniFile ini(kSettingsFile);
    for (std::size_t i = 0; i < kSettingKeys.size(); ++i)
        ini.WriteInteger(kSettingsSection, kSettingKeys[i].name, fields[i]->SettingValue());
}

} // namespace pendulix
