// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pendulix {

// One tone found in a recording of the speaker.
struct MeasuredTone {
    double onsetSeconds = 0;  // where the speaker came on, to a fraction of a sample
    double lengthSeconds = 0; // from coming on to going off
    double frequencyHz = 0;   // from the rising zero crossings
    double peak = 0;          // largest magnitude
};

// Finds the tones of a recording: stretches where the wave stands at its full
// level, apart from its brief passages through zero, separated by silence.
std::vector<MeasuredTone> FindTones(const std::vector<float>& samples, double sampleRate);

// The frequency of a periodic wave from the times of its rising zero crossings
// (interpolated between samples, fitted by least squares); 0 when it has fewer
// than three.
double MeasureFrequency(const float* samples, std::size_t count, double sampleRate);

// The energy of everything in a stretch of a tone that is not a harmonic of
// f0 (aliases, noise), against the fundamental's, in dB. Measured on the
// largest power-of-two number of samples from the start of the stretch,
// through a Kaiser window (beta 20) whose side lobes lie far below anything
// measured, with the bins near each harmonic counted as that harmonic.
double NonHarmonicDb(const float* samples, std::size_t count, double f0, double sampleRate);

// The best-fit grid through a run of onsets (seconds, beat k at base + k *
// interval, by least squares) and how far the onsets stray from it; all zero
// for fewer than three onsets.
struct GridFit {
    double intervalSeconds = 0;
    double rmsSeconds = 0;
    double maxSeconds = 0;
};
GridFit FitGrid(const double* onsets, std::size_t count);

// The onsets (seconds, to a fraction of a sample) of the clicks of a
// recording whose sound is not a square wave, such as a metronome's sampled
// click: a click is found where the magnitude first passes a tenth of the
// recording's largest; its onset is where the magnitude first crosses a fifth
// of the click's own peak (the largest in its first 2 ms), interpolated
// between samples. A click ends after 5 ms below the finding level, and the
// next onset comes at least 30 ms after it, so a click's ringing gives one
// onset. The same threshold on every click puts each onset at the same point
// of its waveform, so the onsets' grid is exact even where the point is not
// the sound's very first sample. A click cut off by the recording's end
// before its peak window is left out.
std::vector<double> FindClickOnsets(const std::vector<float>& samples, double sampleRate);

// Reads a file of raw 32-bit float mono samples (what
// parec --format=float32le writes).
std::vector<float> ReadRawFloats(const std::string& path);

} // namespace pendulix
