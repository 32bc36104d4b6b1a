// SPDX-License-Identifier: MIT
#include "platform/machine/Machine.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/crossing/PortEvents.h"
#include "platform/speaker/crossing/SoundClock.h"
#include "platform/speaker/crossing/SpeakerPortBus.h"
#include "platform/speaker/render/SpeakerSource.h"
#include "sound/PlayTone.h"
#include "tools/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace pendulix {
namespace {

// The real arrangement of threads: tones played on this thread through the
// port bus and the sound clock, a sound thread woken by the queue's doorbell and every
// 10 ms of the steady clock, rendering and telling the frame map what it
// plays. Built with ThreadSanitizer this shows the queue, the map and the
// figures are shared without races.
TEST(AudioThreadsTest, TonesFromOneThreadRenderedOnAnother) {
    FrameMap map;
    PortEventQueue queue;
    SoundClock clock(map);
    SpeakerSource source(queue, 960);
    SpeakerPortBus bus(clock, queue);
    ScopedMachine installed(bus, bus);

    std::atomic<bool> stop{false};
    std::vector<float> recording;
    std::thread device([&] {
        std::vector<float> buffer(480);
        std::int64_t written = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                next - std::chrono::steady_clock::now());
            pollfd bell{queue.Bell().Fd(), POLLIN, 0};
            if (poll(&bell, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0))) > 0)
                queue.Bell().Answer();
            source.Take(written);
            if (std::chrono::steady_clock::now() < next)
                continue;
            source.Render(written, buffer.data(), 480);
            map.Observe(std::chrono::steady_clock::now(), static_cast<double>(written - 480));
            written += 480;
            source.Forget(written);
            recording.insert(recording.end(), buffer.begin(), buffer.end());
            next += std::chrono::milliseconds(10);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 8; ++i) {
        PlayTone(i % 2 ? 300 : 1000, 1); // 25 ms
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    device.join();

    EXPECT_EQ(bus.DroppedWrites(), 0u);
    EXPECT_EQ(FindTones(recording, 48000.0).size(), 8u);
}

} // namespace
} // namespace pendulix
