#pragma once

#include <functional>

namespace pendulix {

// The default system beep, used by controls that refuse input.
void MessageBeep();

// Replaces what MessageBeep does (tests count beeps); an empty function
// restores the system beep.
void SetBeepHandler(std::function<void()> handler);

} // namespace pendulix
