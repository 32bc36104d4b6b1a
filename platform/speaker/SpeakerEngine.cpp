#include "SpeakerEngine.h"

#include <algorithm>
#include <cmath>

namespace pendulix {

SpeakerEngine::SpeakerEngine(double sampleRate, int leadSamples)
    : sampleRate_(sampleRate), lead_(leadSamples), map_(sampleRate), synth_(sampleRate),
      output_(*this), speaker_(output_) {}

void SpeakerEngine::FitLeadToBuffer(int frames) {
    // One buffer, the kernel's half length before a step, and 8 ms for the
    // callback's jitter and a sound server's bursts.
    lead_ = std::max(lead_, frames + BlepSynth::kHalf + static_cast<int>(0.008 * sampleRate_));
}

bool SpeakerEngine::Post(const PortEvent& event) {
    if (!queue_.Push(event)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const std::size_t depth = queue_.Size();
    if (depth > maxDepth_.load(std::memory_order_relaxed))
        maxDepth_.store(depth, std::memory_order_relaxed);
    return true;
}

double SpeakerEngine::Place(Clock::time_point stamp) const {
    const double mapped = map_.Map(stamp) + lead_;
    if (!chained_)
        return mapped;
    if (speaker_.State().enabled) {
        // A write while the speaker sounds belongs to the tone under way: it
        // keeps its distance from the last write exactly, so the tone keeps
        // its length even if its start had to be late.
        const auto sinceLast = stamp - lastStamp_;
        if (sinceLast >= Clock::duration::zero() && sinceLast <= kChainSpan)
            return lastPlaced_ + std::chrono::duration<double>(sinceLast).count() * map_.Rate();
        return mapped;
    }
    // A new tone keeps its distance from where the last tone was meant to
    // start (beats stay on their grid to the sample, whatever the map's
    // jitter, and one late beat does not drag the next), pulled towards the
    // map in proportion to the time between them so the lead cannot wander;
    // one that the map puts far off (the device stalled) starts where the map
    // says.
    const auto sinceTone = stamp - lastToneStamp_;
    if (sinceTone < Clock::duration::zero() || sinceTone > kChainSpan)
        return mapped;
    const double seconds = std::chrono::duration<double>(sinceTone).count();
    const double chained = lastToneIntended_ + seconds * map_.Rate();
    const double error = mapped - chained;
    if (std::abs(error) > kRealignSamples)
        return mapped;
    return chained + std::min(1.0, seconds / kPullSeconds) * error;
}

std::int64_t SpeakerEngine::TickAt(double position) const {
    return std::llround(position * kPitClockHz / sampleRate_);
}

void SpeakerEngine::Output::OnSpeaker(std::int64_t tick, SpeakerState state) {
    // While the speaker is enabled the wave swings either side of zero: its
    // rest position differs only by a constant offset, which no loudspeaker
    // reproduces, and a centred wave needs no slow high-pass to lose it.
    if (state.enabled && !enabled_)
        engine_.pendingOnset_ = static_cast<double>(tick) * engine_.sampleRate_ / kPitClockHz;
    enabled_ = state.enabled;
    const float value = state.enabled ? (state.out ? kAmplitude : -kAmplitude) : 0.0f;
    if (value == value_)
        return;
    const double position = static_cast<double>(tick) * engine_.sampleRate_ / kPitClockHz;
    engine_.synth_.AddStep(position, value - value_);
    value_ = value;
}

void SpeakerEngine::Render(float* out, int frames, Clock::time_point requestTime) {
    const std::int64_t first = synth_.NextSample();
    map_.Update(requestTime, first, frames);
    // Everything whose kernel reaches into this buffer must be in the synth.
    const double horizon = static_cast<double>(first + frames + BlepSynth::kHalf);
    while (const PortEvent* event = queue_.Peek()) {
        const double intended = Place(event->stamp);
        if (intended >= horizon)
            break;
        double position = intended;
        if (!speaker_.State().enabled) {
            lastToneIntended_ = intended;
            lastToneStamp_ = event->stamp;
        }
        const double firstFree = synth_.FirstFree();
        if (position < firstFree) {
            // Its moment has been rendered already: it starts at once.
            late_.fetch_add(1, std::memory_order_relaxed);
            position = firstFree;
        }
        position = std::max(position, lastPosition_);
        lastPosition_ = position;
        lastPlaced_ = position;
        lastStamp_ = event->stamp;
        chained_ = true;
        speaker_.Write(event->port, event->value, TickAt(position));
        queue_.Pop();
    }
    speaker_.AdvanceTo(TickAt(horizon));
    lastPosition_ = std::max(lastPosition_, horizon);
    synth_.Render(out, frames);
    if (pendingOnset_ >= 0 && pendingOnset_ < static_cast<double>(first + frames)) {
        pendingOnset_ = -1;
        onsetLeft_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        onsets_.fetch_add(1, std::memory_order_release);
    }
}

void SpeakerEngine::Discard() {
    const double position = std::max(lastPosition_, synth_.FirstFree());
    const std::int64_t tick = TickAt(position);
    while (const PortEvent* event = queue_.Peek()) {
        speaker_.Write(event->port, event->value, tick);
        queue_.Pop();
    }
    // The next device's clock starts afresh: nothing chains across the gap.
    chained_ = false;
}

SpeakerPortBus::SpeakerPortBus(SpeakerEngine* engine, EventClock& clock)
    : engine_(engine), clock_(clock) {}

void SpeakerPortBus::Out(std::uint16_t port, std::uint8_t value) {
    if (port == PcSpeaker::kControlPort)
        control_ = value;
    if (engine_)
        engine_->Post({clock_.Now(), port, value});
}

std::uint8_t SpeakerPortBus::In(std::uint16_t port) {
    if (port == PcSpeaker::kControlPort)
        return control_;
    return 0xFF;
}

} // namespace pendulix
