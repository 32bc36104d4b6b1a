#include "platform/speaker/EventClock.h"
#include "platform/speaker/SpeakerEngine.h"
#include "sound/PlayTone.h"
#include "sound/Ports.h"
#include "tools/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pendulix {
namespace {

// The real arrangement of threads: tones played on this thread through the
// port bus, the engine rendered by a device thread every 10 ms of the steady
// clock. Built with ThreadSanitizer this shows the queue and the figures are
// shared without races.
TEST(AudioThreadsTest, TonesFromOneThreadRenderedOnAnother) {
    SpeakerEngine engine;
    SpeakerPortBus bus(&engine);
    IPortBus* previous = SetPortBus(&bus);
    EventClock::Instance().SetSource({}, {});

    std::atomic<bool> stop{false};
    std::vector<float> recording;
    std::thread device([&] {
        std::vector<float> buffer(480);
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            std::this_thread::sleep_until(next);
            engine.Render(buffer.data(), 480, std::chrono::steady_clock::now());
            recording.insert(recording.end(), buffer.begin(), buffer.end());
            (void)engine.QueueDepth();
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
    SetPortBus(previous);

    EXPECT_EQ(engine.DroppedEvents(), 0u);
    EXPECT_EQ(engine.OnsetsRendered(), 8u);
    EXPECT_EQ(FindTones(recording, 48000.0).size(), 8u);
}

} // namespace
} // namespace pendulix
