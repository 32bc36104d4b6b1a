// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pendulix {

// What the stream's timeline asks of a sound server that keeps a queue the
// program writes ahead into, in frames of the stream (48 kHz mono). The real
// one is libpulse's (PulseServer), which reaches PulseAudio or PipeWire's
// pulse layer; the tests put a fake in its place. Every call is made on the sound thread, and every
// answer comes back on it, through the timeline's On... handlers.
//
// A call that returns false could not be made (the server refused it, or the
// stream or connection is gone): the timeline takes the stream as lost.
class IStreamServer {
public:
    // The stream's queue as the timeline asks for it: the server keeps
    // queueFrames written ahead of what it reads, and asks for more once
    // requestFrames have been read.
    struct Request {
        std::int64_t queueFrames = 0;
        std::int64_t requestFrames = 0;
    };

    virtual ~IStreamServer() = default;

    // Begins connecting; OnConnected or OnLost follows.
    virtual bool Connect() = 0;
    // Opens the playback stream; OnStreamReady or OnLost follows.
    virtual bool OpenStream(const Request& request) = 0;
    // Asks for another shape of the open stream's queue (and so another
    // latency of the server for it); OnQueueSet or OnLost follows. What is
    // queued stays and plays on.
    virtual bool SetQueue(const Request& request) = 0;
    // Ends the stream (and, with Disconnect, the connection); no handler is
    // called for them after this.
    virtual void CloseStream() = 0;
    virtual void Disconnect() = 0;

    enum class WriteResult {
        Done,
        // The server does not write over what it was given (the stream
        // goes on without rewrites).
        SeekRefused,
        Failed,
    };
    // Writes frames at the write index plus seekFrames (negative: over what
    // was written before); the write index then stands after them.
    virtual WriteResult Write(const float* samples, std::int64_t frames,
                              std::int64_t seekFrames) = 0;
    virtual bool Cork(bool corked) = 0;
    // Drops everything queued and not yet played.
    virtual bool Flush() = 0;
    // Asks for the stream's timing; OnTiming follows.
    virtual bool AskTiming() = 0;

    // OnTimer once, after this long (replacing any earlier one).
    virtual void ArmTimer(std::chrono::nanoseconds after) = 0;

    // The server's words for the last failure.
    virtual std::string Error() const = 0;
};

// How a server plays a stream's queue, handed over as it connects. The
// timeline's figures (how far behind what the server has read the listener
// is, what the server may have taken that a write can no longer change, when
// a started stream is first heard) follow from these alone.
struct QueueFacts {
    // A shape of the stream's queue: its length, and the latency it asks of
    // the server.
    struct Shape {
        std::int64_t queue = 0;
        std::int64_t latency = 0;
    };
    // While nothing keeps time (a click must be heard soon), and while a
    // timer runs.
    Shape click;
    Shape run;
    // The most frames one write may carry.
    std::int64_t largestWrite = 0;
    // A server that runs a graph reads a stream a whole cycle at a time,
    // ahead of what it says is being heard; the cycle is a power of two from
    // this many frames to the largest that the latency asked allows, and
    // only the sizes of its requests show which. 0: a sink that reads at the
    // pace of its own latency and says what it is.
    std::int64_t leastCycleFrames = 0;
    // How the listener is found: from the server's readings of the stream's
    // timing, or (where they say nothing of its latency) from its requests
    // alone.
    enum class Timing { Readings, Requests };
    Timing timing = Timing::Readings;
    // When a stream that starts is first heard: at once (the server mixes it
    // into what its sink has rendered ahead), or with the graph's next cycle.
    enum class Start { AtOnce, NextCycle };
    Start start = Start::AtOnce;
};

// The facts of the server libpulse reached, by the name it gives itself
// (pa_server_info's server_name).
QueueFacts QueueFactsOf(const std::string& serverName);

// What a server says about the stream's timing.
struct StreamTiming {
    bool playing = false;
    // How long after the server reads a frame it is heard.
    double sinkLatencyMs = 0;
    // What is queued beyond what the server has read (its write index less
    // its read index, counting every write made so far), where the server's
    // figures for both hold; none after a flush, until the next reading.
    std::optional<std::int64_t> queuedFrames;
    // How long ago the server made the reading.
    double ageMs = 0;
};

} // namespace pendulix
