// SPDX-License-Identifier: MIT
#include "Pit8254.h"

#include <algorithm>

namespace pendulix {

namespace {
// A raw 0 becomes 65536, which leaves 0 free to mean "no count" in reload_ and pending_.
std::uint32_t CountOf(std::uint32_t raw) {
    return raw == 0 ? 65536u : raw;
}
} // namespace

std::int64_t Pit8254Counter::HalfCycle(bool high) const {
    const std::int64_t n = reload_;
    return high ? (n + 1) / 2 : n / 2;
}

void Pit8254Counter::SetOut(bool high, std::int64_t tick, EdgeBuffer& out) {
    if (out_ == high)
        return;
    out_ = high;
    out.Push({tick, static_cast<std::int8_t>(high ? 1 : -1)});
}

// Callers start only with OUT high, so the first edge ends a high half: a count of 5 loaded at
// tick 11 falls at 14 and rises at 16.
void Pit8254Counter::StartCounting(std::int64_t loadTick) {
    counting_ = true;
    edgeTick_ = loadTick + HalfCycle(true);
}

bool Pit8254Counter::AdvanceTo(std::int64_t tick, EdgeBuffer& out) {
    tick = std::max(tick, now_);
    while (counting_ && edgeTick_ <= tick) {
        // Tested before the edge is taken, so edgeTick_ and OUT stay untouched and the next call
        // resumes at this same edge.
        if (out.Filled()) {
            // Everything before the next edge is done.
            now_ = std::max(now_, edgeTick_ - 1);
            return false;
        }
        const std::int64_t edge = edgeTick_;
        SetOut(!out_, edge, out);
        // Swapped in before the next half is measured: the half just ended kept its old length.
        if (pending_ != 0) {
            reload_ = pending_;
            pending_ = 0;
        }
        // An odd count gives the extra clock to the high half.
        edgeTick_ = edge + HalfCycle(out_);
        // A count of 1 has an empty low half; it gets one clock, so its two edges do not share a
        // tick.
        if (HalfCycle(out_) == 0)
            edgeTick_ = edge + 1;
    }
    now_ = tick;
    return true;
}

void Pit8254Counter::WriteControl(std::uint8_t control, std::int64_t tick, EdgeBuffer& out) {
    AdvanceTo(tick, out);
    const int access = (control >> 4) & 3;
    // Access 0 is the counter latch command: it holds the count for reading
    // and leaves the mode, the count and OUT as they are.
    if (access == 0)
        return;
    access_ = access;
    mode_ = (control >> 1) & 7;
    if (mode_ >= 6)
        mode_ -= 4; // modes 6 and 7 are modes 2 and 3
    // Abandons a half-written pair, so in access 3 the next data byte is a low byte again.
    highByteNext_ = false;
    counting_ = false;
    pending_ = 0;
    SetOut(true, tick, out);
}

void Pit8254Counter::WriteData(std::uint8_t value, std::int64_t tick, EdgeBuffer& out) {
    AdvanceTo(tick, out);
    switch (access_) {
    case 1:
        NewCount(value, tick);
        break;
    case 2:
        NewCount(static_cast<std::uint32_t>(value) << 8, tick);
        break;
    default:
        // 0x34 then 0x12 makes 0x1234; between the two bytes the count in use runs on.
        if (!highByteNext_) {
            lowByte_ = value;
            highByteNext_ = true;
        } else {
            highByteNext_ = false;
            NewCount(lowByte_ | (static_cast<std::uint32_t>(value) << 8), tick);
        }
        break;
    }
}

void Pit8254Counter::NewCount(std::uint32_t raw, std::int64_t tick) {
    const std::uint32_t count = CountOf(raw);
    if (mode_ != 3) {
        reload_ = count;
        return;
    }
    if (counting_) {
        pending_ = count;
        return;
    }
    reload_ = count;
    if (gate_)
        StartCounting(tick + 1);
}

void Pit8254Counter::SetGate(bool gate, std::int64_t tick, EdgeBuffer& out) {
    AdvanceTo(tick, out);
    // A repeated level must not restart the wave: a port 0x61 write that changes only bit 1 ends
    // here.
    if (gate == gate_)
        return;
    gate_ = gate;
    if (mode_ != 3)
        return;
    if (!gate) {
        counting_ = false;
        SetOut(true, tick, out);
        return;
    }
    if (reload_ != 0) {
        if (pending_ != 0) {
            reload_ = pending_;
            pending_ = 0;
        }
        StartCounting(tick + 1);
    }
}

} // namespace pendulix
