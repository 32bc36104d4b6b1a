// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

class QWidget;

namespace pendulix {

// Shows what a timer tick changes on screen as the tick's sound is heard.
//
// A tick is woken ahead of its beat by the output's tick lead (the sound
// server's latency and what it takes ahead, about a tenth of a second while
// the metronome runs). What the tick changes on screen would be drawn as soon
// as the event loop runs again, when the handler returns, and a picture would
// be seen that much before its beat is heard. So while a tick is handled, a
// picture that is shown or hidden holds the repaints of the widget it lies on
// until the tick's sound is heard, or until the handler returns if that is
// later (nothing is drawn while a handler runs); the held widgets are then
// repainted whole. A tick that comes while the one before is still held
// (its release late on a busy machine) has that one drawn first. Qt's update
// hold does the holding: a widget whose updates are disabled marks nothing
// dirty, and enabling them again repaints it.
//
// UI thread only.
class PaintHold {
public:
    using Steady = std::chrono::steady_clock;

    // The timer: a tick whose sound is heard at `heard` is being handled.
    static void BeginTick(Steady::time_point heard);
    // The timer: the tick's handler has returned.
    static void EndTick();
    // A picture inside a tick is about to be shown or hidden.
    static void Hold(QWidget* picture);
    // Whether any repaint is held now.
    static bool Holding();
};

} // namespace pendulix
