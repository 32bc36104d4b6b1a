// SPDX-License-Identifier: MIT
#pragma once

#include "EventPlacer.h"
#include "SoundSource.h"
#include "SpeakerRenderer.h"
#include "platform/speaker/crossing/OutputState.h"
#include "platform/speaker/crossing/PortEvents.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace pendulix {

// The emulated PC speaker as the sound output sees it: the queued port writes,
// placed on the output's timeline, rendered by the speaker renderer. It keeps
// time while the output state says a timer runs, and tells the output state
// how far ahead a tick must write and how long its rendering lags. A run's end
// silences what it placed beyond it. A write
// to port 0x61 that leaves its two speaker bits as they were changes nothing
// and is let go (a tone's own switch-off after the one queued ahead of it).
class SpeakerSource : public ISoundSource {
public:
    SpeakerSource(PortEventQueue& queue, OutputState& output, double leadFrames);

    void Prepare() override { BlepSynth::Prepare(); }
    std::int64_t Take(std::int64_t earliest) override;
    void Render(std::int64_t first, float* out, int frames) override;
    void Forget(std::int64_t before) override { renderer_.Forget(before); }
    std::int64_t Earliest() const override { return renderer_.Earliest(); }
    void Skip(std::int64_t to) override;
    void Unheard(std::int64_t before) override {
        unheardBefore_ = std::max(unheardBefore_, before);
    }
    void Postpone(std::int64_t from, std::int64_t to) override;
    std::int64_t RenderedTo() const override { return renderer_.RenderedTo(); }
    std::int64_t SoundedUntil() const override { return renderer_.SoundedUntil(); }
    std::optional<std::int64_t> RestsFrom() const override { return renderer_.RestsFrom(); }
    bool Quiet() const override { return queue_.Size() == 0 && renderer_.Quiet(); }
    bool KeepsTime() const override { return output_.TimerRunning(); }

    void SetLead(double frames) override { placer_.SetLead(frames); }
    void SetTickLead(double frames) override;
    double Lead() const { return placer_.Lead(); }

    // Writes that came too late for their frame (read from any thread).
    std::uint64_t LateWrites() const { return late_.load(std::memory_order_relaxed); }

private:
    void SilenceFrom(double from);

    PortEventQueue& queue_;
    OutputState& output_;
    EventPlacer placer_;
    SpeakerRenderer renderer_;
    std::uint8_t control_ = 0; // port 0x61 as last taken
    std::int64_t unheardBefore_ = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::uint64_t> late_{0};
};

} // namespace pendulix
