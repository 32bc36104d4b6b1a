// SPDX-License-Identifier: MIT
// libFuzzer target for the integer-text rule (ParseIntText) against a second,
// independent reading of the rule (ReferenceIntText.h). Each input is read
// twice: as text as it stands, and as a recipe from which texts near the
// rule's edges are built (spaces, signs, '$' or other prefixes, leading zeros,
// digit strings at the limits of 32 bits, stray characters), which random
// bytes would seldom reach.
#include "ReferenceIntText.h"

#include "FuzzBytes.h"
#include "platform/profile/IntText.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

using namespace pendulix;
using namespace pendulix::fuzz;

namespace {

std::string Hex(std::uint32_t bits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", bits);
    return buffer;
}

void Check(std::string_view text) {
    const std::optional<std::int32_t> parsed = ParseIntText(text);

    // The program reads every text as the rule's own wording does: the same
    // number, or not a number for both.
    if (parsed != ReferenceIntText(text))
        Broken("the program reads the text as the rule's wording does");
    if (!parsed)
        return;
    const std::int32_t value = *parsed;
    const auto bits = static_cast<std::uint32_t>(value);
    const std::string decimal = std::to_string(value);

    // A number read reads the same when written out in decimal, as the
    // program writes it.
    if (ParseIntText(decimal) != value)
        Broken("a number reads the same written out in decimal");
    // ... and as its 32-bit pattern in hexadecimal, and as the negated
    // pattern after a '-'.
    if (ParseIntText("$" + Hex(bits)) != value || ParseIntText("-$" + Hex(0u - bits)) != value)
        Broken("a number reads the same written as its pattern in hexadecimal");
    // Spaces in front change nothing, nor does a '+' before a number that is
    // not negative.
    if (ParseIntText("   " + decimal) != value ||
        (value >= 0 && ParseIntText("+" + decimal) != value))
        Broken("leading spaces and a '+' do not change a number");
}

// One text from the recipe: [spaces][sign][prefix][zeros][digits][tail], with
// now and then a stray character anywhere.
std::string Compose(FuzzBytes& bytes) {
    std::string text(bytes.Pick(4), ' ');

    static constexpr std::string_view kSigns[] = {"", "", "+", "-", "-", "++", "+-", "--"};
    text += kSigns[bytes.Pick(8)];

    static constexpr std::string_view kPrefixes[] = {"",   "",   "",  "$", "$",  "$",
                                                     "0x", "$$", "x", "#", "-$", " $"};
    const std::string_view prefix = kPrefixes[bytes.Pick(12)];
    const bool hex = prefix.find_first_of("$x") != std::string_view::npos;
    text += prefix;

    if (bytes.Pick(2))
        text.append(bytes.Pick(12), '0');

    switch (bytes.Pick(4)) {
    case 0: {
        // Digits at random, now and then from the other base's set.
        static constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";
        const bool asHex = hex != (bytes.Pick(16) == 0);
        const unsigned length = bytes.Pick(13);
        for (unsigned i = 0; i < length; ++i)
            text += asHex ? kHexDigits[bytes.Pick(22)] : static_cast<char>('0' + bytes.Pick(10));
        break;
    }
    case 1: {
        // The limits and their neighbours, perhaps with one digit changed.
        static constexpr std::string_view kDecimalEdges[] = {
            "2147483647",  "2147483648", "2147483649",  "2147483646", "4294967295",
            "4294967296",  "9999999999", "10000000000", "0",          "1",
            "21474836470", "1147483648", "3147483647"};
        static constexpr std::string_view kHexEdges[] = {
            "FFFFFFFF",  "ffffffff", "80000000", "7FFFFFFF", "7fffffff", "100000000",
            "FFFFFFFFF", "0",        "1",        "fffffffe", "80000001", "F0000000"};
        std::string digits(hex ? kHexEdges[bytes.Pick(12)] : kDecimalEdges[bytes.Pick(13)]);
        if (bytes.Pick(3) == 0 && !digits.empty())
            digits[bytes.Pick(static_cast<unsigned>(digits.size()))] =
                hex ? "0123456789aAfF"[bytes.Pick(14)] : static_cast<char>('0' + bytes.Pick(10));
        text += digits;
        break;
    }
    case 2:
        break; // no digits: a lone sign or prefix
    default:
        text += hex ? Hex(bytes.Bits32()) : std::to_string(bytes.Int32());
        break;
    }

    if (bytes.Pick(4) == 0) {
        static constexpr std::string_view kTails[] = {" ", "\t", "0",  "x",  "$", "\n",
                                                      "+", "-",  ".5", "e3", "h"};
        text += kTails[bytes.Pick(11)];
    }
    if (bytes.Pick(8) == 0) {
        const unsigned at = bytes.Pick(static_cast<unsigned>(text.size() + 1));
        text.insert(text.begin() + at, static_cast<char>(bytes.Byte()));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(std::string_view(reinterpret_cast<const char*>(data), size));

    FuzzBytes bytes(data, size);
    for (int i = 0; i < 16 && !bytes.Empty(); ++i)
        Check(Compose(bytes));
    return 0;
}
