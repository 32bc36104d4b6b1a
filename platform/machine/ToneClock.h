// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace pendulix {

// The clock a tone is timed on: the tone's port writes carry one moment, its
// switch-off exactly its length later.
class IToneClock {
public:
    virtual ~IToneClock() = default;
    // A tone starts now: the clock stands still for its first writes.
    virtual void BeginTone() = 0;
    // Sleeps until length after the tone's start, and stands there.
    virtual void WaitTone(std::chrono::nanoseconds length) = 0;
    // The speaker is off again; the clock runs on.
    virtual void EndTone() = 0;
};

} // namespace pendulix
