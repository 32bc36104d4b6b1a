// SPDX-License-Identifier: MIT
#include "PortEvents.h"

namespace pendulix {

bool PortEventQueue::Push(const PortEvent& event) {
    if (!queue_.Push(event))
        return false;
    unpublished_ = true;
    return true;
}

// Rings once for however many pushes came before; with none since the last call it does nothing.
void PortEventQueue::Publish() {
    if (!unpublished_)
        return;
    unpublished_ = false;
    bell_.Ring();
}

} // namespace pendulix
