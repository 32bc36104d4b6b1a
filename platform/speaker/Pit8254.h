#pragma once

#include <cstdint>

namespace pendulix {

// The input clock of the PC's interval timer: the 14.31818 MHz system crystal
// divided by 12.
inline constexpr double kPitClockHz = 14318180.0 / 12.0;

// Receives output changes, each at the timer clock tick it happens on.
class ITransitionSink {
public:
    virtual ~ITransitionSink() = default;
    virtual void OnTransition(std::int64_t tick, bool high) = 0;
};

// One counter of an Intel 8254 programmable interval timer, as counter 2 of the
// PC uses it: binary counting, all four access modes, and mode 3 (square wave).
//
// Time is the count of timer clock ticks. Every call takes the tick at which it
// happens, which must not go back; output changes up to and at that tick are
// reported to the sink in order, including those the call itself causes.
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
    void WriteControl(std::uint8_t control, std::int64_t tick, ITransitionSink& sink);
    void WriteData(std::uint8_t value, std::int64_t tick, ITransitionSink& sink);
    std::uint8_t ReadData(std::int64_t tick, ITransitionSink& sink);
    void SetGate(bool gate, std::int64_t tick, ITransitionSink& sink);

    // Reports the output changes up to and at tick.
    void AdvanceTo(std::int64_t tick, ITransitionSink& sink);

    bool Out() const { return out_; }
    bool Gate() const { return gate_; }
    int Mode() const { return mode_; }
    bool Counting() const { return counting_; }
    // The count in use (1..65536), 0 before any count was written.
    std::uint32_t Count() const { return reload_; }

private:
    void SetOut(bool high, std::int64_t tick, ITransitionSink& sink);
    void NewCount(std::uint32_t count, std::int64_t tick, ITransitionSink& sink);
    void StartCounting(std::int64_t loadTick);
    std::uint32_t CurrentValue(std::int64_t tick) const;
    std::int64_t HalfCycle(bool high) const;

    int mode_ = 3;
    int access_ = 3;            // 1 low byte, 2 high byte, 3 low then high
    bool highByteNext_ = false; // access mode 3: the low byte has been written
    std::uint8_t lowByte_ = 0;
    bool readHighNext_ = false;
    bool latched_ = false;
    std::uint32_t latchValue_ = 0;

    bool out_ = true;
    bool gate_ = false;
    bool counting_ = false;
    std::uint32_t reload_ = 0;  // count in use
    std::uint32_t pending_ = 0; // count written while counting, 0 if none
    std::int64_t edgeTick_ = 0; // end of the current half-cycle
    std::int64_t halfStart_ = 0;
    std::int64_t now_ = 0;
};

} // namespace pendulix
