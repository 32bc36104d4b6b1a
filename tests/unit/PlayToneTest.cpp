// SPDX-License-Identifier: MIT
#include "CaseName.h"
#include "RecordingBus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pendulix {
namespace {

// Pins down the exact sequence of port reads, port writes and waits that PlayTone makes. Each
// table row sets the starting value of port 0x61, plays one tone on a RecordingBus and compares
// the bus's log with a list built from the small helpers here. Two further tests cover PortIn and
// PortOut directly, with and without a bus.
Access In(std::uint32_t port, std::uint32_t value) {
    return {'i', port, value};
}
Access Out(std::uint32_t port, std::uint32_t value) {
    return {'o', port, value};
}
Access Wait(std::uint32_t iterations) {
    return {'w', 0, iterations};
}

struct ToneCase {
    std::string what;
    double frequency;
    int length;
    std::uint8_t port61;
    std::vector<Access> expected;
    std::uint8_t port61After;
    // Bits of port 0x61 that change while the tone sounds: with 0x10, a port left at 0x33 reads
    // back as 0x23, so a switch-off that reused the value read at the start would show.
    std::uint8_t flipsDuringTone = 0;
};

// The whole protocol for a tone from a silent speaker (port 0x61 = 0x30).
std::vector<Access> FullTone(std::uint8_t low, std::uint8_t high, std::uint32_t iterations) {
    // Switching on sets the two low bits (0x30 becomes 0x33) and leaves the rest. The divisor goes
    // out low byte first: 440 Hz gives 2711, or 0x0A97, hence 0x97 and then 0x0A.
    return {In(0x61, 0x30),  Out(0x61, 0x33),  Out(0x43, 0xB6), Out(0x42, low),
            Out(0x42, high), Wait(iterations), In(0x61, 0x33),  Out(0x61, 0x30)};
}

class PlayToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(PlayToneTest, PortAccessesInOrder) {
    const ToneCase& c = GetParam();
    // The bus has to exist before PlayTone runs, because without one the writes go nowhere and
    // there is no log to compare.
    RecordingBus bus(c.port61);
    bus.flipsDuringTone = c.flipsDuringTone;
    PlayTone(c.frequency, static_cast<std::uint8_t>(c.length));
    EXPECT_EQ(bus.log, c.expected);
    EXPECT_EQ(bus.Port61(), c.port61After);
    // Checked apart from port61After, so a row that wrongly expects either of the two low bits to
    // stay set fails too.
    EXPECT_EQ(bus.Port61() & 3, 0) << "the speaker is off after every call";
}

// The wait is length times 1000, cut to 16 bits, plus one: length 66 gives 66000 - 65536 = 464, so
// 465 iterations. Pauses skip the timer and the switch-on, yet still end by reading port 0x61 and
// clearing its low bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayToneTest,
    ::testing::Values(
        ToneCase{"440 Hz", 440, 3, 0x30, FullTone(0x97, 0x0A, 3001), 0x30},
        ToneCase{"1000 Hz", 1000, 3, 0x30, FullTone(0xA9, 0x04, 3001), 0x30},
        ToneCase{"300 Hz", 300, 3, 0x30, FullTone(0x89, 0x0F, 3001), 0x30},
        ToneCase{"100 Hz", 100, 15, 0x30, FullTone(0x9B, 0x2E, 15001), 0x30},
        ToneCase{"5000 Hz", 5000, 1, 0x30, FullTone(0xEE, 0x00, 1001), 0x30},
        ToneCase{"18.1 Hz keeps the low 16 bits of 65921", 18.1, 1, 0x30,
                 FullTone(0x81, 0x01, 1001), 0x30},
        ToneCase{"length 0 is one iteration", 1000, 0, 0x30, FullTone(0xA9, 0x04, 1), 0x30},
        ToneCase{"length 66 wraps to n = 464", 1000, 66, 0x30, FullTone(0xA9, 0x04, 465), 0x30},
        ToneCase{"length 255", 1000, 255, 0x30, FullTone(0xA9, 0x04, (255000 & 0xFFFF) + 1), 0x30},
        ToneCase{"exactly 18 Hz is a pause",
                 18,
                 3,
                 0x30,
                 {Wait(3001), In(0x61, 0x30), Out(0x61, 0x30)},
                 0x30},
        ToneCase{"exactly 15000 Hz is a pause",
                 15000,
                 3,
                 0x30,
                 {Wait(3001), In(0x61, 0x30), Out(0x61, 0x30)},
                 0x30},
        ToneCase{"below 18 Hz is a pause",
                 0,
                 1,
                 0x30,
                 {Wait(1001), In(0x61, 0x30), Out(0x61, 0x30)},
                 0x30},
        ToneCase{"speaker gate already on: only the divisor",
                 1000,
                 1,
                 0x31,
                 {In(0x61, 0x31), Out(0x42, 0xA9), Out(0x42, 0x04), Wait(1001), In(0x61, 0x31),
                  Out(0x61, 0x30)},
                 0x30},
        ToneCase{"speaker data already on: only the divisor",
                 1000,
                 1,
                 0x32,
                 {In(0x61, 0x32), Out(0x42, 0xA9), Out(0x42, 0x04), Wait(1001), In(0x61, 0x32),
                  Out(0x61, 0x30)},
                 0x30},
        ToneCase{"other bits of port 0x61 are kept",
                 440,
                 1,
                 0xCC,
                 {In(0x61, 0xCC), Out(0x61, 0xCF), Out(0x43, 0xB6), Out(0x42, 0x97),
                  Out(0x42, 0x0A), Wait(1001), In(0x61, 0xCF), Out(0x61, 0xCC)},
                 0xCC},
        ToneCase{"the switch-off keeps bit 4 as it reads at the end",
                 1000,
                 1,
                 0x30,
                 {In(0x61, 0x30), Out(0x61, 0x33), Out(0x43, 0xB6), Out(0x42, 0xA9),
                  Out(0x42, 0x04), Wait(1001), In(0x61, 0x23), Out(0x61, 0x20)},
                 0x20,
                 0x10},
        ToneCase{"gate already on: the switch-off keeps bit 4 as it reads at the end",
                 1000,
                 1,
                 0x21,
                 {In(0x61, 0x21), Out(0x42, 0xA9), Out(0x42, 0x04), Wait(1001), In(0x61, 0x31),
                  Out(0x61, 0x30)},
                 0x30,
                 0x10}),
    PENDULIX_CASE_NAME(what));

TEST(PortsTest, WithNoBusReadsGive0xFFAndWritesGoNowhere) {
    PortOut(0x61, 0x1234);
    EXPECT_EQ(PortIn(0x61), 0xFF);
}

TEST(PortsTest, PortOutWritesTheLowByte) {
    RecordingBus bus(0);
    PortOut(0x42, 0x1234);
    EXPECT_EQ(bus.log, (std::vector<Access>{Out(0x42, 0x34)}));
    // Reading 0 here, against 0xFF with no bus, shows that the value comes from the bus.
    EXPECT_EQ(PortIn(0x61), 0);
}

} // namespace
} // namespace pendulix
