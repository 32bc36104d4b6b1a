// SPDX-License-Identifier: MIT
#pragma once

#include "settings/Settings.h"

#include <cstdint>

namespace pendulix {

// A setting's value held by a test where the program has a spin field.
class HeldValue : public ISettingField {
public:
    HeldValue(std::int32_t value = 0) : value_(value) {}
    std::int32_t SettingValue() const override { return value_; }
    void SetSettingValue(std::int32_t value) override { value_ = value; }

private:
    std::int32_t value_;
};

// One held value for each setting, named as the settings' fields are.
struct HeldSettings {
    HeldValue tempo, beats, beepLength, beepFirst, beepOther;
};

} // namespace pendulix
