// SPDX-License-Identifier: MIT
// The libpulse adapter against a fake of the libpulse calls it makes
// (FakePulse), with the real timeline behind it: every answer of the server
// that the adapter must check, and what the timeline then hears.
#include "platform/audio/PulseServer.h"
#include "CaseName.h"
#include "FakePulse.h"
#include "platform/audio/StreamTimeline.h"
#include "platform/speaker/crossing/Doorbell.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/crossing/OutputState.h"
#include "platform/speaker/crossing/PortEvents.h"
#include "platform/speaker/render/SpeakerSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

namespace pendulix {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using fakepulse::Pulse;

constexpr std::uint32_t kFrameBytes = sizeof(float);
constexpr std::uint32_t kServerChooses = std::numeric_limits<std::uint32_t>::max();

// The adapter and the timeline on a fake libpulse and a fake clock.
struct Session {
    static constexpr Steady::time_point kStart = Steady::time_point(std::chrono::seconds(1000));

    Session()
        : map(48000.0, kStart), source(queue, state, StreamTimeline::LeadFrames()),
          timeline(server, source, map, [this] { return now; }) {
        fakepulse::Reset();
        started = server.Start(timeline, doorbell);
    }
    ~Session() { server.Stop(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The timer looks for the server, which answers who it is.
    void Connect(const char* serverName = "pulseaudio") {
        Pulse().FireTimer();
        Pulse().SetContextState(PA_CONTEXT_READY);
        Pulse().AnswerServerInfo(serverName);
    }
    void Open(const char* serverName = "pulseaudio") {
        Connect(serverName);
        Pulse().SetStreamState(PA_STREAM_READY);
    }
    // The stream asks for `frames` more, `after` it last asked.
    void Ask(std::int64_t frames, Steady::duration after = {}) {
        now += after;
        Pulse().AskFor(static_cast<std::size_t>(frames) * kFrameBytes);
    }

    Steady::time_point now = kStart;
    FrameMap map;
    PortEventQueue queue;
    OutputState state{queue.Bell()};
    SpeakerSource source;
    Doorbell doorbell;
    PulseServer server;
    StreamTimeline timeline;
    bool started = false;
};

// --- answers that lose the stream ------------------------------------------------

// Whatever fails on the way to a playing stream, or after it, is a lost
// stream (never taken for done), and the server is looked for again a
// quarter of a second later.
struct LossCase {
    const char* what;
    void (*happen)(Session&);
};

void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.what;
}

class PulseLossTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(PulseLossTest, TheStreamIsLostAndTheServerLookedForAgain) {
    Session session;
    ASSERT_TRUE(session.started);
    ::testing::internal::CaptureStderr();
    GetParam().happen(session);
    ::testing::internal::GetCapturedStderr();
    const auto figures = session.timeline.Snapshot();
    EXPECT_EQ(figures.losses, 1u);
    EXPECT_FALSE(figures.connected);
    ASSERT_TRUE(Pulse().timerArmed) << "looked for again";
    EXPECT_EQ(Pulse().timerAfterUs, 250000u);
    const int contexts = Pulse().contexts;
    Pulse().FireTimer();
    EXPECT_EQ(Pulse().contexts, contexts + 1) << "a new connection";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PulseLossTest,
    ::testing::Values(LossCase{"server_info_not_asked",
                               [](Session&) {
                                   Pulse().serverInfoUnsent = true;
                                   Pulse().FireTimer();
                                   Pulse().SetContextState(PA_CONTEXT_READY);
                               }},
                      LossCase{"no_server_info", [](Session& s) { s.Connect(nullptr); }},
                      LossCase{"connection_failed",
                               [](Session&) {
                                   Pulse().FireTimer();
                                   Pulse().SetContextState(PA_CONTEXT_FAILED);
                               }},
                      LossCase{"connection_ended",
                               [](Session& s) {
                                   s.Open();
                                   Pulse().SetContextState(PA_CONTEXT_TERMINATED);
                               }},
                      LossCase{"stream_failed",
                               [](Session& s) {
                                   s.Open();
                                   Pulse().SetStreamState(PA_STREAM_FAILED);
                               }},
                      LossCase{"stream_ended",
                               [](Session& s) {
                                   s.Open();
                                   Pulse().SetStreamState(PA_STREAM_TERMINATED);
                               }},
                      LossCase{"no_buffer_attributes",
                               [](Session& s) {
                                   s.Connect();
                                   Pulse().bufferAttrMissing = true;
                                   Pulse().SetStreamState(PA_STREAM_READY);
                               }},
                      LossCase{"new_shape_refused",
                               [](Session& s) {
                                   s.Open();
                                   ASSERT_TRUE(s.server.SetQueue({20160, 6240}));
                                   Pulse().AnswerShape(false);
                               }}),
    PENDULIX_CASE_NAME(what));

// --- writes ----------------------------------------------------------------------

// A write the server will not take: a refused seek (the server does not write
// over its queue; the timeline then goes on without rewrites) only where the
// stream is still there and the error is one a refused seek gives; anything
// else is a lost stream.
struct WriteCase {
    const char* what;
    std::int64_t seekFrames;
    int result;
    int error;
    bool streamFailed;
    IStreamServer::WriteResult expected;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.what;
}

class PulseWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PulseWriteTest, AWriteIsDoneARefusedSeekOrAFailure) {
    const WriteCase& c = GetParam();
    Session session;
    session.Open();
    Pulse().writeResult = c.result;
    Pulse().error = c.error;
    if (c.streamFailed)
        Pulse().SetStreamState(PA_STREAM_FAILED, false);
    const std::vector<float> samples(100, 0.25f);
    EXPECT_EQ(session.server.Write(samples.data(), 100, c.seekFrames), c.expected);
    ASSERT_FALSE(Pulse().writes.empty());
    EXPECT_EQ(Pulse().writes.back().bytes, 100u * kFrameBytes);
    EXPECT_EQ(Pulse().writes.back().offset, c.seekFrames * kFrameBytes);
    EXPECT_EQ(Pulse().writes.back().seek, PA_SEEK_RELATIVE);
}

using Result = IStreamServer::WriteResult;
INSTANTIATE_TEST_SUITE_P(
    Results, PulseWriteTest,
    ::testing::Values(
        WriteCase{"appended", 0, 0, PA_OK, false, Result::Done},
        WriteCase{"written_over", -100, 0, PA_OK, false, Result::Done},
        WriteCase{"seek_not_supported", -100, -1, PA_ERR_NOTSUPPORTED, false, Result::SeekRefused},
        WriteCase{"seek_invalid", -100, -1, PA_ERR_INVALID, false, Result::SeekRefused},
        WriteCase{"seek_on_a_failed_stream", -100, -1, PA_ERR_INVALID, true, Result::Failed},
        WriteCase{"seek_as_the_connection_ends", -100, -1, PA_ERR_CONNECTIONTERMINATED, false,
                  Result::Failed},
        WriteCase{"append_invalid", 0, -1, PA_ERR_INVALID, false, Result::Failed}),
    PENDULIX_CASE_NAME(what));

// --- the queue -------------------------------------------------------------------

// libpulse takes the queue in bytes, and what the server is decides its
// shape: pipewire-pulse (whose name says PipeWire) runs a stream at a graph
// cycle's power of two.
struct QueueCase {
    const char* what;
    const char* serverName;
    bool timerRunning;
    std::uint32_t queueFrames;
    std::uint32_t requestFrames;
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.what;
}

class PulseQueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(PulseQueueTest, TheStreamIsOpenedWithItsQueueInBytes) {
    const QueueCase& c = GetParam();
    Session session;
    session.state.SetTimerRunning(c.timerRunning);
    session.Open(c.serverName);
    ASSERT_EQ(Pulse().opened.size(), 1u);
    const pa_buffer_attr& attr = Pulse().opened[0];
    EXPECT_EQ(attr.tlength, c.queueFrames * kFrameBytes);
    EXPECT_EQ(attr.minreq, c.requestFrames * kFrameBytes);
    EXPECT_EQ(attr.maxlength, kServerChooses);
    EXPECT_EQ(attr.prebuf, kServerChooses);
    EXPECT_EQ(attr.fragsize, kServerChooses);
    EXPECT_TRUE(session.timeline.Snapshot().connected);
    session.state.SetTimerRunning(false);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, PulseQueueTest,
    ::testing::Values(QueueCase{"PulseAudio_click", "pulseaudio", false, 14400, 6720},
                      QueueCase{"PulseAudio_run", "pulseaudio", true, 20160, 6240},
                      QueueCase{"PipeWire_run", "PulseAudio (on PipeWire 1.2.7)", true, 20480,
                                8192}),
    PENDULIX_CASE_NAME(what));

// A new shape goes to the server in bytes as well.
TEST(PulseShapeTest, ANewShapeIsAskedForInBytes) {
    Session session;
    session.Open();
    ASSERT_TRUE(session.server.SetQueue({20160, 6240}));
    ASSERT_EQ(Pulse().shaped.size(), 1u);
    EXPECT_EQ(Pulse().shaped[0].tlength, 20160u * kFrameBytes);
    EXPECT_EQ(Pulse().shaped[0].minreq, 6240u * kFrameBytes);
    Pulse().AnswerShape(true);
    EXPECT_EQ(session.timeline.Snapshot().losses, 0u);
}

// A server that grants a shorter queue than asked: when it hangs, what it
// holds unread is made silence, and nothing before that.
TEST(PulseGrantTest, AHangSilencesTheQueueTheServerGranted) {
    Session session;
    Pulse().grantedTlength = 9600 * kFrameBytes;
    session.Open();
    session.Ask(9600);
    session.Ask(6240, 130ms);
    const std::size_t before = Pulse().writes.size();
    session.now += 600ms;
    Pulse().FireTimer();
    EXPECT_EQ(session.timeline.Snapshot().stalls, 1u);
    std::size_t bytes = 0;
    for (std::size_t i = before; i < Pulse().writes.size(); ++i)
        bytes += Pulse().writes[i].bytes;
    ASSERT_GT(Pulse().writes.size(), before);
    EXPECT_EQ(Pulse().writes[before].offset, -static_cast<std::int64_t>(bytes));
    EXPECT_LE(bytes, 9600u * kFrameBytes);
    EXPECT_GE(bytes, (9600u - 480u) * kFrameBytes) << "all but 10 ms of it";
}

// --- the sink's latency ----------------------------------------------------------

// What libpulse says of the sink's latency (in microseconds) places the frame
// being heard that much behind what the server has read; a figure said while
// the stream does not play moves nothing. Three streams, asked for the same
// frames at the same moments.
TEST(PulseTimingTest, TheSinksLatencyPlacesTheFrameBeingHeard) {
    enum class Readings { None, Playing, PlayingThenNot };
    const auto heard = [](Readings readings) {
        Session session;
        session.Open();
        session.Ask(14400);
        for (int k = 1; k <= 6; ++k) {
            session.Ask(6240, 130ms);
            if (k == 2 && readings != Readings::None)
                Pulse().SayTiming(true, 5000);
            if (k == 4 && readings == Readings::PlayingThenNot)
                Pulse().SayTiming(false, 3'000'000);
        }
        EXPECT_EQ(session.timeline.Snapshot().losses, 0u);
        return session.map.FrameAt(session.now);
    };
    const double asked = heard(Readings::None);
    const double said = heard(Readings::Playing);
    // The stream asked for 10 ms; the sink says 5.
    EXPECT_NEAR(said - asked, 5 * 48, 0.5);
    EXPECT_NEAR(heard(Readings::PlayingThenNot), said, 0.5);
}

} // namespace
} // namespace pendulix
