/*
 * Port accesses drive counter 2; its output changes return through forward_, update state_ and go
 * on to the sink. Each access also brings the counter up to its tick, whichever port it names.
 */
#include "PcSpeaker.h"

namespace pendulix {

PcSpeaker::PcSpeaker(ISpeakerSink& sink) : sink_(sink), forward_(*this) {}

// Edges are reported even while the speaker is disabled.
void PcSpeaker::Forward::OnTransition(std::int64_t tick, bool high) {
    owner_.state_.out = high;
    owner_.Report(tick);
}

void PcSpeaker::Report(std::int64_t tick) {
    sink_.OnSpeaker(tick, state_);
}

void PcSpeaker::Write(std::uint16_t port, std::uint8_t value, std::int64_t tick) {
    switch (port) {
    case kCounter2Port:
        counter_.WriteData(value, tick, forward_);
        break;
    // For example, 0xB6 >> 6 is 2 and programs the counter, while 0x36 >> 6 is 0 and only advances
    // time.
    case kModePort:
        // Bits 7-6 select the counter; only counter 2 reaches the speaker.
        if ((value >> 6) == 2)
            counter_.WriteControl(value, tick, forward_);
        else
            counter_.AdvanceTo(tick, forward_);
        break;
    case kControlPort: {
        // Must precede the enable change, so edges up to this tick are reported under the old bit
        // 1.
        counter_.SetGate(value & 1, tick, forward_);
        control_ = value;
        const bool enabled = (value & 2) != 0;
        if (enabled != state_.enabled) {
            state_.enabled = enabled;
            Report(tick);
        }
        break;
    }
    default:
        counter_.AdvanceTo(tick, forward_);
        break;
    }
}

// Reads can call the sink too.
std::uint8_t PcSpeaker::Read(std::uint16_t port, std::int64_t tick) {
    switch (port) {
    case kControlPort:
        counter_.AdvanceTo(tick, forward_);
        return control_;
    case kCounter2Port:
        return counter_.ReadData(tick, forward_);
    default:
        counter_.AdvanceTo(tick, forward_);
        return 0xFF;
    }
}

void PcSpeaker::AdvanceTo(std::int64_t tick) {
    counter_.AdvanceTo(tick, forward_);
}

} // namespace pendulix
