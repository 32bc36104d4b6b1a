// SPDX-License-Identifier: MIT
// Pitch accuracy and alias rejection of the rendered speaker, for every
// frequency the program can ask for: the 60 piano pitches over five octaves,
// the six guitar strings, and 100, 440, 1000 and 5000 Hz. Prints, per pitch,
// the rendered fundamental's error against the timer clock over the divisor,
// and the energy of everything that is not a harmonic, against the
// fundamental; then the worst of each. The whole sound path runs on simulated
// time: the port writes stamped on the sound clock, placed and rendered for a
// device asking for 5 ms at a time.
#include "MainForm.h"
#include "SimulatedSound.h"
#include "platform/machine/SampleRate.h"
#include "platform/speaker/chip/Pit8254.h"
#include "sound/PlayTone.h"
#include "tools/ToneAnalysis.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace pendulix;

namespace {

struct Request {
    std::string name;
    double frequency;
};

} // namespace

int main() {
    std::vector<Request> requests;
    // The tuner's key tags (hundredths of a hertz) and octave shifts, and its
    // strings, as the main form has them.
    const bench::MainForm form = bench::ReadMainForm();
    const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int shift = -2; shift <= 2; ++shift)
        for (std::size_t k = 0; k < form.keyTags.size(); ++k)
            requests.push_back({std::string(names[k]) + "(" + std::to_string(shift) + ")",
                                form.keyTags[k] / 100.0 * std::exp(std::log(2.0) * shift)});
    for (std::size_t s = 0; s < form.stringTags.size(); ++s)
        requests.push_back({"string" + std::to_string(s + 1), form.stringTags[s] / 100.0});
    for (double f : {100.0, 440.0, 1000.0, 5000.0})
        requests.push_back({std::to_string(static_cast<int>(f)) + "Hz", f});

    double worstCents = 0, worstAlias = -1000;
    std::printf("%-10s %10s %8s %12s %12s %10s\n", "request", "Hz", "divisor", "expected Hz",
                "measured Hz", "alias dB");
    for (const Request& r : requests) {
        SimulatedSound sound;
        sound.AdvanceBy(std::chrono::milliseconds(20));
        // 65001 iterations, the longest tone before the length wraps: 1.625 s.
        PlayTone(r.frequency, 65);
        sound.AdvanceBy(std::chrono::milliseconds(100));
        const auto tones = FindTones(sound.samples, kSampleRateHz);
        const auto divisor =
            static_cast<std::uint16_t>(static_cast<std::uint32_t>(kTimerInputHz / r.frequency));
        const double expected = kPitClockHz / divisor;
        if (tones.size() != 1) {
            std::printf("%-10s: %zu tones found\n", r.name.c_str(), tones.size());
            return 1;
        }
        const double cents = 1200 * std::log2(tones[0].frequencyHz / expected);
        // One second of the steady state, from 0.5 s on, when the DC
        // blocker's start-up has died away.
        const auto from = static_cast<std::size_t>((tones[0].onsetSeconds + 0.5) * kSampleRateHz);
        const double alias = NonHarmonicDb(
            &sound.samples[from], static_cast<std::size_t>(kSampleRateHz), expected, kSampleRateHz);
        worstCents = std::max(worstCents, std::abs(cents));
        worstAlias = std::max(worstAlias, alias);
        std::printf("%-10s %10.3f %8u %12.4f %12.4f %10.1f\n", r.name.c_str(), r.frequency, divisor,
                    expected, tones[0].frequencyHz, alias);
    }
    std::printf(
        "\npitches: %zu\nworst pitch error: %.5f cent\nworst alias-to-fundamental: %.1f dB\n",
        requests.size(), worstCents, worstAlias);
    return 0;
}
