// What one audio callback costs the engine: rendering a 10 ms buffer while
// silent, and while a 5 kHz tone (the most steps a second) sounds.
#include "platform/speaker/SpeakerEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace pendulix;

namespace {

void Render(benchmark::State& state, bool tone) {
    SpeakerEngine engine;
    std::vector<float> buffer(480);
    auto t = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
    if (tone) {
        engine.Post({t, 0x61, 0x03});
        engine.Post({t, 0x43, 0xB6});
        engine.Post({t, 0x42, 238});
        engine.Post({t, 0x42, 0});
    }
    for (auto _ : state) {
        engine.Render(buffer.data(), 480, t);
        benchmark::DoNotOptimize(buffer.data());
        t += std::chrono::milliseconds(10);
    }
    state.SetItemsProcessed(state.iterations() * 480);
}

void BM_RenderSilence(benchmark::State& state) {
    Render(state, false);
}
void BM_RenderTone5kHz(benchmark::State& state) {
    Render(state, true);
}

} // namespace

BENCHMARK(BM_RenderSilence);
BENCHMARK(BM_RenderTone5kHz);
BENCHMARK_MAIN();
