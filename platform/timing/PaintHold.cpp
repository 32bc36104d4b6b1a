// SPDX-License-Identifier: MIT
#include "PaintHold.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace pendulix {

namespace {

// A hold shorter than this is not worth a wake-up of its own: the repaint
// comes as the handler returns.
constexpr std::chrono::microseconds kWorthHolding{1000};

struct Holds {
    bool inTick = false;
    PaintHold::Steady::time_point heard{};
    PaintHold::Steady::time_point until{};
    std::vector<QPointer<QWidget>> held;
    // Lives with the application object, so it never outlives the event
    // loop it fires on.
    QPointer<QTimer> release;
};

Holds& State() {
    static Holds holds;
    return holds;
}

// now: draws the held widgets at once rather than when the event loop runs
// again.
void Release(bool now = false) {
    Holds& holds = State();
    if (holds.release)
        holds.release->stop();
    const std::vector<QPointer<QWidget>> held = std::move(holds.held);
    holds.held.clear();
    holds.until = {};
    for (const QPointer<QWidget>& widget : held)
        if (widget) {
            widget->setUpdatesEnabled(true);
            if (now)
                widget->repaint();
        }
}

QTimer& ReleaseTimer() {
    Holds& holds = State();
    if (!holds.release) {
        holds.release = new QTimer(QCoreApplication::instance());
        holds.release->setSingleShot(true);
        // A coarse timer may fire 5 % of its interval off.
        holds.release->setTimerType(Qt::PreciseTimer);
        // Drawn at once: a repaint left to the window's next update comes
        // up to 5 ms later (Qt's update timer), after the next tick at a
        // 150 ms interval, which then changes the picture before it is seen.
        QObject::connect(holds.release, &QTimer::timeout, [] { Release(true); });
    }
    return *holds.release;
}

} // namespace

void PaintHold::BeginTick(Steady::time_point heard) {
    Holds& holds = State();
    // The tick before is still held (its release came late, on a busy
    // machine): what it showed is drawn now, before this tick changes it,
    // so that no tick's picture goes unseen.
    if (!holds.held.empty())
        Release(true);
    holds.inTick = true;
    holds.heard = heard;
}

void PaintHold::EndTick() {
    Holds& holds = State();
    holds.inTick = false;
    if (holds.held.empty())
        return;
    const auto remaining = holds.until - Steady::now();
    if (remaining < kWorthHolding) {
        Release(true);
        return;
    }
    // To the nearest millisecond, the timer's grain.
    ReleaseTimer().start(std::chrono::round<std::chrono::milliseconds>(remaining));
}

void PaintHold::Hold(QWidget* picture) {
    Holds& holds = State();
    QWidget* page = picture->parentWidget();
    if (!holds.inTick || !page || holds.heard - Steady::now() < kWorthHolding)
        return;
    const bool ours = std::any_of(holds.held.begin(), holds.held.end(),
                                  [page](const QPointer<QWidget>& w) { return w == page; });
    if (!ours) {
        // Updates someone else disabled are left to them.
        if (!page->updatesEnabled())
            return;
        page->setUpdatesEnabled(false);
        holds.held.emplace_back(page);
    }
    holds.until = std::max(holds.until, holds.heard);
}

bool PaintHold::Holding() {
    return !State().held.empty();
}

} // namespace pendulix
