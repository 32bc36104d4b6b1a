// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace pendulix {

// A readable test name from a case's description: letters and digits kept,
// everything else folded into single underscores, the case's index appended so
// names stay unique.
inline std::string CaseName(const std::string& text, std::size_t index) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return (name.empty() ? std::string("case") : name) + "_" + std::to_string(index);
}

// Names each case of a parameterised test by one of its text fields.
#define PENDULIX_CASE_NAME(field)                                                                  \
    [](const auto& test_case) {                                                                    \
        return ::pendulix::CaseName(test_case.param.field, test_case.index);                       \
    }

} // namespace pendulix
