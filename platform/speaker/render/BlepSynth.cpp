// SPDX-License-Identifier: MIT
#include "BlepSynth.h"

#include "platform/machine/SampleRate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pendulix {

namespace {

// The kernel passes up to about 18 kHz and stops from 22.7 kHz at 48 kHz: the
// first mirror of everything above the Nyquist frequency lands in the stop band.
constexpr double kCutoffHz = 20500.0;
constexpr double kKaiserBeta = 9.0; // about 90 dB of stop-band attenuation
// DC blocker pole: a corner near 4 Hz at 48 kHz.
constexpr double kDcCornerHz = 4.0;

} // namespace

namespace {

// The step response, tabulated at kPhases points a sample over the kernel's
// kTaps samples.
std::vector<float> BuildStepTable(double sampleRate, std::size_t taps, std::size_t phases) {
    // Integrate the windowed sinc over [-Half, Half] finely (Simpson's rule
    // over each sub-interval), then normalise.
    const double half = static_cast<double>(taps / 2);
    const double fc = kCutoffHz / sampleRate;
    const std::size_t points = taps * phases;
    const double step = 1.0 / static_cast<double>(phases);
    const double i0Beta = std::cyl_bessel_i(0.0, kKaiserBeta);
    auto kernel = [&](double x) {
        const double r = x / half;
        if (std::abs(r) >= 1)
            return 0.0;
        const double window = std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(1 - r * r)) / i0Beta;
        const double arg = 2 * fc * x;
        const double sinc =
            arg == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
        return 2 * fc * sinc * window;
    };
    std::vector<double> integral(points + 1);
    double sum = 0;
    double left = kernel(-half);
    for (std::size_t i = 1; i <= points; ++i) {
        const double a = -half + static_cast<double>(i - 1) * step;
        const double right = kernel(a + step);
        sum += step / 6 * (left + 4 * kernel(a + step / 2) + right);
        integral[i] = sum;
        left = right;
    }
    std::vector<float> table(points + phases + 2);
    for (std::size_t i = 0; i <= points; ++i)
        table[i] = static_cast<float>(integral[i] / sum);
    // Past the kernel's end the step is whole (the last tap may read there).
    for (std::size_t i = points + 1; i < table.size(); ++i)
        table[i] = 1.0f;
    return table;
}

} // namespace

const std::vector<float>& BlepSynth::Table() {
    // Built once, on first use (on the sound thread, not on the way to the
    // first window: it takes tens of milliseconds).
    static const std::vector<float> table = BuildStepTable(kSampleRateHz, kTaps, kPhases);
    return table;
}

const std::array<float, BlepSynth::kDecaySpan + 1>& BlepSynth::DecayTable() {
    static const auto table = [] {
        std::array<float, kDecaySpan + 1> powers{};
        const double pole = DcCoefficient();
        for (std::size_t k = 0; k < powers.size(); ++k)
            powers[k] = static_cast<float>(std::pow(pole, static_cast<double>(k)));
        return powers;
    }();
    return table;
}

float BlepSynth::DcCoefficient() {
    return static_cast<float>(1.0 - 2 * std::numbers::pi * kDcCornerHz / kSampleRateHz);
}

BlepSynth::BlepSynth() : dcCoefficient_(DcCoefficient()) {}

double BlepSynth::StepResponse(double x) const {
    if (x <= -kHalf)
        return 0;
    if (x >= kHalf)
        return 1;
    const double index = (x + kHalf) * kPhases;
    const double whole = std::floor(index);
    const auto i = static_cast<std::size_t>(whole);
    const double frac = index - whole;
    const std::vector<float>& table = Table();
    return table[i] + (table[i + 1] - table[i]) * frac;
}

void BlepSynth::AddStep(double position, float delta) {
    if (delta == 0)
        return;
    const auto base = std::max(static_cast<std::int64_t>(std::floor(position)), core_.next - 1);
    const std::int64_t first = base + 1;
    // Sample first + j lies at x = j + 1 - frac - Half from the step's
    // centre, frac being the step's sub-sample phase: the table index steps
    // by kPhases from (1 - frac) * kPhases, with one interpolation weight for
    // all taps.
    const double frac = std::clamp(position - static_cast<double>(base), 0.0, 1.0);
    const double u = (1.0 - frac) * kPhases;
    const int start = std::min(static_cast<int>(u), kPhases - 1);
    const float weight = static_cast<float>(u - start);
    const float* row = Table().data() + start;
    for (int j = 0; j < kTaps; ++j) {
        const float* t = row + j * kPhases;
        const float value = t[0] + weight * (t[1] - t[0]);
        residual_[Slot(first + j)] += delta * value;
    }
    onset_[Slot(first + kTaps)] += delta;
    core_.quietFrom = std::max(core_.quietFrom, first + kTaps + 1);
}

