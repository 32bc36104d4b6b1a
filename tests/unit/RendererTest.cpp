#include "platform/speaker/BlepSynth.h"
#include "platform/speaker/ClockMap.h"
#include "platform/speaker/EventClock.h"
#include "platform/speaker/SpeakerEngine.h"
#include "sound/PlayTone.h"
#include "sound/Ports.h"
#include "tools/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace pendulix {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr int kFrames = 240;

// The speaker path with a simulated device that asks for a buffer exactly
// every 5 ms, and the event clock on simulated time: PlayTone sleeps by moving
// the clock. Renders whatever is due before each simulated moment.
class SpeakerRun : public ::testing::Test {
protected:
    SpeakerRun() : bus(&engine) {
        previousBus = SetPortBus(&bus);
        EventClock::Instance().SetSource(
            [this] { return now; }, [this](Clock::time_point deadline) { AdvanceTo(deadline); });
    }
    ~SpeakerRun() override {
        SetPortBus(previousBus);
        EventClock::Instance().SetSource({}, {});
    }

    // Moves simulated time on, running the device's requests that fall due.
    void AdvanceTo(Clock::time_point t) {
        while (!deviceGone && nextRequest <= t) {
            now = nextRequest;
            std::vector<float> buffer(kFrames);
            engine.Render(buffer.data(), kFrames, nextRequest);
            samples.insert(samples.end(), buffer.begin(), buffer.end());
            nextRequest += std::chrono::microseconds(5000);
        }
        now = t;
    }
    void AdvanceBy(Clock::duration d) { AdvanceTo(now + d); }

    // The sample index of a simulated moment, as placed with the engine's lead.
    double SampleOf(Clock::time_point t) const {
        return std::chrono::duration<double>(t - start).count() * kRate + engine.LeadSamples();
    }

    const Clock::time_point start = Clock::time_point(1000s);
    Clock::time_point now = start;
    Clock::time_point nextRequest = start;
    // While set, no device asks for buffers (it was lost).
    bool deviceGone = false;
    SpeakerEngine engine;
    SpeakerPortBus bus;
    IPortBus* previousBus;
    std::vector<float> samples;
};

TEST_F(SpeakerRun, PitchIsTheTimerClockOverTheDivisor) {
    AdvanceBy(20ms);
    // 440 Hz gives divisor 2711; a long tone (length 255 wraps to 58465
    // iterations, 1.46 s) to measure it finely.
    PlayTone(440, 255);
    AdvanceBy(100ms);
    const auto tones = FindTones(samples, kRate);
    ASSERT_EQ(tones.size(), 1u);
    const double expected = kPitClockHz / 2711;
    const double cents = 1200 * std::log2(tones[0].frequencyHz / expected);
    EXPECT_NEAR(expected, 440.126, 0.001);
    EXPECT_LT(std::abs(cents), 0.01) << tones[0].frequencyHz;
}

TEST_F(SpeakerRun, ToneLengthIsExactAndOnTime) {
    AdvanceBy(20ms);
    const Clock::time_point on = now;
    PlayTone(1000, 3);
    AdvanceBy(100ms);
    const auto tones = FindTones(samples, kRate);
    ASSERT_EQ(tones.size(), 1u);
    // 3001 iterations of 25 us.
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, 3001 * 25e-6 * kRate, 1.0);
    EXPECT_NEAR(tones[0].onsetSeconds * kRate, SampleOf(on), 1.0);
    EXPECT_NEAR(tones[0].frequencyHz, 1000.15, 0.05);
    EXPECT_EQ(engine.LateEvents(), 0u);
}

