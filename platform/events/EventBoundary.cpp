// SPDX-License-Identifier: MIT
#include "EventBoundary.h"

#include <cstdio>

namespace pendulix {

namespace {
// Built on the first call, so even a guard made during static initialization finds it ready; the
// reference lets guards replace the handler in place.
std::function<void(const std::exception&)>& ErrorHandler() {
    static std::function<void(const std::exception&)> handler;
    return handler;
}
} // namespace

std::exception_ptr Capture(const std::function<void()>& handler) {
    try {
        // Only errors derived from std::exception are caught; anything else thrown passes through
        // to the caller.
        handler();
    } catch (const std::exception&) {
        return std::current_exception();
    }
    return {};
}

void Report(const std::exception_ptr& error) {
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (ErrorHandler())
            ErrorHandler()(e);
        else
            std::fprintf(stderr, "pendulix: %s\n", e.what());
    }
}

bool Dispatch(const std::function<void()>& handler) {
    const std::exception_ptr error = Capture(handler);
    Report(error);
    return !error;
}

ScopedErrorHandler::ScopedErrorHandler(Handler handler) : previous_(std::move(ErrorHandler())) {
    ErrorHandler() = std::move(handler);
}

ScopedErrorHandler::~ScopedErrorHandler() {
    // Guards must end in the reverse order of their creation, as each puts back the handler it
    // found.
    ErrorHandler() = std::move(previous_);
}

} // namespace pendulix
