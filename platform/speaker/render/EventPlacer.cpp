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
    const double lead = event.kind == PortEvent::Kind::Timed ? 0.0 : lead_frames_;
    double position = event.frame + lead + shift_frames_;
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
    // Behind what was placed before it (a tone moved up after a late start
    // sounds there): the rest of its tone keeps its distance from it too.
    if (position < last_) {
        if (!silent)
            shift_frames_ += last_ - position;
        position = last_;
    }
    last_ = position;
    if (event.port == kSpeakerPort)
        sounding_ = (event.value & 2) != 0;
    return {position, late, silent};
}

void EventPlacer::Silenced(double keptUntil) {
    sounding_ = false;
    shift_frames_ = 0;
    last_ = keptUntil;
}

void EventPlacer::Moved(double last, bool sounding, double shift) {
    sounding_ = sounding;
    shift_frames_ = sounding ? shift_frames_ + shift : 0;
    last_ = last;
}

} // namespace pendulix
