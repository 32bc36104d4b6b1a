// SPDX-License-Identifier: MIT
#include "SpeakerSource.h"

#include "platform/machine/PortBus.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pendulix {

SpeakerSource::SpeakerSource(PortEventQueue& queue, OutputState& output, double leadFrames)
    : queue_(queue), output_(output), placer_(leadFrames) {
    SetLead(leadFrames);
}

void SpeakerSource::SetLead(double frames) {
    placer_.SetLead(frames);
    output_.SetHeardAfter(frames + SpeakerRenderer::kDelayFrames);
}

std::int64_t SpeakerSource::Take(std::int64_t earliest) {
    std::int64_t changed = kNoChange;
    // With the log full the rest waits in the queue.
    while (!renderer_.Full()) {
        const PortEvent* event = queue_.Peek();
        if (!event)
            break;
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

void SpeakerSource::Skip(std::int64_t to) {
    Take(to);
    renderer_.Skip(to);
}

} // namespace pendulix
