// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pendulix {

// Band-limited synthesis of a signal made of steps: each step is drawn as an
// integrated windowed sinc placed with sub-sample precision, so a square wave
// of any period comes out without aliasing. A DC blocker follows.
//
// Samples are numbered as they are rendered. The kernel is made causal: a
// step at position p shapes samples floor(p) + 1 to floor(p) + kTaps and
// stands at its full height from there on, so the output is the band-limited
// signal delayed by kHalf samples, and a step may be added anywhere from
// NextSample() - 1 on. Steps must be added in order of position, and only as
// far ahead as the block about to be rendered (see kMaxBlock).
//
// Its whole state is small (State): the sound thread keeps one every few
// milliseconds so that it can render a stretch again from there.
class BlepSynth {
public:
    static constexpr int kTaps = 64;
    static constexpr int kHalf = kTaps / 2;
    // The longest block: steps up to its end reach kTaps past it, and the
    // ring must hold all of that.
    static constexpr int kMaxBlock = 512;

    // Everything of the synthesis but what its rings hold.
    struct Core {
        std::int64_t next = 0;
        // Samples from here on hold nothing from any step (while level is 0
        // and the DC blocker has settled, they are silence).
        std::int64_t quietFrom = 0;
        float level = 0;
        // The DC blocker's last input and output.
        float lastIn = 0, lastOut = 0;
        // The DC blocker's fading tail: its anchor sample and value.
        bool tailing = false;
        std::int64_t tailAt = 0;
        float tailValue = 0;
    };
    struct State {
        Core core;
        // What the steps already added put into the samples next ... next +
        // kTaps (residual) and where their full height begins (onset).
        std::array<float, kTaps + 1> residual{};
        std::array<float, kTaps + 1> onset{};
    };

    BlepSynth();

    // Builds the kernel's table now rather than at the first step.
    static void Prepare() {
        (void)Table();
        (void)DecayTable();
    }

    std::int64_t NextSample() const { return core_.next; }
    void AddStep(double position, float delta);
    // At most kMaxBlock samples.
    void Render(float* out, int frames);

    // Jumps to sample `next` with the signal standing at level, as if it
    // had stood there for ever (nothing rings on, no DC blocker tail).
    void Settle(std::int64_t next, float level);

    // True when, from NextSample() on, the output is silence until another
    // step is added.
    bool Quiet() const;

    State Save() const;
    void Restore(const State& state);

    // The integrated kernel: 0 well before a step, 1 well after (for tests).
    double StepResponse(double x) const;

private:
    static constexpr int kPhases = 512;
    static constexpr std::int64_t kRing = 1024;
    static_assert(kRing >= kMaxBlock + kTaps + 2);
    // Sample n's place in the rings (their size a power of two, so this is
    // n mod kRing for any n, before the first sample too).
    static constexpr std::size_t Slot(std::int64_t n) {
        return static_cast<std::size_t>(n & (kRing - 1));
    }

    // Below this the DC blocker's tail ends rather than fade through
    // denormals.
    static constexpr float kBlockerFloor = 1e-9f;

    // One sample through the DC blocker, with a new input value, and with
    // the input standing still at sample n.
    float Block(float x);
    float Hold(std::int64_t n);
    // Anchors the blocker's decay for a run of still input from sample n on.
    void AnchorTail(std::int64_t n);

    // The blocker's decay, c^k for k = 0 ... kDecaySpan, shared.
    static constexpr int kDecaySpan = 512;
    static const std::array<float, kDecaySpan + 1>& DecayTable();
    static float DcCoefficient();
    // Renders out[i ... frames) while the input stands still; returns where
    // silence begins (frames if it has not).
    int RenderTail(float* out, int i, int frames);

    // The step response at kPhases points per sample, shared.
    static const std::vector<float>& Table();

    std::array<float, kRing> residual_{};
    std::array<float, kRing> onset_{};
    Core core_;
    float dcCoefficient_;
};

} // namespace pendulix
