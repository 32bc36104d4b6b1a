#include "BlepSynth.h"

#include <cmath>
#include <numbers>

namespace pendulix {

namespace {

// Zeroth-order modified Bessel function of the first kind, for the Kaiser window.
double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

// The kernel passes up to about 18 kHz and stops from 22.7 kHz at 48 kHz: the
// first mirror of everything above the Nyquist frequency lands in the stop band.
constexpr double kCutoffHz = 20500.0;
constexpr double kKaiserBeta = 9.0; // about 90 dB of stop-band attenuation
// DC blocker pole: a corner near 4 Hz at 48 kHz.
constexpr double kDcCornerHz = 4.0;

} // namespace

BlepSynth::BlepSynth(double sampleRate)
    : table_(kTaps * kPhases + 1), residual_(kRing), onset_(kRing),
      dcCoefficient_(static_cast<float>(1.0 - 2 * std::numbers::pi * kDcCornerHz / sampleRate)) {
    // Integrate the windowed sinc over [-Half, Half] finely, then normalise.
    const double fc = kCutoffHz / sampleRate;
    const int points = kTaps * kPhases;
    std::vector<double> integral(points + 1);
    const double step = 1.0 / kPhases;
    auto kernel = [&](double x) {
        const double r = x / kHalf;
        if (std::abs(r) >= 1)
            return 0.0;
        const double window = BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / BesselI0(kKaiserBeta);
        const double arg = 2 * fc * x;
        const double sinc =
            arg == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
        return 2 * fc * sinc * window;
    };
    double sum = 0;
    integral[0] = 0;
    for (int i = 1; i <= points; ++i) {
        // Simpson's rule over each sub-interval.
        const double a = -kHalf + (i - 1) * step;
        const double b = a + step;
        sum += step / 6 * (kernel(a) + 4 * kernel((a + b) / 2) + kernel(b));
        integral[i] = sum;
    }
    for (int i = 0; i <= points; ++i)
        table_[i] = static_cast<float>(integral[i] / sum);
}

double BlepSynth::StepResponse(double x) const {
    if (x <= -kHalf)
        return 0;
    if (x >= kHalf)
        return 1;
    const double index = (x + kHalf) * kPhases;
    const int i = static_cast<int>(index);
    const double frac = index - i;
    return table_[i] + (table_[i + 1] - table_[i]) * frac;
}

void BlepSynth::AddStep(double position, float delta) {
    if (delta == 0)
        return;
    if (position < FirstFree())
        position = FirstFree();
    const auto base = static_cast<std::int64_t>(std::floor(position));
    const std::int64_t first = base - kHalf + 1;
    // x = n - position runs from just above -Half to Half.
    const double x0 = static_cast<double>(first) - position;
    for (int j = 0; j < kTaps; ++j) {
        const std::int64_t n = first + j;
        residual_[n & (kRing - 1)] += delta * static_cast<float>(StepResponse(x0 + j));
    }
    onset_[(first + kTaps) & (kRing - 1)] += delta;
}

void BlepSynth::Render(float* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        const std::int64_t slot = (next_ + i) & (kRing - 1);
        level_ += onset_[slot];
        onset_[slot] = 0;
        const float x = level_ + residual_[slot];
        residual_[slot] = 0;
        const float y = x - lastIn_ + dcCoefficient_ * lastOut_;
        lastIn_ = x;
        lastOut_ = y;
        out[i] = y;
    }
    next_ += frames;
}

} // namespace pendulix
