// SPDX-License-Identifier: MIT
// Prints the tones of a raw 32-bit float mono recording at 48 kHz, one a line:
// onset in ms, length in ms, frequency in Hz, peak.
// --clicks: for a sound that is not a square wave (a sampled click), prints
// each click's onset in ms instead, one a line.
// --grid: prints instead one line for the onsets (of the tones, or of the
// clicks with --clicks): their count, the best-fit grid's interval in ms and
// the onsets' RMS and largest distance from it in µs.
#include "ToneAnalysis.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    bool clicks = false, grid = false;
    int arg = 1;
    for (; arg < argc - 1; ++arg) {
        if (std::strcmp(argv[arg], "--clicks") == 0)
            clicks = true;
        else if (std::strcmp(argv[arg], "--grid") == 0)
            grid = true;
        else
            break;
    }
    if (arg != argc - 1) {
        std::fprintf(stderr, "usage: %s [--clicks] [--grid] RECORDING.raw\n", argv[0]);
        return 2;
    }
    const auto samples = pendulix::ReadRawFloats(argv[arg]);
    if (!clicks && !grid) {
        for (const auto& tone : pendulix::FindTones(samples, 48000.0))
            std::printf("%.3f %.3f %.3f %.4f\n", tone.onsetSeconds * 1000,
                        tone.lengthSeconds * 1000, tone.frequencyHz, tone.peak);
        return 0;
    }
    std::vector<double> onsets;
    if (clicks) {
        onsets = pendulix::FindClickOnsets(samples, 48000.0);
    } else {
        for (const auto& tone : pendulix::FindTones(samples, 48000.0))
            onsets.push_back(tone.onsetSeconds);
    }
    if (!grid) {
        for (double onset : onsets)
            std::printf("%.4f\n", onset * 1000);
        return 0;
    }
    const auto fit = pendulix::FitGrid(onsets.data(), onsets.size());
    std::printf("%zu %.6f %.2f %.2f\n", onsets.size(), fit.intervalSeconds * 1000,
                fit.rmsSeconds * 1e6, fit.maxSeconds * 1e6);
    return 0;
}
