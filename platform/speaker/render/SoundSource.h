// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace pendulix {

// What the sound output asks of the program's sound, on the sound thread.
// Frames are counted on one timeline for the life of the program, whichever
// stream (if any) plays them.
class ISoundSource {
public:
    static constexpr std::int64_t kNoChange = std::numeric_limits<std::int64_t>::max();

    virtual ~ISoundSource() = default;

    // On the sound thread, before anything else: builds what rendering needs.
    virtual void Prepare() = 0;

    // Takes what the program has written since, placing nothing before frame
    // earliest (the first frame the output can still change), and silencing
    // from there what a run that ended placed beyond its end. Returns the
    // first frame whose sound that changed, or kNoChange.
    virtual std::int64_t Take(std::int64_t earliest) = 0;
    // Renders [first, first + frames); first may lie back inside what was
    // rendered, down to the last Forget, to render it again.
    virtual void Render(std::int64_t first, float* out, int frames) = 0;
    // Nothing before frame `before` will be rendered again.
    virtual void Forget(std::int64_t before) = 0;
    // The earliest frame that can still be rendered again.
    virtual std::int64_t Earliest() const = 0;
    // No stream plays: takes everything up to frame `to` without sound.
    virtual void Skip(std::int64_t to) = 0;
    // The frames before `before` went by unheard (the stream stalled there,
    // or its server caught up on them after a hang): a write for one of them
    // that comes too late to be heard on it is taken without sound, where
    // otherwise it would sound late, into the beats after it.
    virtual void Unheard(std::int64_t before) = 0;
    // Nothing from frame `from` on has been heard (the stream that was to
    // play it started late, and plays from frame `to`): what was to sound
    // there sounds from `to` on instead, each tone whole, one after another.
    virtual void Postpone(std::int64_t from, std::int64_t to) = 0;

    // How far behind its stamp a write made now sounds: time for the output
    // to take it before its frame is out of reach. Set by the output, for
    // writes taken from then on.
    virtual void SetLead(double frames) = 0;
    // How far ahead of its frame a timer tick must write for the output to
    // place it on that frame. Set by the output, for ticks woken from then on.
    virtual void SetTickLead(double frames) = 0;

    virtual std::int64_t RenderedTo() const = 0;
    // The end of the last stretch rendered that was not silence.
    virtual std::int64_t SoundedUntil() const = 0;
    // Where the speaker rests from, as rendered: the end of its last tone,
    // when no tone is under way or waiting among the writes taken (its
    // ringing down may still sound); none otherwise.
    virtual std::optional<std::int64_t> RestsFrom() const = 0;
    // Whether everything from RenderedTo() on is silence as things stand.
    virtual bool Quiet() const = 0;
    // Whether the program keeps time on the output: a timer runs, whose beats
    // fall on the output's frames, so the output keeps its timeline going
    // (it never rests between beats) and keeps the beats already written.
    virtual bool KeepsTime() const = 0;
};

} // namespace pendulix
