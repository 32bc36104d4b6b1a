// SPDX-License-Identifier: MIT
#pragma once

#include "Edges.h"
#include "Pit8254.h"
#include "platform/machine/PortBus.h"

#include <cstdint>

namespace pendulix {

// The PC's speaker circuit: counter 2 of the interval timer (data port 0x42,
// mode port 0x43) and the speaker control port 0x61 (bit 0 gates counter 2,
// bit 1 enables the speaker data). The speaker sounds OUT2 AND bit 1.
//
// Time is in timer clock ticks and must not go back. The changes of what the
// speaker is driven to are appended to the caller's buffer as edges: +1 or -1
// (OUT2 high or low) while bit 1 is set, 0 while it is clear. While the speaker
// is enabled the wave swings either side of zero: its rest position differs
// only by a constant offset, which no loudspeaker reproduces. A plain value:
// copying it keeps the whole state of the circuit.
class PcSpeaker {
public:
    // Advances to tick first (the buffer must have room for that: call
    // AdvanceTo until it returns true), then writes.
    void Write(std::uint16_t port, std::uint8_t value, std::int64_t tick, EdgeBuffer& out);
    // False when the buffer filled before tick was reached.
    bool AdvanceTo(std::int64_t tick, EdgeBuffer& out);

    bool Enabled() const { return enabled_; }
    // What the speaker is driven to now: -1, 0 or +1.
    std::int8_t Level() const { return enabled_ ? (counter_.Out() ? 1 : -1) : 0; }

private:
    // Keeps the counter's edges from first on only while the speaker is
    // enabled: the others do not move it.
    void Gate(EdgeBuffer& out, int first) const;
    void SetEnabled(bool enabled, std::int64_t tick, EdgeBuffer& out);

    Pit8254Counter counter_;
    bool enabled_ = false;
};

} // namespace pendulix