TEST_F(SpeakerRun, LevelIsModerateAndNoDcRemains) {
    AdvanceBy(20ms);
    PlayTone(300, 9);
    AdvanceBy(300ms);
    const auto tones = FindTones(samples, kRate);
    ASSERT_EQ(tones.size(), 1u);
    const double peakDb = 20 * std::log10(tones[0].peak);
    EXPECT_NEAR(peakDb, -12.0, 1.0);
    // The last 100 ms, long after the tone: silence, without offset.
    const std::size_t tail = static_cast<std::size_t>(0.1 * kRate);
    const double mean =
        std::accumulate(samples.end() - tail, samples.end(), 0.0) / static_cast<double>(tail);
    EXPECT_LT(std::abs(mean), 1e-4);
    EXPECT_LT(std::abs(samples.back()), 1e-3);
}

TEST_F(SpeakerRun, HighToneHasNoAudibleAliases) {
    AdvanceBy(20ms);
    PlayTone(5000, 40); // 1 s
    AdvanceBy(100ms);
    const auto tones = FindTones(samples, kRate);
    ASSERT_EQ(tones.size(), 1u);
    // From the middle of the tone, in its steady state.
    const std::size_t from = static_cast<std::size_t>((tones[0].onsetSeconds + 0.25) * kRate);
    const double f0 = kPitClockHz / 238;
    const double db =
        NonHarmonicDb(&samples[from], static_cast<std::size_t>(0.7 * kRate), f0, kRate);
    EXPECT_LT(db, -60.0);
}

TEST_F(SpeakerRun, LateEventStartsAtTheFirstFreeSample) {
    AdvanceBy(100ms);
    // Stamped 50 ms ago: its moment has long been rendered.
    const Clock::time_point past = now - 50ms;
    engine.Post({past, 0x61, 0x03});
    engine.Post({past, 0x43, 0xB6});
    engine.Post({past, 0x42, 0xA9});
    engine.Post({past, 0x42, 0x04});
    const std::size_t rendered = samples.size();
    AdvanceBy(50ms);
    engine.Post({now, 0x61, 0x00});
    AdvanceBy(100ms);
    // Only the first write was late: the rest of the tone keeps its distance
    // from it, and the tone keeps its length.
    EXPECT_EQ(engine.LateEvents(), 1u);
    const auto tones = FindTones(samples, kRate);
    ASSERT_EQ(tones.size(), 1u);
    // The first sample not yet rendered when it arrived, plus the kernel's
    // half length that must lie before a step.
    const double firstFree = static_cast<double>(rendered + BlepSynth::kHalf - 1);
    EXPECT_NEAR(tones[0].onsetSeconds * kRate, firstFree, 1.5);
    // The switch-off came 100 ms after the late start's stamp: the tone keeps
    // that length (it ends beside an edge of the wave, which blurs the
    // measurement by a fraction of a sample).
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, 0.1 * kRate, 1.5);
}

TEST_F(SpeakerRun, ALateBeatDoesNotDragTheNextOnes) {
    // Beats of 20 ms every 250 ms; the third one's writes arrive 14 ms after
    // their stamp, just too late for the 15 ms lead at the next 5 ms request
    // (its moment already rendered by well under a millisecond), the others
    // on time.
    auto beat = [this](Clock::time_point stamp) {
        engine.Post({stamp, 0x61, 0x03});
        engine.Post({stamp, 0x43, 0xB6});
        engine.Post({stamp, 0x42, 0xA9});
        engine.Post({stamp, 0x42, 0x04});
        engine.Post({stamp + 20ms, 0x61, 0x00});
    };
    AdvanceBy(100ms);
    const Clock::time_point t0 = now;
    for (int k = 0; k < 5; ++k) {
        const Clock::time_point stamp = t0 + k * 250ms;
        if (k == 2) {
            AdvanceTo(stamp + 14ms);
            beat(stamp);
        } else {
            AdvanceTo(stamp);
            beat(stamp);
        }
        AdvanceBy(1ms);
    }
    AdvanceBy(300ms);
    const auto tones = FindTones(samples, kRate);
    ASSERT_EQ(tones.size(), 5u);
    EXPECT_GT(engine.LateEvents(), 0u);
    for (int k : {0, 1, 3, 4})
        EXPECT_NEAR(tones[k].onsetSeconds * kRate, SampleOf(t0 + k * 250ms), 1.0) << "beat " << k;
    EXPECT_GT(tones[2].onsetSeconds * kRate, SampleOf(t0 + 500ms) + 20) << "the late one is late";
    for (const auto& tone : tones)
        EXPECT_NEAR(tone.lengthSeconds * kRate, 0.02 * kRate, 1.5);
}

