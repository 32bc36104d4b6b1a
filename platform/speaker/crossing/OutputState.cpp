// SPDX-License-Identifier: MIT
#include "OutputState.h"

namespace pendulix {

void OutputState::SetTimerRunning(bool running) {
    // Stored before the ring, so the wake-up follows the change it announces.
    timerRunning_.store(running, std::memory_order_relaxed);
    bell_.Ring();
}

} // namespace pendulix
