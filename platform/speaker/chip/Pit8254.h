// SPDX-License-Identifier: MIT
#pragma once

#include "Edges.h"

#include <cstdint>

namespace pendulix {

// The input clock of the PC's interval timer: the 14.31818 MHz system crystal
// divided by 12.
inline constexpr double kPitClockHz = 14318180.0 / 12.0;

// One counter of an Intel 8254 programmable interval timer, as counter 2 of the
// PC uses it: binary counting, all four access modes, and mode 3 (square wave).
// Nothing reads its count back (the port bus answers reads of port 0x42 with
// 0xFF), so the model keeps no count for reading.
//
// Time is the count of timer clock ticks and must not go back. AdvanceTo
// appends the output changes up to and at a tick, in order, to the caller's
// buffer (+1 for high, -1 for low), stopping early when the buffer is filled;
// the writes take the tick at which they happen, to which the counter must
// have been advanced, and append the changes they cause themselves. The
// counter is a plain value: copying it keeps its whole state.
//
// Mode 3 as the chip does it: a count N (0 stands for 65536) is loaded on the
// clock after it is complete, OUT stays high for (N + 1) / 2 clocks and low for
// (N - 1) / 2 (N / 2 each when N is even); a count written while counting takes
// effect at the end of the current half-cycle; a control word forces OUT high and
// stops the count until a new count is written; gate low forces OUT high and
// holds the count, and a rising gate reloads it on the next clock. In the other
// modes this model keeps OUT high: the PC speaker uses only mode 3.
class Pit8254Counter {
public:
    // A control word addressed to this counter (bits 7-6 already decoded).
    void WriteControl(std::uint8_t control, std::int64_t tick, EdgeBuffer& out);
    void WriteData(std::uint8_t value, std::int64_t tick, EdgeBuffer& out);
    void SetGate(bool gate, std::int64_t tick, EdgeBuffer& out);

    // Appends the output changes up to and at tick; false when the buffer
    // filled first (take them out and call again).
    bool AdvanceTo(std::int64_t tick, EdgeBuffer& out);

    bool Out() const { return out_; }
    int Mode() const { return mode_; }
    bool Counting() const { return counting_; }

private:
    void SetOut(bool high, std::int64_t tick, EdgeBuffer& out);
    void NewCount(std::uint32_t count, std::int64_t tick);
    void StartCounting(std::int64_t loadTick);
    std::int64_t HalfCycle(bool high) const;

    int mode_ = 3;
    int access_ = 3;            // 1 low byte, 2 high byte, 3 low then high
    bool highByteNext_ = false; // access mode 3: the low byte has been written
    std::uint8_t lowByte_ = 0;

    bool out_ = true;
    bool gate_ = false;
    bool counting_ = false;
    std::uint32_t reload_ = 0;  // count in use (1..65536), 0 before any was written
    std::uint32_t pending_ = 0; // count written while counting, 0 if none
    std::int64_t edgeTick_ = 0; // end of the current half-cycle
    std::int64_t now_ = 0;
};

} // namespace pendulix