TEST_F(SpeakerRun, ADeviceGapSilencesItsTonesAndTheSoundResumesAfterIt) {
    auto tone = [this](Clock::time_point stamp, Clock::duration length) {
        engine.Post({stamp, 0x61, 0x03});
        engine.Post({stamp, 0x43, 0xB6});
        engine.Post({stamp, 0x42, 0xA9});
        engine.Post({stamp, 0x42, 0x04});
        engine.Post({stamp + length, 0x61, 0x00});
    };
    AdvanceBy(100ms);
    // The device goes away for 3 s. Four beats fall in the gap, and 1000
    // writes more than the queue holds; the watcher takes them every 500 ms.
    deviceGone = true;
    const std::size_t beforeGap = samples.size();
    for (int k = 0; k < 6; ++k) {
        tone(now + 10ms, 20ms);
        for (int i = 0; i < 1000; ++i)
            engine.Post({now, 0x42, 0x04});
        AdvanceBy(500ms);
        engine.Discard();
    }
    EXPECT_EQ(engine.DroppedEvents(), 0u);
    EXPECT_EQ(engine.QueueDepth(), 0u);
    // A tone starts just before the device returns and ends 50 ms after it.
    engine.Post({now - 5ms, 0x61, 0x03});
    engine.Discard();
    deviceGone = false;
    nextRequest = now;
    const Clock::time_point back = now;
    AdvanceBy(50ms);
    engine.Post({now, 0x61, 0x00});
    // A beat after the return falls where the new device's clock puts it.
    AdvanceTo(back + 300ms);
    tone(now, 20ms);
    AdvanceBy(200ms);

    ASSERT_EQ(samples.size() > beforeGap, true);
    const auto tones = FindTones(samples, kRate);
    ASSERT_EQ(tones.size(), 2u) << "the gap's beats must not sound afterwards";
    // The tone under way sounds from the first sample after the gap.
    EXPECT_NEAR(tones[0].onsetSeconds * kRate, static_cast<double>(beforeGap + BlepSynth::kHalf),
                2.0);
    const double backSample = static_cast<double>(beforeGap);
    EXPECT_NEAR(tones[1].onsetSeconds * kRate, backSample + 0.3 * kRate + engine.LeadSamples(),
                2.0);
    EXPECT_NEAR(tones[1].lengthSeconds * kRate, 0.02 * kRate, 1.5);
}

// The grid fit the timing checks stand on: a perfect grid late in a long
// recording fits exactly, and one beat moved by d shows as it should (five
// beats, the middle one moved: residuals -d/5 four times and 4d/5 once).
TEST(GridFitTest, FindsTheGridAndTheStrayBeat) {
    std::vector<double> onsets;
    for (int k = 0; k < 5; ++k)
        onsets.push_back(3600.0 + 0.15 * k);
    GridFit fit = FitGrid(onsets.data(), onsets.size());
    EXPECT_NEAR(fit.intervalSeconds, 0.15, 1e-12);
    EXPECT_NEAR(fit.maxSeconds, 0, 1e-9);
    const double d = 50e-6;
    onsets[2] += d;
    fit = FitGrid(onsets.data(), onsets.size());
    EXPECT_NEAR(fit.intervalSeconds, 0.15, 1e-12);
    EXPECT_NEAR(fit.maxSeconds, 0.8 * d, 1e-9);
    EXPECT_NEAR(fit.rmsSeconds, std::sqrt((4 * 0.04 + 0.64) / 5) * d, 1e-9);
    EXPECT_EQ(FitGrid(onsets.data(), 2).rmsSeconds, 0);
}

