// SPDX-License-Identifier: MIT
#include "PcSpeaker.h"

namespace pendulix {

void PcSpeaker::Gate(EdgeBuffer& out, int first) const {
    if (enabled_)
        return;
    out.Resize(first);
}

bool PcSpeaker::AdvanceTo(std::int64_t tick, EdgeBuffer& out) {
    const int first = out.Size();
    const bool reached = counter_.AdvanceTo(tick, out);
    Gate(out, first);
    return reached;
}

void PcSpeaker::SetEnabled(bool enabled, std::int64_t tick, EdgeBuffer& out) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    out.Push({tick, Level()});
}

void PcSpeaker::Write(std::uint16_t port, std::uint8_t value, std::int64_t tick, EdgeBuffer& out) {
    AdvanceTo(tick, out);
    const int first = out.Size();
    switch (port) {
    case kCounter2Port:
        counter_.WriteData(value, tick, out);
        Gate(out, first);
        break;
    case kTimerModePort:
        // Bits 7-6 select the counter; only counter 2 reaches the speaker.
        // 3 is the read-back command, which only latches counts and status
        // for reading.
        if ((value >> 6) == 2) {
            counter_.WriteControl(value, tick, out);
            Gate(out, first);
        }
        break;
    case kSpeakerPort:
        // The gate first: with both bits set at once, the speaker comes on
        // with OUT2 as the new gate leaves it.
        counter_.SetGate(value & 1, tick, out);
        Gate(out, first);
        SetEnabled((value & 2) != 0, tick, out);
        break;
    default:
        break;
    }
}

} // namespace pendulix
