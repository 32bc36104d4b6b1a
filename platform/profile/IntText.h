// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pendulix {

// The integer-text rule shared by the spin fields and the settings file:
// leading spaces, at most one sign, then decimal digits or '$' and hexadecimal
// digits, and nothing after the number. Decimal values must fit a signed 32-bit
// integer; hexadecimal takes up to eight significant digits as a 32-bit
// two's-complement pattern ("$FFFFFFFF" is -1). Anything else is not an integer.
std::optional<std::int32_t> ParseIntText(std::string_view text);

} // namespace pendulix