TEST(BlepSynthTest, StepResponseRisesFromZeroToOne) {
    BlepSynth synth(kRate);
    EXPECT_DOUBLE_EQ(synth.StepResponse(-BlepSynth::kHalf), 0.0);
    EXPECT_DOUBLE_EQ(synth.StepResponse(BlepSynth::kHalf), 1.0);
    EXPECT_NEAR(synth.StepResponse(0), 0.5, 1e-6) << "centred on the step";
    EXPECT_NEAR(synth.StepResponse(-3) + synth.StepResponse(3), 1.0, 1e-6) << "symmetric";
}

struct DriftCase {
    const char* what;
    double deviceSpeed; // device samples per nominal sample
};

class ClockMapDriftTest : public ::testing::TestWithParam<DriftCase> {};

TEST_P(ClockMapDriftTest, LeadStaysBoundedOverAnHour) {
    // The device runs fast or slow against the steady clock, and asks for
    // its buffers with up to 1 ms of jitter.
    ClockMap map(kRate);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> jitter(0.0, 0.001);
    const Clock::time_point origin = Clock::time_point(10s);
    const double period = kFrames / (kRate * GetParam().deviceSpeed);
    double lowest = 1e9, highest = -1e9, sum = 0, sumSquares = 0;
    long counted = 0;
    const long buffers = static_cast<long>(3600.0 / period);
    for (long k = 0; k < buffers; ++k) {
        const double ideal = k * period;
        const auto request = origin + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(ideal + jitter(random)));
        map.Update(request, k * kFrames, kFrames);
        if (ideal > 30) {
            // Where a stamp taken at the ideal request time lands, against the
            // buffer the device is asking for.
            const auto idealTime = origin + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(ideal));
            const double error = map.Map(idealTime) - static_cast<double>(k * kFrames);
            lowest = std::min(lowest, error);
            highest = std::max(highest, error);
            sum += error;
            sumSquares += error * error;
            ++counted;
        }
    }
    // The requests come half a millisecond late on average: a constant
    // offset, which the lead covers. What matters is that it neither grows nor
    // shrinks with the drift over the hour and that the jitter is filtered out.
    EXPECT_GT(lowest, -48.0) << GetParam().what;
    EXPECT_LT(highest, 48.0) << GetParam().what;
    const double mean = sum / counted;
    const double rms = std::sqrt(sumSquares / counted - mean * mean);
    EXPECT_LT(rms, 1.0) << "jitter left after filtering, in samples (one is 21 us)";
    EXPECT_NEAR(map.Rate() / (kRate * GetParam().deviceSpeed), 1.0, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockMapDriftTest,
                         ::testing::Values(DriftCase{"exact", 1.0},
                                           DriftCase{"one_percent_fast", 1.01},
                                           DriftCase{"one_percent_slow", 0.99}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ClockMapTest, StallRestartsTheLoop) {
    ClockMap map(kRate);
    const Clock::time_point t0 = Clock::time_point(10s);
    for (int k = 0; k < 100; ++k)
        map.Update(t0 + k * 5ms, k * kFrames, kFrames);
    // The device stops for two seconds, then goes on.
    const Clock::time_point resume = t0 + 100 * 5ms + 2s;
    map.Update(resume, 100 * kFrames, kFrames);
    EXPECT_NEAR(map.Map(resume), 100.0 * kFrames, 1e-6);
}

TEST(SpeakerPortBusTest, ReadsBackPort61WithOrWithoutADevice) {
    SpeakerPortBus silent(nullptr);
    silent.Out(0x61, 0x33);
    EXPECT_EQ(silent.In(0x61), 0x33);
    EXPECT_EQ(silent.In(0x42), 0xFF);
}

} // namespace
} // namespace pendulix
