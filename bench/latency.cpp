// Latency of a tone through the real output path: from the PlayTone call to
// the moment the buffer holding the tone's first sample leaves SDL's audio
// callback, over 200 tones. Uses SDL's default output (a sound server when one
// runs; set SDL_AUDIODRIVER to choose).
#include "platform/speaker/AudioOut.h"
#include "platform/speaker/SpeakerEngine.h"
#include "sound/PlayTone.h"
#include "sound/Ports.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace pendulix;
using Clock = std::chrono::steady_clock;

int main() {
    SpeakerEngine engine;
    AudioOut audio(engine);
    if (!audio.Open())
        return 1;
    SpeakerPortBus bus(&engine);
    SetPortBus(&bus);
    // Let the stream settle (a null sink holds a new stream back for 1.5 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(10, 40);
    std::vector<double> latencies;
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t before = engine.OnsetsRendered();
        const Clock::time_point call = Clock::now();
        PlayTone(1000, 1);
        while (engine.OnsetsRendered() == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        latencies.push_back(
            std::chrono::duration<double, std::milli>(engine.LastOnsetLeft() - call).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    SetPortBus(nullptr);
    std::sort(latencies.begin(), latencies.end());
    std::printf("driver: %s, buffer %d frames, lead %d samples (%.1f ms)\n",
                audio.DriverName().c_str(), audio.BufferFrames(), engine.LeadSamples(),
                engine.LeadSamples() / 48.0);
    std::printf("tones: %zu, late starts: %llu\n", latencies.size(),
                static_cast<unsigned long long>(engine.LateEvents()));
    std::printf(
        "latency PlayTone -> first sample out of the callback: median %.2f ms, max %.2f ms, "
        "min %.2f ms\n",
        latencies[latencies.size() / 2], latencies.back(), latencies.front());
    return 0;
}
