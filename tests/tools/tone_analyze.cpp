// Prints the tones of a raw 32-bit float mono recording at 48 kHz, one a line:
// onset in ms, length in ms, frequency in Hz, peak.
#include "ToneAnalysis.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RECORDING.raw\n", argv[0]);
        return 2;
    }
    const auto samples = pendulix::ReadRawFloats(argv[1]);
    for (const auto& tone : pendulix::FindTones(samples, 48000.0))
        std::printf("%.3f %.3f %.3f %.4f\n", tone.onsetSeconds * 1000, tone.lengthSeconds * 1000,
                    tone.frequencyHz, tone.peak);
    return 0;
}
