// SPDX-License-Identifier: MIT
#pragma once

// A second reading of the integer-text rule for the fuzz targets, written from
// the rule's wording and not from the program's parser: it takes the text
// apart into spaces, sign, base and digit string, and decides the range by
// comparing digit strings, where the program counts as it goes.
//
// The rule: leading spaces; at most one '+' or '-'; then one or more decimal
// digits whose value lies within -2147483648..2147483647, or '$' and one or
// more hexadecimal digits (either case) of at most eight significant digits
// (leading zeros do not count), taken as a 32-bit pattern and negated as two's
// complement by a '-'; nothing after the number. Anything else is not an
// integer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pendulix::fuzz {

inline bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsHexDigit(char c) {
    return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline unsigned HexValue(char c) {
    if (IsDecimalDigit(c))
        return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

inline std::optional<std::int32_t> ReferenceIntText(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    const bool hex = !text.empty() && text.front() == '$';
    if (hex)
        text.remove_prefix(1);

    // What is left must be the digit string, all of it.
    if (text.empty())
        return std::nullopt;
    for (const char c : text) {
        if (hex ? !IsHexDigit(c) : !IsDecimalDigit(c))
            return std::nullopt;
    }

    std::string_view significant = text;
    while (!significant.empty() && significant.front() == '0')
        significant.remove_prefix(1);

    if (hex) {
        if (significant.size() > 8)
            return std::nullopt;
        std::uint32_t bits = 0;
        for (const char c : significant)
            bits = (bits << 4) | HexValue(c);
        if (negative)
            bits = ~bits + 1u;
        return static_cast<std::int32_t>(bits);
    }

    // Same length: digit strings compare as their numbers do.
    const std::string_view limit = negative ? "2147483648" : "2147483647";
    if (significant.size() > limit.size() ||
        (significant.size() == limit.size() && significant > limit))
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : significant)
        magnitude = magnitude * 10 + (c - '0');
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace pendulix::fuzz
