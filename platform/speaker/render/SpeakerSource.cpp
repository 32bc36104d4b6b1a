// SPDX-License-Identifier: MIT
#include "SpeakerSource.h"

#include "platform/machine/PortBus.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pendulix {

SpeakerSource::SpeakerSource(PortEventQueue& queue, OutputState& output, double leadFrames)
    : queue_(queue), output_(output), placer_(leadFrames) {
    output_.SetRenderDelay(SpeakerRenderer::kDelayFrames);
    SetTickLead(leadFrames);
}

void SpeakerSource::SetTickLead(double frames) {
    output_.SetTickLead(frames);
}

std::int64_t SpeakerSource::Take(std::int64_t earliest) {
    std::int64_t changed = kNoChange;
    // With the log full the rest waits in the queue.
    while (!renderer_.Full()) {
        const PortEvent* event = queue_.Peek();
        if (!event)
            break;
        if (event->kind == PortEvent::Kind::EndOfRun) {
            // What the run placed beyond its end that has not begun to
            // sound goes; a tone that sounds there ends as it would have.
            const double at = std::max(event->frame, static_cast<double>(earliest));
            queue_.Pop();
            SilenceFrom(at);
            changed = std::min(changed, static_cast<std::int64_t>(std::floor(at)));
            continue;
        }
        if (event->port == kSpeakerPort) {
            const bool same = ((event->value ^ control_) & 3) == 0;
            control_ = event->value;
            if (same) {
                queue_.Pop();
                continue;
            }
        }
        // (Only a run's beats: a click is always heard, late if it must.)
        const EventPlacer::Placement placement =
            placer_.Place(*event, static_cast<double>(earliest),
                          KeepsTime() ? static_cast<double>(unheardBefore_)
                                      : -std::numeric_limits<double>::infinity());
        renderer_.Add({placement.position, event->port, event->value, placement.silent});
        if (placement.late)
            late_.fetch_add(1, std::memory_order_relaxed);
        changed = std::min(changed, static_cast<std::int64_t>(std::floor(placement.position)));
        queue_.Pop();
    }
    return changed;
}

void SpeakerSource::Render(std::int64_t first, float* out, int frames) {
    renderer_.Render(first, out, frames);
}

void SpeakerSource::SilenceFrom(double from) {
    placer_.Silenced(renderer_.SilenceFrom(from));
    control_ &= 0xFC;
}

void SpeakerSource::Postpone(std::int64_t from, std::int64_t to) {
    // What is still queued is placed by its stamps as it is taken.
    Take(from);
    const SpeakerRenderer::Moved moved =
        renderer_.Postpone(static_cast<double>(from), static_cast<double>(to));
    // The next tone comes after them, to be told apart from them too.
    placer_.Moved(moved.sounding ? moved.last : moved.last + SpeakerRenderer::kPostponedGap,
                  moved.sounding, moved.shift);
}

void SpeakerSource::Skip(std::int64_t to) {
    Take(to);
    renderer_.Skip(to);
}

} // namespace pendulix
