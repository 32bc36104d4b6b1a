// SPDX-License-Identifier: MIT
#pragma once

#include "BlepSynth.h"
#include "platform/speaker/chip/Edges.h"
#include "platform/speaker/chip/PcSpeaker.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pendulix {

// A port write placed on the output's timeline: position in output frames
// (with a fraction), port and byte; a silent one that switches the speaker on
// starts a tone that stays silent to its end.
struct PlacedWrite {
    double position;
    std::uint16_t port;
    std::uint8_t value;
    bool silent = false;
};

// The emulated speaker from placed port writes to samples, band-limited, on
// the sound thread.
//
// It can render a stretch again: every kBlock frames it keeps its whole state
// (the circuit, the synthesis, which writes it has taken), and the writes from
// the oldest kept state on. A write added inside audio already rendered
// changes the sound only from its position on; rendering from there again
// restores the state kept before it and runs on, giving exactly the samples
// that rendering everything in order would have given. Nothing here locks,
// allocates or blocks after construction.
class SpeakerRenderer {
public:
    // A kept state every 512 frames (10.7 ms), the longest block the
    // synthesis takes: keeping one costs about as much as rendering a block
    // of silence, and a rewrite renders at most one block more than it must.
    static constexpr int kBlock = BlepSynth::kMaxBlock;
    // Level of the square wave: with the overshoot of its band-limited edges
    // its peaks come to about -12 dBFS.
    static constexpr float kAmplitude = 0.21f;
    // The output is the speaker's signal delayed by the kernel's half length.
    static constexpr int kDelayFrames = BlepSynth::kHalf;
    // 50 ms: tones moved up together are still heard one by one.
    static constexpr double kPostponedGap = 2400;

    SpeakerRenderer();

    // Positions must not decrease, nor lie before the last Forget. False when
    // the log of writes is full (it holds kLogSize since the last Forget).
    bool Add(const PlacedWrite& write);
    bool Full() const { return logEnd_ - logBegin_ >= kLogSize; }

    // Renders [first, first + frames). first may lie back inside what was
    // rendered, down to Earliest() (the last Forget); past the end, the
    // frames between are run through first.
    void Render(std::int64_t first, float* out, int frames);

    // Nothing before frame `before` will be rendered again.
    void Forget(std::int64_t before);

    // The writes placed from `from` on go, but for the switch-off of a tone
    // under way there, which stays: what has begun to sound ends as it
    // would have (or at `from`, if its end is not known yet), what has not
    // is never heard. Rendering goes back to before
    // `from` (no further than Earliest()) to render it again. Returns where
    // the last write that stays lies: that switch-off, or `from`.
    double SilenceFrom(double from);

    // Nothing placed from `from` on has been heard (the stream that was to
    // play it started late): it sounds from `to` on instead, each tone whole,
    // one after another, kPostponedGap apart (as two clicks of the same pitch
    // run into one tone without a gap). Rendering goes back to
    // before `from` (no further than Earliest()). Returns where the last
    // write lies now, whether the speaker sounds after it, and how far the
    // tone it belongs to moved.
    struct Moved {
        double last;
        bool sounding;
        double shift;
    };
    Moved Postpone(double from, double to);

    // With no output: takes every write up to frame `to` into the circuit
    // without sound and stands there, the speaker at rest; a tone under way
    // there stays silent to its end.
    void Skip(std::int64_t to);

    std::int64_t RenderedTo() const { return synth_.NextSample(); }
    // The end of the last stretch rendered that was not silence.
    std::int64_t SoundedUntil() const { return soundedUntil_; }
    // The frame of the speaker's last switch-off rendered, when no tone is
    // under way or waiting to be rendered.
    std::optional<std::int64_t> RestsFrom() const;
    // Whether everything from RenderedTo() on is silence as things stand:
    // the speaker off, nothing ringing, no write waiting.
    bool Quiet() const;
    // The earliest frame that can still be rendered again.
    std::int64_t Earliest() const;

private:
    static constexpr int kLogSize = 8192;
    static constexpr int kKept = 256; // kept states: 2.7 s of 10.7 ms blocks

    struct State {
        PcSpeaker speaker;
        BlepSynth::State synth;
        float value = 0;
        bool muted = false;
        std::uint64_t nextWrite = 0;
    };

    std::int64_t TickOf(double position) const;
    double PositionOf(std::int64_t tick) const;
    // Renders [RenderedTo(), RenderedTo() + frames), frames <= kMaxBlock.
    void RenderPiece(float* out, int frames);
    // Renders the next frames frames in pieces that end where a state is
    // kept, keeping it there; into out, or nowhere when out is null.
    void RenderOn(std::int64_t frames, float* out);
    // Takes the logged writes up to and at lastTick into the circuit, each
    // edge into the synthesis (or nowhere).
    void TakeWritesUpTo(std::int64_t lastTick, bool sound);
    // Runs the circuit to tick, each edge into the synthesis (or nowhere).
    void RunTo(std::int64_t tick, bool sound);
    void Keep();
    void RestoreBefore(std::int64_t frame);
    // Renders again from before `from`: the first write logged at or after
    // it, and whether the speaker sounds there.
    struct Cut {
        std::uint64_t first;
        bool sounding;
    };
    Cut GoBackTo(double from);
    const PlacedWrite& Write(std::uint64_t index) const { return log_[index % kLogSize]; }

    PcSpeaker speaker_;
    BlepSynth synth_;
    float value_ = 0;
    // A tone skipped into: silent until the speaker is switched off.
    bool muted_ = false;
    EdgeBuffer edges_;
    std::array<PlacedWrite, kLogSize> log_{};
    std::uint64_t logBegin_ = 0, logEnd_ = 0, nextWrite_ = 0;
    std::vector<State> kept_; // ring of kKept, allocated once
    std::uint64_t keptBegin_ = 0, keptEnd_ = 0;
    std::int64_t soundedUntil_ = 0;
    // Where the last switch-off rendered has sounded (it stays as it was when
    // rendering goes back: the later one is the safe one).
    std::int64_t restsFrom_ = 0;
    std::vector<float> scratch_;
};

} // namespace pendulix
