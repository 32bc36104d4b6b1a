// SPDX-License-Identifier: MIT
// What the servers libpulse reaches are to a stream's queue.
#include "StreamServer.h"

namespace pendulix {

namespace {

// Rendering ahead. A stream that lets the server adjust its latency
// (PulseAudio's rule, which pipewire-pulse follows) is run at (queue -
// 2 x request) / 2: each shape of the queue below is chosen by that latency,
// while the server asks us for more only every 130 to 170 ms.
//
// While the metronome is stopped a click must be heard within 15 ms or so,
// and the latency is short: 10 ms, which PipeWire runs at a graph cycle of
// 256 frames (pipewire-pulse's least), the largest power of two not above it.
// (Asked for exactly a power of two, pipewire-pulse lost or cut a click that
// came after its daemons were frozen and went on.) While a timer runs,
// nothing sounds on a click and the first beat comes a whole interval after
// the start: the server plays at a long latency, which saves it most of its
// wake-ups, and each tick is woken that much earlier (the run's tick lead)
// and writes its beat on its frame.
//
// A write must stay under 64 KB: pipewire-pulse stalls on larger ones, and
// libpulse splits them into its 64 KB memory blocks for PulseAudio. Longer
// ones go in pieces of 16000 frames (62.5 KB of float mono).
constexpr std::int64_t kLargestWrite = 16000;

constexpr QueueFacts kPulseAudio{
    .click = {14400, 480}, // 300 ms, 10 ms
    .run = {20160, 3840},  // 420 ms, 80 ms
    .largestWrite = kLargestWrite,
    .leastCycleFrames = 0,
    .timing = QueueFacts::Timing::Readings,
    .start = QueueFacts::Start::AtOnce,
};

// pipewire-pulse takes a stream's audio a graph cycle at a time, ahead of
// what it says is being heard, and says its own latency is nothing: its
// requests, whole graph cycles, are all it says. It starts a stream with the
// graph's next cycle. Its cycles: powers of two from 256 frames (its least).
constexpr QueueFacts kPipeWirePulse{
    .click = {14400, 480}, // 300 ms, 10 ms (256 frames)
    .run = {20480, 2048},  // 427 ms, 42.7 ms (asked every 4 cycles)
    .largestWrite = kLargestWrite,
    .leastCycleFrames = 256,
    .timing = QueueFacts::Timing::Requests,
    .start = QueueFacts::Start::NextCycle,
};

} // namespace

// pipewire-pulse names itself "PulseAudio (on PipeWire 0.3.65)".
QueueFacts QueueFactsOf(const std::string& serverName) {
    return serverName.find("PipeWire") != std::string::npos ? kPipeWirePulse : kPulseAudio;
}

} // namespace pendulix
