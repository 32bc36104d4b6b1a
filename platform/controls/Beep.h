// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace pendulix {

// The default system beep, used by controls that refuse input.
void MessageBeep();

// What MessageBeep does instead of the system beep for the life of the guard
// (tests count beeps).
class ScopedBeepHandler {
public:
    explicit ScopedBeepHandler(std::function<void()> handler);
    ~ScopedBeepHandler();
    ScopedBeepHandler(const ScopedBeepHandler&) = delete;
    ScopedBeepHandler& operator=(const ScopedBeepHandler&) = delete;

private:
    std::function<void()> previous_;
};

} // namespace pendulix
