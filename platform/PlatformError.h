// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace pendulix {

// The one error type the platform layer raises. A handler that lets it escape
// ends up in the application's default error box, after which the event loop
// carries on.
class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace pendulix
