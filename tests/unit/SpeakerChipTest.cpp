// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "platform/speaker/chip/PcSpeaker.h"
#include "platform/speaker/chip/Pit8254.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pendulix {

void PrintTo(const Edge& e, std::ostream* os) {
    *os << "{" << e.tick << "," << int(e.level) << "}";
}

namespace {

// The counter's output changes collected from the fixed buffer it fills,
// taking them out whenever it is full, as the renderer does.
struct Recorder {
    EdgeBuffer buffer;
    std::vector<Edge> edges;
    void Take() {
        edges.insert(edges.end(), buffer.begin(), buffer.end());
        buffer.Clear();
    }
};

void AdvanceTo(Pit8254Counter& c, Recorder& r, std::int64_t tick) {
    while (!c.AdvanceTo(tick, r.buffer))
        r.Take();
    r.Take();
}

constexpr std::int8_t H = 1, L = -1;

// A counter 2 set up as the tone generator does it: mode 3, low then high
// byte, gate high from tick 0.
struct ChipCase {
    std::string what;
    std::function<void(Pit8254Counter&, Recorder&)> run;
    std::int64_t until;
    std::vector<Edge> expected;
};

void Program(Pit8254Counter& c, Recorder& r, std::uint32_t count, std::int64_t tick) {
    AdvanceTo(c, r, tick);
    c.WriteData(count & 0xFF, tick, r.buffer);
    c.WriteData((count >> 8) & 0xFF, tick, r.buffer);
    r.Take();
}

void Control(Pit8254Counter& c, Recorder& r, std::uint8_t control, std::int64_t tick) {
    AdvanceTo(c, r, tick);
    c.WriteControl(control, tick, r.buffer);
    r.Take();
}

void Gate(Pit8254Counter& c, Recorder& r, bool gate, std::int64_t tick) {
    AdvanceTo(c, r, tick);
    c.SetGate(gate, tick, r.buffer);
    r.Take();
}

class Pit8254Test : public ::testing::TestWithParam<ChipCase> {};

TEST_P(Pit8254Test, Mode3Output) {
    Pit8254Counter counter;
    Recorder recorder;
    Gate(counter, recorder, true, 0);
    Control(counter, recorder, 0xB6, 0);
    GetParam().run(counter, recorder);
    AdvanceTo(counter, recorder, GetParam().until);
    EXPECT_EQ(recorder.edges, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pit8254Test,
    ::testing::Values(
        // The count is loaded on the clock after the high byte.
        ChipCase{"even count halves evenly",
                 [](auto& c, auto& r) { Program(c, r, 4, 10); },
                 20,
                 {{13, L}, {15, H}, {17, L}, {19, H}}},
        ChipCase{"odd count gives the extra clock to the high half",
                 [](auto& c, auto& r) { Program(c, r, 5, 10); },
                 21,
                 {{14, L}, {16, H}, {19, L}, {21, H}}},
        ChipCase{"count 0 means 65536",
                 [](auto& c, auto& r) { Program(c, r, 0, 0); },
                 65537 + 65536,
                 {{1 + 32768, L}, {1 + 65536, H}, {1 + 65536 + 32768, L}, {1 + 131072, H}}},
        ChipCase{"no output before the high byte",
                 [](auto& c, auto& r) { c.WriteData(4, 10, r.buffer); },
                 100,
                 {}},
        ChipCase{"new count takes effect at the end of the half-cycle",
                 [](auto& c, auto& r) {
                     Program(c, r, 4, 10);
                     Program(c, r, 10, 14);
                 },
                 31,
                 {{13, L}, {15, H}, {20, L}, {25, H}, {30, L}}},
        ChipCase{"control word forces the output high and stops it",
                 [](auto& c, auto& r) {
                     Program(c, r, 4, 10);
                     Control(c, r, 0xB6, 14);
                 },
                 40,
                 {{13, L}, {14, H}}},
        ChipCase{"gate low forces high and holds; rising gate reloads",
                 [](auto& c, auto& r) {
                     Program(c, r, 4, 10);
                     Gate(c, r, false, 14);
                     Gate(c, r, true, 30);
                 },
                 36,
                 {{13, L}, {14, H}, {33, L}, {35, H}}},
        ChipCase{"count written while the gate is low waits for it",
                 [](auto& c, auto& r) {
                     Gate(c, r, false, 5);
                     Program(c, r, 4, 10);
                     Gate(c, r, true, 50);
                 },
                 56,
                 {{53, L}, {55, H}}},
        ChipCase{"low byte only access",
                 [](auto& c, auto& r) {
                     Control(c, r, 0x96, 0);
                     AdvanceTo(c, r, 10);
                     c.WriteData(6, 10, r.buffer);
                 },
                 24,
                 {{14, L}, {17, H}, {20, L}, {23, H}}},
        // A latch command only holds the count for reading: it is no control
        // word, and the byte order of the count goes on across it.
        ChipCase{"counter latch command leaves the count and the output as they were",
                 [](auto& c, auto& r) {
                     Program(c, r, 4, 10);
                     Control(c, r, 0x80, 14);
                 },
                 20,
                 {{13, L}, {15, H}, {17, L}, {19, H}}},
        ChipCase{"counter latch command between the count's two bytes",
                 [](auto& c, auto& r) {
                     AdvanceTo(c, r, 10);
                     c.WriteData(4, 10, r.buffer);
                     c.WriteControl(0x80, 10, r.buffer);
                     c.WriteData(0, 10, r.buffer);
                 },
                 20,
                 {{13, L}, {15, H}, {17, L}, {19, H}}},
        ChipCase{"mode 7 is mode 3",
                 [](auto& c, auto& r) {
                     Control(c, r, 0xBE, 0);
                     Program(c, r, 4, 10);
                 },
                 16,
                 {{13, L}, {15, H}}},
        // Count 2, the fastest square wave: far more edges
        // than the buffer holds, none lost.
        ChipCase{"edges beyond the buffer's capacity are all delivered",
                 [](auto& c, auto& r) { Program(c, r, 2, 0); }, 1000,
                 [] {
                     std::vector<Edge> e;
                     for (std::int64_t at = 2; at <= 1000; ++at)
                         e.push_back({at, at % 2 ? H : L});
                     return e;
                 }()}),
    PENDULIX_CASE_NAME(what));

TEST(Pit8254Test, DecodesTheControlWord) {
    Pit8254Counter counter;
    Recorder r;
    Control(counter, r, 0xB6, 0);
    EXPECT_EQ(counter.Mode(), 3);
    EXPECT_FALSE(counter.Counting());
    EXPECT_TRUE(counter.Out());
    Control(counter, r, 0xB4, 0); // mode 2
    EXPECT_EQ(counter.Mode(), 2);
}

// The speaker driven through its ports; edges collected as the renderer does.
struct Speaker {
    PcSpeaker speaker;
    Recorder r;
    void Write(std::uint16_t port, std::uint8_t value, std::int64_t tick) {
        To(tick);
        speaker.Write(port, value, tick, r.buffer);
        r.Take();
    }
    void To(std::int64_t tick) {
        while (!speaker.AdvanceTo(tick, r.buffer))
            r.Take();
        r.Take();
    }
};

TEST(PcSpeakerTest, SoundsCounter2AndTheDataBit) {
    Speaker s;
    // The tone protocol: speaker on, mode 3, divisor 4, then off.
    s.Write(0x61, 3, 0);
    s.Write(0x43, 0xB6, 0);
    s.Write(0x42, 4, 0);
    s.Write(0x42, 0, 0);
    s.To(6);
    s.Write(0x61, 0, 6);
    s.To(100);
    // OUT2 is high when the speaker comes on; switching off clears both
    // bits: the speaker is at rest whatever OUT2 does.
    EXPECT_EQ(s.r.edges, (std::vector<Edge>{{0, H}, {3, L}, {5, H}, {6, 0}}));
}

TEST(PcSpeakerTest, CounterRunsOnWhileTheSpeakerIsOffAndSoundsFromItsStateWhenOn) {
    Speaker s;
    // Gate on, data off: counter 2 runs, the speaker does not move.
    s.Write(0x61, 1, 0);
    s.Write(0x43, 0xB6, 0);
    s.Write(0x42, 4, 0);
    s.Write(0x42, 0, 0);
    s.To(20);
    EXPECT_TRUE(s.r.edges.empty());
    // Data on at tick 22, while OUT2 is high (low from 3, 7, ... 19 and
    // high from 5, 9, ... 21).
    s.Write(0x61, 3, 22);
    s.To(26);
    EXPECT_EQ(s.r.edges, (std::vector<Edge>{{22, H}, {23, L}, {25, H}}));
}

TEST(PcSpeakerTest, LatchAndReadBackCommandsLeaveTheToneAsItWas) {
    // Counter 2 latched, counter 0 latched, counter 2's count read back, its
    // count and status read back.
    for (const std::uint8_t command : std::initializer_list<std::uint8_t>{0x80, 0x00, 0xD8, 0xC8}) {
        Speaker s;
        s.Write(0x61, 3, 0);
        s.Write(0x43, 0xB6, 0);
        s.Write(0x42, 4, 0);
        s.Write(0x43, command, 0);
        s.Write(0x42, 0, 0);
        s.Write(0x43, command, 4);
        s.To(10);
        EXPECT_EQ(s.r.edges, (std::vector<Edge>{{0, H}, {3, L}, {5, H}, {7, L}, {9, H}}))
            << "command " << int(command);
    }
}

TEST(PcSpeakerTest, OtherCountersDoNotReachTheSpeaker) {
    Speaker s;
    s.Write(0x61, 3, 0);
    s.Write(0x43, 0x36, 0); // counter 0, mode 3
    s.Write(0x40, 4, 0);
    s.To(100);
    EXPECT_EQ(s.r.edges, (std::vector<Edge>{{0, H}})) << "only the speaker coming on";
}

} // namespace
} // namespace pendulix
