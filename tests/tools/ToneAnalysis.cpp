#include "ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <fstream>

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
    std::nth_element(loud.begin(), loud.begin() + loud.size() / 2, loud.end());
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

std::vector<float> ReadRawFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))
        samples.push_back(v);
    return samples;
}

} // namespace pendulix
