// SPDX-License-Identifier: MIT
#include "EventPlacer.h"

#include "platform/machine/PortBus.h"

#include <algorithm>

namespace pendulix {

EventPlacer::Placement EventPlacer::Place(const PortEvent& event, double earliest,
                                          double unheardBefore) {
    // A write that finds the speaker off begins whatever sounds next.
    if (!sounding_)
        shift_frames_ = 0;
    double position = event.frame + lead_frames_ + shift_frames_;
    bool late = false;
    bool silent = false;
    if (position < earliest) {
        late = true;
        // Its frame went by unheard: a tone sounded this late would run
        // into the beats that follow, so it stays silent, and the rest of
        // it keeps its own frames.
        silent = position < unheardBefore;
        if (!silent)
            shift_frames_ += earliest - position;
        position = earliest;
    }
    position = std::max(position, last_);
    last_ = position;
    if (event.port == kSpeakerPort)
        sounding_ = (event.value & 2) != 0;
    return {position, late, silent};
}

} // namespace pendulix
