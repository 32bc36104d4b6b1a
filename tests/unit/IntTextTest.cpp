// SPDX-License-Identifier: MIT
#include "platform/profile/IntText.h"
#include "CaseName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pendulix {
namespace {

// Checks ParseIntText against a table that pairs each text with the number it must give, or with
// nullopt where it must be refused. The rows cover leading spaces, signs, decimal digits,
// hexadecimal digits after a dollar sign and the 32-bit limits, and each runs as a separate test.
struct IntTextCase {
    std::string text;
    // A refusal is distinct from a parsed zero: "-0" expects 0, a lone "-" expects nullopt.
    std::optional<std::int32_t> expected;
};

class IntTextTest : public ::testing::TestWithParam<IntTextCase> {};

TEST_P(IntTextTest, ParsesByTheIntegerTextRule) {
    const auto& c = GetParam();
    EXPECT_EQ(ParseIntText(c.text), c.expected) << '"' << c.text << '"';
}

// Hexadecimal may fill all 32 bits, so $FFFFFFFF gives -1, while decimal 2147483648 is refused.
// The value is limited, not the digit count: $000000001 and $100000000 both have nine digits, but
// only the first fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntTextTest,
    ::testing::Values(
        IntTextCase{"", std::nullopt}, IntTextCase{"   ", std::nullopt},
        IntTextCase{"+", std::nullopt}, IntTextCase{"-", std::nullopt},
        IntTextCase{"$", std::nullopt}, IntTextCase{"-$", std::nullopt}, IntTextCase{"0", 0},
        IntTextCase{"-0", 0}, IntTextCase{"+12", 12}, IntTextCase{" 7", 7},
        IntTextCase{"   -42", -42}, IntTextCase{"7 ", std::nullopt},
        IntTextCase{"1 2", std::nullopt}, IntTextCase{"+-1", std::nullopt},
        IntTextCase{"- 1", std::nullopt}, IntTextCase{"12a", std::nullopt},
        IntTextCase{"1.5", std::nullopt}, IntTextCase{"\t5", std::nullopt}, IntTextCase{"007", 7},
        IntTextCase{"2147483647", 2147483647}, IntTextCase{"2147483648", std::nullopt},
        IntTextCase{"-2147483648", INT32_MIN}, IntTextCase{"-2147483649", std::nullopt},
        IntTextCase{"99999999999999999999", std::nullopt}, IntTextCase{"$10", 16},
        IntTextCase{"$ff", 255}, IntTextCase{"$FFFFFFFF", -1}, IntTextCase{"$80000000", INT32_MIN},
        IntTextCase{"$7FFFFFFF", 2147483647}, IntTextCase{"$000000001", 1},
        IntTextCase{"$100000000", std::nullopt}, IntTextCase{"-$10", -16}, IntTextCase{" $1A", 26},
        IntTextCase{"$G", std::nullopt}, IntTextCase{"0x10", std::nullopt},
        IntTextCase{"$1 ", std::nullopt}),
    PENDULIX_CASE_NAME(text));

} // namespace
} // namespace pendulix
