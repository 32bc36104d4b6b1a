// SPDX-License-Identifier: MIT
// Click-to-sound where the listener is: from the PlayTone call to the tone's
// onset (where its first edge crosses half the wave's level) in what the sink
// plays, through the program's real sound path wired as the program wires it,
// without a window. Run it against a private PulseAudio null sink "rec":
//   bench/with_null_sink.sh build/bench/bench_latency
//
// The sink's moments come from its monitor (SinkMonitor.h), which
// over-estimates by the time the sound takes from the sink to this program,
// never under.
//
// Two groups: 200 tones at random 100-400 ms apart (the stream playing), and
// 10 first clicks after an idle stretch (the stream corked, as it is after
// about 2 s of quiet), 100 to 1000 ms after the cork. Prints median and max of
// each, and the output's figures.
#include "SinkMonitor.h"
#include "app/SoundPath.h"
#include "platform/machine/SampleRate.h"
#include "sound/PlayTone.h"
#include "tools/ToneAnalysis.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace pendulix;
using namespace std::chrono_literals;
using bench::Clock;
using bench::Ms;

namespace {

void PrintGroup(const char* name, std::vector<double> latencies, std::size_t asked) {
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("%s: none of %zu heard\n", name, asked);
        return;
    }
    std::printf("%s: %zu of %zu heard; median %.2f ms, max %.2f ms, min %.2f ms\n", name,
                latencies.size(), asked, latencies[latencies.size() / 2], latencies.back(),
                latencies.front());
}

} // namespace

int main() {
    bench::SinkMonitor monitor;
    if (!monitor.Running()) {
        std::fprintf(stderr, "cannot run parec\n");
        return 1;
    }

    SoundPath sound;
    SoundOutput& output = sound.output;
    output.Start();

    for (int i = 0; i < 100 && !output.Snapshot().connected; ++i)
        std::this_thread::sleep_for(50ms);
    if (!output.Snapshot().connected) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    // A new stream on a null sink is held back for about 1.5 s; tones keep
    // the stream from resting meanwhile, and give the frame map its readings.
    // They are not counted.
    const Clock::time_point settled = Clock::now() + 3s;
    while (Clock::now() < settled) {
        PlayTone(1000, 1);
        std::this_thread::sleep_for(250ms);
    }
    std::this_thread::sleep_for(500ms);
    if (monitor.Samples() == 0) {
        std::fprintf(stderr, "no recording of the sink \"rec\"\n");
        return 1;
    }

    struct Call {
        Clock::time_point at;
        int afterCorkMs; // -1 while the stream plays
    };
    std::vector<Call> calls;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gapMs(100, 400);
    for (int i = 0; i < 200; ++i) {
        const Clock::time_point at = Clock::now();
        calls.push_back({at, -1});
        PlayTone(1000, 1);
        std::this_thread::sleep_until(at + std::chrono::milliseconds(gapMs(random)));
    }
    // The idle clicks come 100, 200, ... 1000 ms after the cork: the first
    // ones while what was rendered ahead before it has not yet been reached.
    int neverCorked = 0;
    for (int i = 1; i <= 10; ++i) {
        const Clock::time_point quietFrom = Clock::now();
        while (!output.Snapshot().corked && Clock::now() - quietFrom < 5s)
            std::this_thread::sleep_for(5ms);
        if (!output.Snapshot().corked)
            ++neverCorked;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * i));
        calls.push_back({Clock::now(), 100 * i});
        PlayTone(1000, 1);
    }
    std::this_thread::sleep_for(500ms);
    const SoundOutput::Figures figures = output.Snapshot();
    const std::vector<float> recording = monitor.Stop();

    // Each call's tone is the first one heard after it, if that comes before
    // the next call.
    const std::vector<MeasuredTone> tones = FindTones(recording, kSampleRateHz);
    std::vector<Clock::time_point> onsets;
    for (const MeasuredTone& tone : tones)
        onsets.push_back(monitor.TimeOf(tone.onsetSeconds * kSampleRateHz));
    std::vector<double> playing, afterIdle;
    std::printf("latency PlayTone -> tone's onset at the sink (an over-estimate by the "
                "monitor's way to this program)\n");
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto onset = std::lower_bound(onsets.begin(), onsets.end(), calls[i].at);
        const Clock::time_point before =
            i + 1 < calls.size() ? calls[i + 1].at : Clock::time_point::max();
        const bool heard = onset != onsets.end() && *onset < before;
        const double ms = heard ? Ms(*onset - calls[i].at) : 0;
        if (heard)
            (calls[i].afterCorkMs < 0 ? playing : afterIdle).push_back(ms);
        if (calls[i].afterCorkMs >= 0 && heard)
            std::printf("  click %4d ms after the cork: %.2f ms\n", calls[i].afterCorkMs, ms);
        else if (calls[i].afterCorkMs >= 0)
            std::printf("  click %4d ms after the cork: not heard\n", calls[i].afterCorkMs);
    }
    PrintGroup("stream playing, 100-400 ms apart", playing, 200);
    PrintGroup("first click after an idle stretch (corked)", afterIdle, 10);
    if (neverCorked > 0)
        std::printf("  the stream had not corked before %d of those clicks\n", neverCorked);
    std::printf("output: lead %.1f ms, writes %llu, rewrites %llu, corks %llu, uncorks %llu, "
                "stalls %llu, rewriting %s\n",
                figures.leadMs, static_cast<unsigned long long>(figures.writes),
                static_cast<unsigned long long>(figures.rewrites),
                static_cast<unsigned long long>(figures.corks),
                static_cast<unsigned long long>(figures.uncorks),
                static_cast<unsigned long long>(figures.stalls), figures.rewriting ? "yes" : "no");
    std::printf("late writes %llu, dropped writes %llu\n",
                static_cast<unsigned long long>(sound.speaker.LateWrites()),
                static_cast<unsigned long long>(sound.machine.DroppedWrites()));
    output.Stop();
    return 0;
}
