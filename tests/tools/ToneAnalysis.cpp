// SPDX-License-Identifier: MIT
#include "ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>

namespace pendulix {

double MeasureFrequency(const float* x, std::size_t n, double rate) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < n; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    if (crossings.size() < 3)
        return 0;
    // Least-squares line through (k, crossing_k): its slope is the period.
    const double m = static_cast<double>(crossings.size());
    double sk = 0, st = 0, skk = 0, skt = 0;
    for (std::size_t k = 0; k < crossings.size(); ++k) {
        sk += static_cast<double>(k);
        st += crossings[k];
        skk += static_cast<double>(k) * static_cast<double>(k);
        skt += static_cast<double>(k) * crossings[k];
    }
    const double period = (m * skt - sk * st) / (m * skk - sk * sk);
    return rate / period;
}

std::vector<MeasuredTone> FindTones(const std::vector<float>& x, double rate) {
    std::vector<MeasuredTone> tones;
    float maxAbs = 0;
    for (float v : x)
        maxAbs = std::max(maxAbs, std::abs(v));
    if (maxAbs < 1e-4f)
        return tones;
    // Half the wave's full level (its median magnitude where it is loud).
    std::vector<float> loud;
    for (float v : x)
        if (std::abs(v) > 0.3f * maxAbs)
            loud.push_back(std::abs(v));
    std::nth_element(loud.begin(), loud.begin() + static_cast<std::ptrdiff_t>(loud.size() / 2),
                     loud.end());
    const float half = 0.5f * loud[loud.size() / 2];

    // A tone's passages through zero last a few samples; silence longer than
    // 1 ms ends it.
    const std::size_t gap = static_cast<std::size_t>(rate * 0.001);
    auto crossingBefore = [&](std::size_t i) {
        // Fractional position where |x| crosses half between i-1 and i.
        const double a = std::abs(x[i - 1]), b = std::abs(x[i]);
        return static_cast<double>(i - 1) + (half - a) / (b - a);
    };
    std::size_t i = 1;
    while (i < x.size()) {
        if (std::abs(x[i]) < half) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t last = i, quiet = 0;
        for (++i; i < x.size(); ++i) {
            if (std::abs(x[i]) >= half) {
                last = i;
                quiet = 0;
            } else if (++quiet > gap) {
                break;
            }
        }
        MeasuredTone tone;
        tone.onsetSeconds = crossingBefore(start) / rate;
        const double end =
            last + 1 < x.size() ? crossingBefore(last + 1) : static_cast<double>(last);
        // crossingBefore(last + 1) interpolates |x| falling through half.
        tone.lengthSeconds = end / rate - tone.onsetSeconds;
        tone.frequencyHz = MeasureFrequency(&x[start], last + 1 - start, rate);
        for (std::size_t k = start; k <= last; ++k)
            tone.peak = std::max(tone.peak, static_cast<double>(std::abs(x[k])));
        tones.push_back(tone);
    }
    return tones;
}

std::vector<double> FindClickOnsets(const std::vector<float>& x, double rate) {
    std::vector<double> onsets;
    float maxAbs = 0;
    for (float v : x)
        maxAbs = std::max(maxAbs, std::abs(v));
    if (maxAbs < 1e-4f)
        return onsets;
    // A tenth of the largest magnitude finds a click well above the ringing
    // a resampler leaves before it (a few hundredths of the click's peak).
    const float find = 0.1f * maxAbs;
    const auto ms = [&](double t) { return static_cast<std::size_t>(rate * t / 1000); };
    const std::size_t peakWindow = ms(2), lookBack = ms(1), quietEnd = ms(5), deadTime = ms(30);
    std::size_t earliest = 1;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (i < earliest || std::abs(x[i]) < find)
            continue;
        if (i + peakWindow > x.size())
            break; // cut off: its peak, and so its threshold, is unknown
        float peak = 0;
        for (std::size_t k = i; k < i + peakWindow; ++k)
            peak = std::max(peak, std::abs(x[k]));
        // The threshold may lie below the finding level: look a little
        // before the sample that found the click, not into the last one.
        const float level = 0.2f * peak;
        const std::size_t from = std::max(earliest, i > lookBack ? i - lookBack : 1);
        double onset = static_cast<double>(i);
        for (std::size_t j = from; j < i + peakWindow; ++j) {
            const float a = std::abs(x[j - 1]), b = std::abs(x[j]);
            if (a < level && b >= level) {
                onset = static_cast<double>(j - 1) + (level - a) / (b - a);
                break;
            }
        }
        onsets.push_back(onset / rate);
        std::size_t end = i, quiet = 0;
        for (; end < x.size() && quiet < quietEnd; ++end)
            quiet = std::abs(x[end]) < find ? quiet + 1 : 0;
        earliest = std::max(end, static_cast<std::size_t>(onset) + deadTime);
    }
    return onsets;
}

GridFit FitGrid(const double* onsets, std::size_t count) {
    GridFit fit;
    if (count < 3)
        return fit;
    // Relative to the first onset, so the sums stay well conditioned however
    // late in a recording the run lies.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i), y = onsets[i] - onsets[0];
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double n = static_cast<double>(count);
    const double step = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double base = (sy - step * sx) / n;
    double squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double residual = onsets[i] - onsets[0] - base - step * static_cast<double>(i);
        squares += residual * residual;
        fit.maxSeconds = std::max(fit.maxSeconds, std::abs(residual));
    }
    fit.intervalSeconds = step;
    fit.rmsSeconds = std::sqrt(squares / n);
    return fit;
}

namespace {

// In-place iterative radix-2 FFT; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

} // namespace

double NonHarmonicDb(const float* x, std::size_t count, double f0, double rate) {
    std::size_t n = 1;
    while (n * 2 <= count)
        n *= 2;
    constexpr double kBeta = 20;
    std::vector<std::complex<double>> a(n);
    const double norm = std::cyl_bessel_i(0.0, kBeta);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1;
        a[i] = x[i] * std::cyl_bessel_i(0.0, kBeta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
    }
    Fft(a);
    const double bin = rate / static_cast<double>(n);
    // The window's main lobe is about ±7 bins wide at beta 20.
    const double guard = 12 * bin;
    double fundamental = 0, rest = 0;
    for (std::size_t i = 1; i < n / 2; ++i) {
        const double f = static_cast<double>(i) * bin;
        const double power = std::norm(a[i]);
        const double k = std::round(f / f0);
        if (k >= 1 && std::abs(f - k * f0) < guard) {
            if (k == 1)
                fundamental += power;
        } else {
            rest += power;
        }
    }
    return 10 * std::log10(rest / fundamental);
}

std::vector<float> ReadRawFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))
        samples.push_back(v);
    return samples;
}

} // namespace pendulix
