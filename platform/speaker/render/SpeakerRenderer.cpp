// SPDX-License-Identifier: MIT
#include "SpeakerRenderer.h"

#include "platform/machine/SampleRate.h"
#include "platform/speaker/chip/Pit8254.h"

#include <algorithm>
#include <cmath>

namespace pendulix {

SpeakerRenderer::SpeakerRenderer() : kept_(kKept), scratch_(BlepSynth::kMaxBlock) {
    Keep();
}

std::int64_t SpeakerRenderer::TickOf(double position) const {
    return std::llround(position * kPitClockHz / kSampleRateHz);
}

double SpeakerRenderer::PositionOf(std::int64_t tick) const {
    return static_cast<double>(tick) * kSampleRateHz / kPitClockHz;
}

bool SpeakerRenderer::Add(const PlacedWrite& write) {
    if (logEnd_ - logBegin_ >= kLogSize)
        return false;
    log_[logEnd_ % kLogSize] = write;
    ++logEnd_;
    return true;
}

void SpeakerRenderer::RunTo(std::int64_t tick, bool sound) {
    for (;;) {
        const bool reached = speaker_.AdvanceTo(tick, edges_);
        for (const Edge& edge : edges_) {
            // Its switch-off has sounded once the band-limited step is out.
            if (edge.level == 0)
                restsFrom_ =
                    static_cast<std::int64_t>(std::ceil(PositionOf(edge.tick))) + 2 * kDelayFrames;
            // A tone that was under way when rendering skipped ahead stays
            // silent until the speaker is switched off: heard whole or not
            // at all.
            if (muted_) {
                muted_ = edge.level != 0;
                continue;
            }
            const float value = kAmplitude * edge.level;
            if (sound)
                synth_.AddStep(PositionOf(edge.tick), value - value_);
            value_ = value;
        }
        edges_.Clear();
        if (reached)
            return;
    }
}

void SpeakerRenderer::TakeWritesUpTo(std::int64_t lastTick, bool sound) {
    while (nextWrite_ < logEnd_) {
        const PlacedWrite& write = Write(nextWrite_);
        const std::int64_t tick = TickOf(write.position);
        if (tick > lastTick)
            break;
        RunTo(tick, sound);
        const bool wasEnabled = speaker_.Enabled();
        speaker_.Write(write.port, write.value, tick, edges_);
        if (write.silent && !wasEnabled && speaker_.Enabled())
            muted_ = true;
        RunTo(tick, sound); // the edges the write caused
        ++nextWrite_;
    }
}

void SpeakerRenderer::RenderPiece(float* out, int frames) {
    const std::int64_t first = synth_.NextSample();
    const std::int64_t endTick = TickOf(static_cast<double>(first + frames));
    TakeWritesUpTo(endTick, true);
    RunTo(endTick, true);
    const bool quiet = synth_.Quiet();
    synth_.Render(out, frames);
    if (!quiet)
        soundedUntil_ = first + frames;
}

void SpeakerRenderer::Keep() {
    if (keptEnd_ - keptBegin_ == kKept)
        ++keptBegin_;
    kept_[keptEnd_ % kKept] = State{speaker_, synth_.Save(), value_, muted_, nextWrite_};
    ++keptEnd_;
}

std::int64_t SpeakerRenderer::Earliest() const {
    return kept_[keptBegin_ % kKept].synth.core.next;
}

void SpeakerRenderer::RestoreBefore(std::int64_t frame) {
    // The newest state from before frame: a write at frame may fall on the
    // very tick a state at frame was kept at, after it was kept.
    std::uint64_t k = keptEnd_;
    while (k > keptBegin_ + 1 && kept_[(k - 1) % kKept].synth.core.next >= frame)
        --k;
    const State& state = kept_[(k - 1) % kKept];
    speaker_ = state.speaker;
    synth_.Restore(state.synth);
    value_ = state.value;
    muted_ = state.muted;
    nextWrite_ = state.nextWrite;
    keptEnd_ = k; // the later ones are rendered anew
    soundedUntil_ = std::min(soundedUntil_, state.synth.core.next);
}

void SpeakerRenderer::RenderOn(std::int64_t frames, float* out) {
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t blockEnd = (RenderedTo() / kBlock + 1) * kBlock;
        const int n = static_cast<int>(std::min(blockEnd - RenderedTo(), frames - done));
        RenderPiece(out ? out + done : scratch_.data(), n);
        done += n;
        if (RenderedTo() % kBlock == 0)
            Keep();
    }
}

