#pragma once

#include "Pit8254.h"

#include <cstdint>

namespace pendulix {

// What the speaker does at one moment: whether port 0x61 lets counter 2 through
// (bit 1) and the level of counter 2's output. It sounds OUT2 AND bit 1.
struct SpeakerState {
    bool enabled = false;
    bool out = true;
    bool Sounds() const { return enabled && out; }
    bool operator==(const SpeakerState&) const = default;
};

class ISpeakerSink {
public:
    virtual ~ISpeakerSink() = default;
    virtual void OnSpeaker(std::int64_t tick, SpeakerState state) = 0;
};

// The PC's speaker circuit: counter 2 of the interval timer (data port 0x42,
// mode port 0x43) and the speaker control port 0x61 (bit 0 gates counter 2,
// bit 1 enables the speaker data). Time is in timer clock ticks and must not go
// back; every change of the speaker's state is reported with its tick.
class PcSpeaker {
public:
    static constexpr std::uint16_t kCounter2Port = 0x42;
    static constexpr std::uint16_t kModePort = 0x43;
    static constexpr std::uint16_t kControlPort = 0x61;

    explicit PcSpeaker(ISpeakerSink& sink);

    void Write(std::uint16_t port, std::uint8_t value, std::int64_t tick);
    // Port 0x61 reads back the bits last written.
    std::uint8_t Read(std::uint16_t port, std::int64_t tick);
    void AdvanceTo(std::int64_t tick);

    SpeakerState State() const { return state_; }
    const Pit8254Counter& Counter() const { return counter_; }

private:
    class Forward : public ITransitionSink {
    public:
        explicit Forward(PcSpeaker& owner) : owner_(owner) {}
        void OnTransition(std::int64_t tick, bool high) override;

    private:
        PcSpeaker& owner_;
    };

    void Report(std::int64_t tick);

    ISpeakerSink& sink_;
    Forward forward_;
    Pit8254Counter counter_;
    std::uint8_t control_ = 0;
    SpeakerState state_;
};

} // namespace pendulix
