// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "SimulatedSound.h"
#include "platform/speaker/chip/Pit8254.h"
#include "platform/speaker/render/BlepSynth.h"
#include "platform/speaker/render/SpeakerRenderer.h"
#include "sound/PlayTone.h"
#include "tools/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace pendulix {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000.0;

// The sound path on simulated time, with a device that asks for 5 ms every
// 5 ms exactly.
class SpeakerRun : public ::testing::Test {
protected:
    // Where a tone whose writes carry stamp starts in the output.
    double SampleOf(double stamp) const {
        return stamp + sound.source.Lead() + SpeakerRenderer::kDelayFrames;
    }
    std::vector<MeasuredTone> Tones() const { return FindTones(sound.samples, kRate); }
    // Queues the writes of one tone at the given stamps, as PlayTone makes
    // them, straight into the queue.
    void Tone(double on, double off) {
        for (auto [port, value] : {std::pair{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}})
            sound.queue.Push(
                {on, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
        sound.queue.Push({off, 0x61, 0x00});
    }
    double Frame() const { return sound.map.FrameAt(sound.now); }

    SimulatedSound sound;
};

TEST_F(SpeakerRun, PitchIsTheTimerClockOverTheDivisor) {
    sound.AdvanceBy(20ms);
    // 440 Hz gives divisor 2711; a long tone (length 255 wraps to 58465
    // iterations, 1.46 s) to measure it finely.
    PlayTone(440, 255);
    sound.AdvanceBy(100ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    const double expected = kPitClockHz / 2711;
    const double cents = 1200 * std::log2(tones[0].frequencyHz / expected);
    EXPECT_NEAR(expected, 440.126, 0.001);
    EXPECT_LT(std::abs(cents), 0.01) << tones[0].frequencyHz;
}

TEST_F(SpeakerRun, ToneLengthIsExactAndOnTime) {
    sound.AdvanceBy(20ms);
    const double stamp = sound.clock.Stamp();
    PlayTone(1000, 3);
    sound.AdvanceBy(100ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    // 3001 iterations of 25 us.
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, 3001 * 25e-6 * kRate, 1.0);
    EXPECT_NEAR(tones[0].onsetSeconds * kRate, SampleOf(stamp), 1.0);
    EXPECT_NEAR(tones[0].frequencyHz, 1000.15, 0.05);
    EXPECT_EQ(sound.source.LateWrites(), 0u);
}

// The speaker sounds counter 2's output (its gate, port 0x61's bit 0) AND
// port 0x61's bit 1: with the counter already running, the write that sets
// bit 1 alone starts the tone.
TEST_F(SpeakerRun, AWriteThatSetsOnlyTheSpeakersDataBitStartsTheTone) {
    sound.AdvanceBy(20ms);
    const double at = Frame();
    for (auto [port, value] :
         {std::pair<int, int>{0x61, 0x01}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}})
        sound.queue.Push({at, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
    sound.queue.Push({at + 2400, 0x61, 0x03});
    sound.queue.Push({at + 6000, 0x61, 0x01});
    sound.AdvanceBy(200ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].onsetSeconds * kRate, SampleOf(at + 2400), 1.0);
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, 3600, 1.0);
}

TEST_F(SpeakerRun, LevelIsModerateAndNoDcRemains) {
    sound.AdvanceBy(20ms);
    PlayTone(300, 9);
    sound.AdvanceBy(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(20 * std::log10(tones[0].peak), -12.0, 1.0);
    // The last 100 ms, long after the tone: silence, without offset.
    const std::size_t tail = static_cast<std::size_t>(0.1 * kRate);
    const auto& s = sound.samples;
    EXPECT_LT(std::abs(std::accumulate(s.end() - tail, s.end(), 0.0) / static_cast<double>(tail)),
              1e-4);
    EXPECT_LT(std::abs(s.back()), 1e-3);
}

// What the renderer reaches, measured here: about -127 dB of everything that
// is not a harmonic at 150 Hz, -117 dB at 1000 Hz and -115 dB at 5000 Hz (the
// more edges a second, the more of each edge's small error). The bound leaves
// 10 dB of that for the measurement. Steps taken at the nearest tabulated
// phase, not between two, would come to -81, -73 and -66 dB.
constexpr double kAliasBoundDb = -105.0;

struct AliasCase {
    const char* what;
    double hz;
    int divisor; // the timer clock over the frequency, truncated, as PlayTone gives it
    friend void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.what; }
};

class SpeakerAliases : public SpeakerRun, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(SpeakerAliases, LieFarBelowTheTone) {
    const AliasCase& c = GetParam();
    sound.AdvanceBy(20ms);
    PlayTone(c.hz, 40); // 1 s
    sound.AdvanceBy(100ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    // From the middle of the tone, in its steady state.
    const std::size_t from = static_cast<std::size_t>((tones[0].onsetSeconds + 0.25) * kRate);
    const double db = NonHarmonicDb(&sound.samples[from], static_cast<std::size_t>(0.7 * kRate),
                                    kPitClockHz / c.divisor, kRate);
    EXPECT_LT(db, kAliasBoundDb) << c.what;
}

// The low pitch's edges fall between the step table's phases: at 55 or 110 Hz
// the period comes within millionths of a sample of a whole number of 512ths
// of one, every edge lands on a tabulated phase, and how two phases are
// blended would not show. Further down, the bins counted as the harmonics'
// hide most of what lies between them.
INSTANTIATE_TEST_SUITE_P(Pitches, SpeakerAliases,
                         ::testing::Values(AliasCase{"low, 150 Hz", 150, 7954},
                                           AliasCase{"middle, 1000 Hz", 1000, 1193},
                                           AliasCase{"high, 5000 Hz", 5000, 238}),
                         PENDULIX_CASE_NAME(what));

TEST_F(SpeakerRun, LateToneStartsAtOnceAndKeepsItsLength) {
    sound.AdvanceBy(100ms);
    // Stamped 50 ms ago: its moment has long been rendered. The switch-off
    // comes 100 ms after the start's stamp.
    const double past = Frame() - 0.05 * kRate;
    const std::size_t rendered = sound.samples.size();
    Tone(past, past + 0.1 * kRate);
    sound.AdvanceBy(200ms);
    EXPECT_EQ(sound.source.LateWrites(), 1u)
        << "the tone's first write; the others keep their distance from it";
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 1u);
    // The first frame not yet rendered when it was taken (the device takes
    // writes before it renders each buffer).
    EXPECT_NEAR(tones[0].onsetSeconds * kRate,
                static_cast<double>(rendered) + SpeakerRenderer::kDelayFrames, 1.5);
    // The tone keeps its length (it ends beside an edge of the wave, which
    // blurs the measurement by a fraction of a sample).
    EXPECT_NEAR(tones[0].lengthSeconds * kRate, 0.1 * kRate, 1.5);
}

TEST_F(SpeakerRun, ALateBeatDoesNotDragTheNextOnes) {
    // Beats of 20 ms every 250 ms; the third one's writes are taken 14 ms
    // after their stamp, past the lead, the others at once.
    sound.AdvanceBy(100ms);
    const double t0 = std::round(Frame());
    for (int k = 0; k < 5; ++k) {
        const double stamp = t0 + k * 0.25 * kRate;
        sound.AdvanceTo(sound.map.TimeOf(stamp) + (k == 2 ? 14ms : 0ms));
        Tone(stamp, stamp + 0.02 * kRate);
        sound.AdvanceBy(1ms);
    }
    sound.AdvanceBy(300ms);
    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 5u);
    EXPECT_GT(sound.source.LateWrites(), 0u);
    for (unsigned k : {0u, 1u, 3u, 4u})
        EXPECT_NEAR(tones[k].onsetSeconds * kRate, SampleOf(t0 + k * 0.25 * kRate), 0.05)
            << "beat " << k;
    EXPECT_GT(tones[2].onsetSeconds * kRate, SampleOf(t0 + 0.5 * kRate) + 20) << "late";
    for (const auto& tone : tones)
        EXPECT_NEAR(tone.lengthSeconds * kRate, 0.02 * kRate, 1.5);
}

TEST_F(SpeakerRun, WhileNoDeviceTonesGoIntoTheChipWithoutSoundAndNothingBurstsOutAfter) {
    sound.AdvanceBy(100ms);
    // The device goes away for 3 s. Four beats fall in the gap, and many
    // more writes than the queue holds; the output takes them all the time.
    sound.deviceGone = true;
    const std::size_t beforeGap = sound.samples.size();
    for (int k = 0; k < 6; ++k) {
        Tone(Frame() + 480, Frame() + 1440);
        for (int i = 0; i < 1000; ++i)
            sound.queue.Push({Frame(), 0x42, 0x04});
        sound.AdvanceBy(500ms);
    }
    EXPECT_EQ(sound.queue.Size(), 0u);
    // A tone starts just before the device returns and ends 50 ms after.
    sound.queue.Push({Frame() - 240, 0x61, 0x03});
    sound.AdvanceBy(5ms);
    sound.deviceGone = false;
    const std::size_t back = sound.samples.size();
    sound.AdvanceBy(50ms);
    sound.queue.Push({Frame(), 0x61, 0x00});
    // A beat after the return falls where its stamp puts it.
    sound.AdvanceBy(250ms);
    const double stamp = Frame();
    Tone(stamp, stamp + 0.02 * kRate);
    sound.AdvanceBy(200ms);

    const auto tones = Tones();
    ASSERT_EQ(tones.size(), 2u) << "the gap's beats must not sound afterwards";
    EXPECT_LT(tones[0].onsetSeconds * kRate, static_cast<double>(back) + 48)
        << "the tone under way sounds on once the device is back";
    EXPECT_GT(tones[0].onsetSeconds * kRate, static_cast<double>(beforeGap));
    EXPECT_NEAR(tones[1].onsetSeconds * kRate, SampleOf(stamp), 0.05);
    EXPECT_NEAR(tones[1].lengthSeconds * kRate, 0.02 * kRate, 1.5);
}

// Skipping into a tone (a stream that starts again while one sounds): the
// rest of that tone stays silent, and the next one comes out sample for
// sample as it would from a speaker that had always rested: no step from
// nothing, no offset left in the DC blocker, no louder peak.
TEST(SkipIntoToneTest, TheToneUnderWayIsLeftOutAndTheNextStartsFromRest) {
    auto tone = [](SpeakerRenderer& renderer, double on, double off) {
        for (auto [port, value] : {std::pair{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}})
            renderer.Add({on, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
        renderer.Add({off, 0x61, 0x00});
    };
    constexpr int kFrames = 48000;
    // The same second tone, alone, from a speaker at rest.
    SpeakerRenderer alone;
    tone(alone, 30000, 33601.2);
    std::vector<float> expected(kFrames);
    alone.Render(0, expected.data(), kFrames);

    for (const double skipTo : {1010.0, 2500.0, 4601.0}) {
        SpeakerRenderer renderer;
        tone(renderer, 1000, 4601.2);
        tone(renderer, 30000, 33601.2);
        renderer.Skip(static_cast<std::int64_t>(skipTo));
        EXPECT_FALSE(renderer.Quiet()) << "the tone under way still holds the speaker";
        std::vector<float> out(kFrames);
        const auto first = static_cast<std::int64_t>(skipTo);
        renderer.Render(first, out.data() + first, kFrames - static_cast<int>(first));
        for (auto i = static_cast<std::size_t>(first); i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << "sample " << i << " after a skip to " << skipTo;
    }
}

// A tone started by a silent write (one too late for a frame that went by
// unheard) stays silent to its end, and the next comes out as from a speaker
// that had rested.
TEST(SkipIntoToneTest, ATonesSilentStartKeepsItSilentToItsEnd) {
    auto tone = [](SpeakerRenderer& renderer, double on, double off, bool silent) {
        for (auto [port, value] : {std::pair{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}})
            renderer.Add(
                {on, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value), silent});
        renderer.Add({off, 0x61, 0x00});
    };
    constexpr int kFrames = 48000;
    SpeakerRenderer alone;
    tone(alone, 30000, 33601.2, false);
    std::vector<float> expected(kFrames);
    alone.Render(0, expected.data(), kFrames);

    SpeakerRenderer renderer;
    tone(renderer, 1000, 4601.2, true);
    tone(renderer, 30000, 33601.2, false);
    std::vector<float> out(kFrames);
    renderer.Render(0, out.data(), kFrames);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expected[i]) << "sample " << i;
}

// The grid fit the timing checks stand on: a perfect grid late in a long
// recording fits exactly, and one beat moved by d shows as it should (five
// beats, the middle one moved: residuals -d/5 four times and 4d/5 once).
// A run's end silences what the renderer has placed from a frame on: a tone
// under way there ends as it would have, one after it is never heard, and
// what was rendered beyond it is rendered again so.
struct SilenceCase {
    const char* what;
    double fromSeconds;
    std::size_t tonesHeard;
};

class SilenceFromTest : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(SilenceFromTest, ATonesBegunEndsWholeAndLaterOnesGo) {
    SpeakerRenderer renderer;
    const auto tone = [&](double on) {
        for (auto [port, value] : {std::pair{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}})
            renderer.Add(
                {on * kRate, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
        renderer.Add({(on + 0.075) * kRate, 0x61, 0x00});
    };
    tone(0.1);
    tone(0.3);
    std::vector<float> out(static_cast<std::size_t>(0.5 * kRate));
    renderer.Render(0, out.data(), static_cast<int>(out.size()));
    ASSERT_EQ(FindTones(out, kRate).size(), 2u);
    renderer.SilenceFrom(GetParam().fromSeconds * kRate);
    renderer.Render(0, out.data(), static_cast<int>(out.size()));
    const auto tones = FindTones(out, kRate);
    ASSERT_EQ(tones.size(), GetParam().tonesHeard);
    for (const MeasuredTone& t : tones)
        EXPECT_NEAR(t.lengthSeconds, 0.075, 1.0 / kRate) << "a tone cut";
}

INSTANTIATE_TEST_SUITE_P(Froms, SilenceFromTest,
                         ::testing::Values(SilenceCase{"before_the_first", 0.05, 0},
                                           SilenceCase{"inside_the_first", 0.12, 1},
                                           SilenceCase{"between", 0.2, 1},
                                           SilenceCase{"inside_the_second", 0.32, 2},
                                           SilenceCase{"after_both", 0.4, 2}),
                         PENDULIX_CASE_NAME(what));

// Tones placed for a stream that never played are moved up to where the
// stream plays now: each whole, one after another, kPostponedGap apart.
TEST(PostponeTest, UnheardTonesFollowEachOtherFromTheNewStart) {
    SpeakerRenderer renderer;
    for (const double on : {0.1, 0.6, 1.1}) {
        for (auto [port, value] : {std::pair{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}})
            renderer.Add(
                {on * kRate, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
        renderer.Add({(on + 0.075) * kRate, 0x61, 0x00});
    }
    std::vector<float> out(static_cast<std::size_t>(2.0 * kRate));
    renderer.Render(0, out.data(), static_cast<int>(0.5 * kRate));
    const auto moved = renderer.Postpone(0.05 * kRate, 1.5 * kRate);
    EXPECT_FALSE(moved.sounding);
    renderer.Render(0, out.data(), static_cast<int>(out.size()));
    const auto tones = FindTones(out, kRate);
    ASSERT_EQ(tones.size(), 3u);
    for (std::size_t k = 0; k < tones.size(); ++k) {
        EXPECT_NEAR(tones[k].lengthSeconds, 0.075, 1.0 / kRate) << "tone " << k;
        const double onset =
            1.5 + static_cast<double>(k) * (0.075 + SpeakerRenderer::kPostponedGap / kRate);
        EXPECT_NEAR(tones[k].onsetSeconds, onset + SpeakerRenderer::kDelayFrames / kRate,
                    2.0 / kRate)
            << "tone " << k;
    }
}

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
    BlepSynth synth;
    EXPECT_DOUBLE_EQ(synth.StepResponse(-BlepSynth::kHalf), 0.0);
    EXPECT_DOUBLE_EQ(synth.StepResponse(BlepSynth::kHalf), 1.0);
    EXPECT_NEAR(synth.StepResponse(0), 0.5, 1e-6) << "centred on the step";
    EXPECT_NEAR(synth.StepResponse(-3) + synth.StepResponse(3), 1.0, 1e-6) << "symmetric";
}

// After the steps the DC blocker's output decays by its pole alone, ends in
// true silence within a second, and comes out the same however the output
// is cut into blocks (a rewrite renders again from a state kept in between).
TEST(BlepSynthTest, BlockerTailDecaysByItsPoleAndEndsWhateverTheBlocks) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, float>> steps; // position, height
    };
    const Case cases[] = {
        {"level held after a step", {{10.3, 1.0f}}},
        {"a pulse", {{10.3, 1.0f}, {250.7, -1.0f}}},
        {"a step down", {{10.3, -1.0f}}},
    };
    const float pole = static_cast<float>(1.0 - 2 * std::numbers::pi * 4.0 / kRate);
    constexpr int kLength = 60000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> renders;
        for (int block : {1, 7, 480, BlepSynth::kMaxBlock}) {
            BlepSynth synth;
            std::vector<float> out(kLength);
            std::size_t next = 0;
            for (int at = 0; at < kLength; at += block) {
                const int n = std::min(block, kLength - at);
                while (next < c.steps.size() && c.steps[next].first < at + n) {
                    synth.AddStep(c.steps[next].first, c.steps[next].second);
                    ++next;
                }
                synth.Render(out.data() + at, n);
            }
            renders.push_back(out);
        }
        for (std::size_t k = 1; k < renders.size(); ++k)
            EXPECT_EQ(renders[k], renders[0]) << "blocks of another size, render " << k;
        const std::vector<float>& out = renders[0];
        const auto tail = static_cast<std::size_t>(c.steps.back().first) + BlepSynth::kTaps + 2;
        std::size_t silentFrom = out.size();
        for (std::size_t n = tail; n < out.size(); ++n) {
            if (out[n] == 0) {
                silentFrom = n;
                break;
            }
            ASSERT_FLOAT_EQ(out[n], out[n - 1] * pole) << "sample " << n;
        }
        EXPECT_LT(silentFrom, 48000u) << "the tail ends within a second";
        for (std::size_t n = silentFrom; n < out.size(); ++n)
            ASSERT_EQ(out[n], 0.0f) << "silence stays at sample " << n;
    }
}

} // namespace
} // namespace pendulix
