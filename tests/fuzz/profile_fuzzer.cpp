// libFuzzer target for the profile reader and the integer-text rule. Beyond
// not crashing, it checks what must always hold: a value just set is the value
// read back, and a number read by the integer-text rule reads the same when
// written out in decimal.
#include "platform/profile/IntText.h"
#include "platform/profile/TIniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace pendulix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The whole input as a settings file.
    for (const char* key : {"Tempo", "Beats", "BeepLength", "BeepFirst", "BeepOther", ""}) {
        const std::string value = FindProfileValue(input, "Config", key, "fallback");
        if (value.size() > TIniFile::kMaxValueLength)
            std::abort();
    }
    const std::string updated = SetProfileValue(input, "Config", "Tempo", "123");
    if (FindProfileValue(updated, "Config", "Tempo", "") != "123")
        std::abort();
    const std::string again = SetProfileValue(updated, "Config", "Tempo", "124");
    if (FindProfileValue(again, "Config", "Tempo", "") != "124" || again.size() != updated.size())
        std::abort();

    // The whole input as a number.
    if (const auto number = ParseIntText(input)) {
        if (ParseIntText(std::to_string(*number)) != number)
            std::abort();
    }
    return 0;
}
