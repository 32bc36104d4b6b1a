// SPDX-License-Identifier: MIT
#include "EventPlacer.h"

#include "platform/machine/PortBus.h"

#include <algorithm>

namespace pendulix {

EventPlacer::Placement EventPlacer::Place(const PortEvent& event, double earliest) {
    // A write that finds the speaker off begins whatever sounds next.
    if (!sounding_)
        shift_frames_ = 0;
    double position = event.frame + lead_frames_ + shift_frames_;
    bool late = false;
    if (position < earliest) {
        late = true;
        shift_frames_ += earliest - position;
        position = earliest;
    }
    position = std::max(position, last_);
    last_ = position;
    if (event.port == kSpeakerPort)
        sounding_ = (event.value & 2) != 0;
    return {position, late};
}

} // namespace pendulix