void SpeakerRenderer::Render(std::int64_t first, float* out, int frames) {
    if (first < RenderedTo())
        RestoreBefore(first);
    // Up to first (from a kept state, or across a gap) without output.
    RenderOn(first - RenderedTo(), nullptr);
    RenderOn(frames, out);
}

void SpeakerRenderer::Forget(std::int64_t before) {
    // Keep the newest state from before `before`, so that `before` itself can
    // still be rendered again.
    while (keptEnd_ - keptBegin_ > 1 && kept_[(keptBegin_ + 1) % kKept].synth.core.next < before)
        ++keptBegin_;
    logBegin_ = std::max(logBegin_, kept_[keptBegin_ % kKept].nextWrite);
}

SpeakerRenderer::Cut SpeakerRenderer::GoBackTo(double from) {
    from = std::max(from, static_cast<double>(Earliest()));
    // What was rendered from there took writes that may now change.
    const auto fromFrame = static_cast<std::int64_t>(std::floor(from));
    if (RenderedTo() >= fromFrame)
        RestoreBefore(fromFrame);
    Cut cut{logEnd_, speaker_.Enabled()};
    while (cut.first > std::max(logBegin_, nextWrite_) && Write(cut.first - 1).position >= from)
        --cut.first;
    // Whether the speaker sounds at `from`: by the last write to port 0x61
    // before it, or else by the circuit as it stands.
    for (std::uint64_t i = cut.first; i > std::max(logBegin_, nextWrite_); --i)
        if (Write(i - 1).port == kSpeakerPort) {
            cut.sounding = (Write(i - 1).value & 2) != 0;
            break;
        }
    return cut;
}

double SpeakerRenderer::SilenceFrom(double from) {
    from = std::max(from, static_cast<double>(Earliest()));
    const auto [first, sounding] = GoBackTo(from);
    std::uint64_t cut = first;
    double keptUntil = from;
    if (sounding) {
        // A tone whose end is not known yet ends here.
        PlacedWrite off{from, kSpeakerPort, 0, false};
        for (std::uint64_t i = cut; i < logEnd_; ++i) {
            const PlacedWrite& write = Write(i);
            if (write.port == kSpeakerPort && (write.value & 2) == 0) {
                off = write;
                break;
            }
        }
        log_[cut % kLogSize] = off;
        ++cut;
        keptUntil = off.position;
    }
    logEnd_ = cut;
    return keptUntil;
}

SpeakerRenderer::Moved SpeakerRenderer::Postpone(double from, double to) {
    const auto [first, sounding] = GoBackTo(from);
    Moved moved{to, sounding, 0};
    // A tone that sounds at `from` keeps its place; the rest follow it.
    double cursor = to;
    for (std::uint64_t i = first; i < logEnd_; ++i) {
        PlacedWrite& write = log_[i % kLogSize];
        if (!moved.sounding)
            moved.shift = cursor - write.position;
        write.position += moved.shift;
        if (write.port == kSpeakerPort) {
            moved.sounding = (write.value & 2) != 0;
            if (!moved.sounding)
                cursor = std::max(cursor, write.position + kPostponedGap);
        }
        moved.last = write.position;
    }
    return moved;
}

void SpeakerRenderer::Skip(std::int64_t to) {
    if (to <= RenderedTo())
        return;
    const std::int64_t endTick = TickOf(static_cast<double>(to));
    // A write at `to` itself is left to sound when rendering goes on.
    TakeWritesUpTo(endTick - 1, false);
    RunTo(endTick, false);
    // The sound goes on from the speaker at rest, the DC blocker settled, as
    // between any two tones: a tone under way is not cut into (its first
    // edge would be a step from nothing, and the blocker would carry its
    // offset on for a tenth of a second, a thump), it is left out.
    muted_ = muted_ || speaker_.Enabled();
    value_ = 0;
    synth_.Settle(to, 0);
    keptBegin_ = keptEnd_;
    Keep();
    logBegin_ = nextWrite_;
}

std::optional<std::int64_t> SpeakerRenderer::RestsFrom() const {
    if (nextWrite_ != logEnd_ || value_ != 0 || muted_)
        return std::nullopt;
    return restsFrom_;
}

bool SpeakerRenderer::Quiet() const {
    return nextWrite_ == logEnd_ && value_ == 0 && !muted_ && synth_.Quiet();
}

} // namespace pendulix
