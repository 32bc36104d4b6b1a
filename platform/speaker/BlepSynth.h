#pragma once

#include <cstdint>
#include <vector>

namespace pendulix {

// Band-limited synthesis of a signal made of steps: each step is drawn as an
// integrated windowed sinc placed with sub-sample precision, so a square wave
// of any period comes out without aliasing. A DC blocker follows.
//
// Samples are numbered from 0 as they are rendered. A step at position p
// touches samples from p - Half + 1 to p + Half; AddStep needs them all still
// unrendered (p >= FirstFree()).
class BlepSynth {
public:
    static constexpr int kTaps = 64;
    static constexpr int kHalf = kTaps / 2;

    explicit BlepSynth(double sampleRate);

    // The earliest position a step may take now.
    double FirstFree() const { return static_cast<double>(next_ + kHalf - 1); }
    std::int64_t NextSample() const { return next_; }

    void AddStep(double position, float delta);
    void Render(float* out, int frames);

    // The integrated kernel: 0 well before a step, 1 well after (for tests).
    double StepResponse(double x) const;

private:
    static constexpr int kPhases = 512;
    static constexpr std::int64_t kRing = 1 << 15;
    static constexpr int kMaxRender = kRing - 4 * kTaps;

    std::vector<float> table_;    // step response at kPhases points per sample
    std::vector<float> residual_; // ring: band-limited part of the steps
    std::vector<float> onset_;    // ring: where a step's full height begins
    std::int64_t next_ = 0;
    // Samples from here on hold nothing from any step (while level_ is 0 and
    // the DC blocker has settled, they are silence).
    std::int64_t quietFrom_ = 0;
    float level_ = 0;
    // DC blocker state.
    float dcCoefficient_;
    float lastIn_ = 0, lastOut_ = 0;
};

} // namespace pendulix
