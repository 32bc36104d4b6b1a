// SPDX-License-Identifier: MIT
// What rendering costs the sound thread: one 10 ms block (480 frames) while
// silent and while a 5 kHz tone (the most steps a second) sounds, and a
// rewrite: a tone's start landing at the beginning of the 250 ms the output
// keeps rendered ahead, which renders all of it again from the kept state
// before the write.
#include "platform/speaker/crossing/OutputState.h"
#include "platform/speaker/crossing/PortEvents.h"
#include "platform/speaker/crossing/SoundClock.h"
#include "platform/speaker/render/SpeakerSource.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace pendulix;

namespace {

constexpr std::int64_t kFramesPerMs = SoundClock::kFramesPerMillisecond;
constexpr int kBlock = static_cast<int>(10 * kFramesPerMs);
// What the output keeps rendered ahead of what is heard: 250 ms.
constexpr int kAhead = static_cast<int>(250 * kFramesPerMs);
// 1193181 / 238: 5013 Hz.
constexpr std::uint8_t kDivisor5kHz = 238;

void PushToneStart(PortEventQueue& queue, double frame) {
    queue.Push({frame, 0x61, 0x03});
    queue.Push({frame, 0x43, 0xB6});
    queue.Push({frame, 0x42, kDivisor5kHz});
    queue.Push({frame, 0x42, 0});
}

// Block after block, as the output asks for them; before each block,
// beforeBlock(first frame) may queue writes.
template <typename BeforeBlock>
void Blocks(benchmark::State& state, PortEventQueue& queue, BeforeBlock beforeBlock) {
    OutputState output(queue.Bell());
    SpeakerSource source(queue, output, 0);
    std::vector<float> buffer(kBlock);
    std::int64_t first = 0;
    for (auto _ : state) {
        beforeBlock(first);
        source.Take(first);
        source.Render(first, buffer.data(), kBlock);
        source.Forget(first + kBlock);
        benchmark::DoNotOptimize(buffer.data());
        first += kBlock;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Blocks(benchmark::State& state, bool tone) {
    PortEventQueue queue;
    if (tone)
        PushToneStart(queue, 0);
    Blocks(state, queue, [](std::int64_t) {});
}

void BM_RenderSilence(benchmark::State& state) {
    Blocks(state, false);
}

void BM_RenderTone5kHz(benchmark::State& state) {
    Blocks(state, true);
}

// After a tone the DC blocker's output fades for most of a second: at 120 bpm
// the output is never silent. A 1 ms tone every half second, block after block.
void BM_RenderBeats120bpm(benchmark::State& state) {
    PortEventQueue queue;
    constexpr std::int64_t kBeat = 500 * kFramesPerMs;
    Blocks(state, queue, [&queue](std::int64_t first) {
        if (first % kBeat == 0) {
            PushToneStart(queue, static_cast<double>(first));
            queue.Push({static_cast<double>(first + kFramesPerMs), 0x61, 0x00});
        }
    });
}

void BM_Rewrite250msTone5kHz(benchmark::State& state) {
    PortEventQueue queue;
    OutputState output(queue.Bell());
    SpeakerSource source(queue, output, 0);
    std::vector<float> buffer(kAhead);
    std::int64_t heard = 0;
    source.Render(heard, buffer.data(), kAhead);
    for (auto _ : state) {
        PushToneStart(queue, static_cast<double>(heard));
        const std::int64_t changed = source.Take(heard);
        source.Render(changed, buffer.data(), static_cast<int>(heard + kAhead - changed));
        benchmark::DoNotOptimize(buffer.data());

        // The tone ends after 1 ms and the output moves on to the next
        // 250 ms, rendered ahead in silence.
        state.PauseTiming();
        queue.Push({static_cast<double>(heard + kFramesPerMs), 0x61, 0x00});
        const std::int64_t ended = source.Take(heard);
        source.Render(ended, buffer.data(), static_cast<int>(heard + kAhead - ended));
        heard += kAhead;
        source.Forget(heard);
        source.Render(heard, buffer.data(), kAhead);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAhead);
}

} // namespace

BENCHMARK(BM_RenderSilence);
BENCHMARK(BM_RenderTone5kHz);
BENCHMARK(BM_RenderBeats120bpm);
BENCHMARK(BM_Rewrite250msTone5kHz);
BENCHMARK_MAIN();
