#include "CaseName.h"
#include "platform/speaker/PcSpeaker.h"
#include "platform/speaker/Pit8254.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pendulix {
namespace {

struct Edge {
    std::int64_t tick;
    bool high;
    bool operator==(const Edge&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Edge& e) {
    return os << "{" << e.tick << (e.high ? ",H}" : ",L}");
}

class Recorder : public ITransitionSink {
public:
    void OnTransition(std::int64_t tick, bool high) override { edges.push_back({tick, high}); }
    std::vector<Edge> edges;
};

// A counter 2 set up as the tone generator does it: mode 3, low then high
// byte, gate high from tick 0.
struct ChipCase {
    std::string what;
    std::function<void(Pit8254Counter&, Recorder&)> run;
    std::int64_t until;
    std::vector<Edge> expected;
};

void Program(Pit8254Counter& c, Recorder& r, std::uint32_t count, std::int64_t tick) {
    c.WriteData(count & 0xFF, tick, r);
    c.WriteData((count >> 8) & 0xFF, tick, r);
}

class Pit8254Test : public ::testing::TestWithParam<ChipCase> {};

TEST_P(Pit8254Test, Mode3Output) {
    Pit8254Counter counter;
    Recorder recorder;
    counter.SetGate(true, 0, recorder);
    counter.WriteControl(0xB6, 0, recorder);
    GetParam().run(counter, recorder);
    counter.AdvanceTo(GetParam().until, recorder);
    EXPECT_EQ(recorder.edges, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Pit8254Test,
                         ::testing::Values(
                             // The count is loaded on the clock after the high byte.
                             ChipCase{"even count halves evenly",
                                      [](auto& c, auto& r) { Program(c, r, 4, 10); },
                                      20,
                                      {{13, false}, {15, true}, {17, false}, {19, true}}},
                             ChipCase{"odd count gives the extra clock to the high half",
                                      [](auto& c, auto& r) { Program(c, r, 5, 10); },
                                      21,
                                      {{14, false}, {16, true}, {19, false}, {21, true}}},
                             ChipCase{"count 0 means 65536",
                                      [](auto& c, auto& r) { Program(c, r, 0, 0); },
                                      65537 + 65536,
                                      {{1 + 32768, false},
                                       {1 + 65536, true},
                                       {1 + 65536 + 32768, false},
                                       {1 + 131072, true}}},
                             ChipCase{"no output before the high byte",
                                      [](auto& c, auto& r) { c.WriteData(4, 10, r); },
                                      100,
                                      {}},
                             ChipCase{
                                 "new count takes effect at the end of the half-cycle",
                                 [](auto& c, auto& r) {
                                     Program(c, r, 4, 10);
                                     Program(c, r, 10, 14);
                                 },
                                 31,
                                 {{13, false}, {15, true}, {20, false}, {25, true}, {30, false}}},
                             ChipCase{"control word forces the output high and stops it",
                                      [](auto& c, auto& r) {
                                          Program(c, r, 4, 10);
                                          c.WriteControl(0xB6, 14, r);
                                      },
                                      40,
                                      {{13, false}, {14, true}}},
                             ChipCase{"gate low forces high and holds; rising gate reloads",
                                      [](auto& c, auto& r) {
                                          Program(c, r, 4, 10);
                                          c.SetGate(false, 14, r);
                                          c.SetGate(true, 30, r);
                                      },
                                      36,
                                      {{13, false}, {14, true}, {33, false}, {35, true}}},
                             ChipCase{"count written while the gate is low waits for it",
                                      [](auto& c, auto& r) {
                                          c.SetGate(false, 5, r);
                                          Program(c, r, 4, 10);
                                          c.SetGate(true, 50, r);
                                      },
                                      56,
                                      {{53, false}, {55, true}}},
                             ChipCase{"low byte only access",
                                      [](auto& c, auto& r) {
                                          c.WriteControl(0x96, 0, r);
                                          c.WriteData(6, 10, r);
                                      },
                                      24,
                                      {{14, false}, {17, true}, {20, false}, {23, true}}},
                             ChipCase{"mode 7 is mode 3",
                                      [](auto& c, auto& r) {
                                          c.WriteControl(0xBE, 0, r);
                                          Program(c, r, 4, 10);
                                      },
                                      16,
                                      {{13, false}, {15, true}}}),
                         PENDULIX_CASE_NAME(what));

TEST(Pit8254Test, DecodesTheControlWord) {
    Pit8254Counter counter;
    Recorder r;
    counter.WriteControl(0xB6, 0, r);
    EXPECT_EQ(counter.Mode(), 3);
    EXPECT_FALSE(counter.Counting());
    EXPECT_TRUE(counter.Out());
    counter.WriteControl(0xB4, 0, r); // mode 2
    EXPECT_EQ(counter.Mode(), 2);
}

TEST(Pit8254Test, LatchedCountReadsBackLowThenHigh) {
    Pit8254Counter counter;
    Recorder r;
    counter.SetGate(true, 0, r);
    counter.WriteControl(0xB6, 0, r);
    Program(counter, r, 1000, 0);      // loaded at tick 1
    counter.WriteControl(0x80, 11, r); // latch counter 2
    const int low = counter.ReadData(20, r);
    const int high = counter.ReadData(20, r);
    EXPECT_EQ(low | (high << 8), 1000 - 2 * 10);
}

class SpeakerRecorder : public ISpeakerSink {
public:
    void OnSpeaker(std::int64_t tick, SpeakerState state) override {
        changes.push_back({tick, state});
    }
    struct Change {
        std::int64_t tick;
        SpeakerState state;
    };
    std::vector<Change> changes;
};

TEST(PcSpeakerTest, SoundsCounter2AndTheDataBit) {
    SpeakerRecorder rec;
    PcSpeaker speaker(rec);
    // The tone protocol: speaker on, mode 3, divisor 4, then off.
    speaker.Write(0x61, speaker.Read(0x61, 0) | 3, 0);
    speaker.Write(0x43, 0xB6, 0);
    speaker.Write(0x42, 4, 0);
    speaker.Write(0x42, 0, 0);
    speaker.AdvanceTo(6);
    EXPECT_EQ(speaker.Read(0x61, 6), 3);
    speaker.Write(0x61, speaker.Read(0x61, 6) & 0xFC, 6);
    speaker.AdvanceTo(100);

    ASSERT_EQ(rec.changes.size(), 4u);
    EXPECT_EQ(rec.changes[0].tick, 0);
    EXPECT_TRUE(rec.changes[0].state.Sounds()) << "OUT2 is high when the speaker comes on";
    EXPECT_EQ(rec.changes[1].tick, 3);
    EXPECT_FALSE(rec.changes[1].state.Sounds());
    EXPECT_EQ(rec.changes[2].tick, 5);
    EXPECT_TRUE(rec.changes[2].state.Sounds());
    // Switching off clears both bits: gate low forces OUT2 high, data off.
    EXPECT_EQ(rec.changes[3].tick, 6);
    EXPECT_FALSE(rec.changes[3].state.enabled);
    EXPECT_EQ(speaker.Read(0x61, 100), 0);
}

TEST(PcSpeakerTest, Port61ReadsBackTheBitsLastWritten) {
    SpeakerRecorder rec;
    PcSpeaker speaker(rec);
    for (int value : {0x00, 0x4C, 0xFF, 0x30, 0x01}) {
        speaker.Write(0x61, value, 0);
        EXPECT_EQ(speaker.Read(0x61, 0), value);
    }
}

TEST(PcSpeakerTest, OtherCountersDoNotReachTheSpeaker) {
    SpeakerRecorder rec;
    PcSpeaker speaker(rec);
    speaker.Write(0x61, 3, 0);
    speaker.Write(0x43, 0x36, 0); // counter 0, mode 3
    speaker.Write(0x40, 4, 0);
    speaker.AdvanceTo(100);
    EXPECT_EQ(rec.changes.size(), 1u) << "only the speaker coming on";
}

} // namespace
} // namespace pendulix
