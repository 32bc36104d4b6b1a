// SPDX-License-Identifier: MIT
#pragma once

#include "platform/speaker/crossing/PortEvents.h"

#include <limits>

namespace pendulix {

// Where on the output's timeline each port write sounds: a tick's at its
// frame, any other write at its stamp plus a lead, which gives the sound
// thread time to take it before that frame is played. A write that comes too
// late for that (the UI thread was held up) sounds at the first frame the
// output can still change; the rest of its tone keeps its distance from it,
// so the tone keeps its length, while the next tone is placed by its own
// stamp again: one late beat does not drag the beats after it. A write for a
// frame that went by unheard (the output stalled there, or its server caught
// up on it) is not sounded late: it is placed at the first frame the output
// can change, without moving the rest of its tone, and is to be taken without
// sound. Positions never go back, but where a run's end silenced what lay
// beyond it.
class EventPlacer {
public:
    struct Placement {
        double position;
        bool late;
        // Too late for a frame that went by unheard: taken without sound.
        bool silent = false;
    };

    explicit EventPlacer(double leadFrames = 0) : lead_frames_(leadFrames) {}

    double Lead() const { return lead_frames_; }
    void SetLead(double frames) { lead_frames_ = frames; }

    // earliest: the first frame the output can still change; unheardBefore:
    // the frames before it went by unheard.
    Placement Place(const PortEvent& event, double earliest,
                    double unheardBefore = -std::numeric_limits<double>::infinity());

    // What was placed from `from` on is gone, but for the switch-off of a
    // tone that sounds there, which stays at `keptUntil`: the next write is
    // placed after that, with the speaker off.
    void Silenced(double keptUntil);
    // What was placed was moved later (see SpeakerRenderer::Postpone): the
    // last write now lies at `last`, and the tone it belongs to, if still
    // under way, moved by `shift`.
    void Moved(double last, bool sounding, double shift);

private:
    double lead_frames_;
    bool sounding_ = false;   // port 0x61 bit 1 as last placed
    double shift_frames_ = 0; // how late the tone under way had to start
    double last_ = -std::numeric_limits<double>::infinity();
};

} // namespace pendulix
