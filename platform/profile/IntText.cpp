// SPDX-License-Identifier: MIT
#include "IntText.h"

namespace pendulix {

namespace {

// Scans the text once, left to right: spaces, sign, then a hexadecimal or decimal branch that
// checks its range after each digit, so the 64-bit accumulator cannot overflow however long the
// text is.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::int32_t> ParseIntText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Rejects empty text, spaces alone or a bare sign, and keeps the read of text[i] below in
    // bounds.
    if (i == text.size())
        return std::nullopt;

    if (text[i] == '$') {
        ++i;
        if (i == text.size())
            return std::nullopt;
        std::uint64_t pattern = 0;
        for (; i < text.size(); ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0)
                return std::nullopt;
            pattern = pattern * 16 + static_cast<unsigned>(digit);
            // Leading zeros do not count towards the eight significant digits.
            if (pattern > 0xFFFFFFFFu)
                return std::nullopt;
        }
        auto bits = static_cast<std::uint32_t>(pattern);
        // Unsigned negation wraps modulo 2^32: "-$1" becomes 0xFFFFFFFF, returned as -1.
        if (negative)
            bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }

    std::int64_t magnitude = 0;
    // The negative side reaches one further, so "-2147483648" passes while "2147483648" is
    // refused.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace pendulix