bool BlepSynth::Quiet() const {
    return core_.next >= core_.quietFrom && core_.level == 0 && core_.lastOut == 0;
}

void BlepSynth::Render(float* out, int frames) {
    if (Quiet()) {
        // Silence between tones: nothing to add up.
        std::fill(out, out + frames, 0.0f);
        core_.next += frames;
        core_.lastIn = 0;
        return;
    }
    // Up to quietFrom the steps' kernels still add to the samples; from
    // there the input stands at its level and only the DC blocker's output
    // fades, for most of a second after each tone.
    const int busy =
        static_cast<int>(std::clamp<std::int64_t>(core_.quietFrom - core_.next, 0, frames));
    int i = 0;
    for (; i < busy; ++i) {
        const std::size_t slot = Slot(core_.next + i);
        core_.level += onset_[slot];
        onset_[slot] = 0;
        const float x = core_.level + residual_[slot];
        residual_[slot] = 0;
        out[i] = x == core_.lastIn ? Hold(core_.next + i) : Block(x);
    }
    if (i < frames && core_.lastIn != core_.level)
        out[i++] = Block(core_.level);
    if (i < frames && core_.lastOut != 0)
        i = RenderTail(out, i, frames);
    std::fill(out + i, out + frames, 0.0f);
    core_.next += frames;
}

float BlepSynth::Block(float x) {
    float y = x - core_.lastIn + dcCoefficient_ * core_.lastOut;
    if (std::abs(y) < kBlockerFloor)
        y = 0;
    core_.lastIn = x;
    core_.lastOut = y;
    core_.tailing = false;
    return y;
}

// While the input stands still the blocker's output only decays,
// y(n) = y(a) c^(n - a) from an anchor sample a. The powers come from a
// table, so a run of such samples can be worked out side by side; the anchor
// moves on every kDecaySpan samples to the last one reached. Whether a sample
// is worked out here or in a run depends on the input alone, never on where
// blocks begin and end or on which steps are known yet, so the samples are
// the same however the output is cut up and rendered again.
void BlepSynth::AnchorTail(std::int64_t n) {
    // A run that starts at sample n decays from the output just before it.
    if (!core_.tailing) {
        core_.tailing = true;
        core_.tailAt = n - 1;
        core_.tailValue = core_.lastOut;
    }
}

float BlepSynth::Hold(std::int64_t n) {
    if (core_.lastOut == 0)
        return 0;
    AnchorTail(n);
    const auto k = static_cast<std::size_t>(n - core_.tailAt);
    float y = core_.tailValue * DecayTable()[k];
    if (std::abs(y) < kBlockerFloor) {
        y = 0;
        core_.tailing = false;
    } else if (k == kDecaySpan) {
        core_.tailAt = n;
        core_.tailValue = y;
    }
    core_.lastOut = y;
    return y;
}

int BlepSynth::RenderTail(float* out, int i, int frames) {
    // Hold, for a whole run at once.
    const float* decay = DecayTable().data();
    AnchorTail(core_.next + i);
    while (i < frames) {
        const std::int64_t n = core_.next + i;
        const int k = static_cast<int>(n - core_.tailAt);
        const int count = std::min(frames - i, kDecaySpan + 1 - k);
        const float value = core_.tailValue;
        float* to = out + i;
        const float* powers = decay + k;
        for (int j = 0; j < count; ++j)
            to[j] = value * powers[j];
        if (std::abs(to[count - 1]) < kBlockerFloor) {
            // Below the floor the tail ends in true silence.
            int j = 0;
            while (std::abs(to[j]) >= kBlockerFloor)
                ++j;
            core_.tailing = false;
            core_.lastOut = 0;
            return i + j;
        }
        i += count;
        if (k + count - 1 == kDecaySpan) {
            core_.tailAt = n + count - 1;
            core_.tailValue = to[count - 1];
        }
    }
    core_.lastOut = out[frames - 1];
    return frames;
}

void BlepSynth::Settle(std::int64_t next, float level) {
    Restore({.core = {.next = next, .quietFrom = next, .level = level, .lastIn = level}});
}

BlepSynth::State BlepSynth::Save() const {
    State state{.core = core_};
    for (std::size_t k = 0; k < state.residual.size(); ++k) {
        const std::size_t slot = Slot(core_.next + static_cast<std::int64_t>(k));
        state.residual[k] = residual_[slot];
        state.onset[k] = onset_[slot];
    }
    return state;
}

void BlepSynth::Restore(const State& state) {
    residual_.fill(0);
    onset_.fill(0);
    core_ = state.core;
    for (std::size_t k = 0; k < state.residual.size(); ++k) {
        const std::size_t slot = Slot(core_.next + static_cast<std::int64_t>(k));
        residual_[slot] = state.residual[k];
        onset_[slot] = state.onset[k];
    }
}

} // namespace pendulix
