// SPDX-License-Identifier: MIT
#pragma once
// The null sink "rec" as it plays, recorded by parec in a child process, each
// chunk parec hands over stamped on the steady clock as it arrives.
//
// At a 1 ms record latency (the default) parec hands its output over about
// 1 ms at a time, so a sample's moment at the sink is its chunk's arrival
// less the samples after it in the chunk (TimeOf). That over-estimates by the
// time the sound takes from the sink through parec and the pipe, never
// under. The record stream's 1 ms latency also makes the sink take its input
// in 1 ms steps, so what reaches the monitor is what the sink plays within
// about a millisecond; but the sink then runs at 1 ms for every stream on it.
//
// A record latency no shorter than the playing stream's leaves the sink as
// that stream has it, and the sink hands its sound over in stretches: a
// PulseAudio null sink its latency's worth as it starts to play it (when
// what it rendered before has played), PipeWire a graph cycle as the cycle
// ends. A null sink keeps the system's clock, so sample i plays at
// start + i / rate; each delivery's arrival less the place of its edge (its
// first sample, or one past its last) is that start delayed by the way to
// this program, and the soonest of them (but for the odd one in twenty) is
// taken (Start, then SteadyTimeOf). How far the others stray says whether the edge is
// the right one.

#include "platform/machine/SampleRate.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pendulix::bench {

// The benchmarks' clock, and its durations in milliseconds.
using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline Clock::duration FromMs(double ms) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
}

// The sink's monitor as parec delivers it, each chunk stamped on arrival.
class SinkMonitor {
public:
    enum class Edge { ChunkEnd, ChunkStart };

    explicit SinkMonitor(int latencyMs = 1) {
        const std::string latency = "--latency-msec=" + std::to_string(latencyMs);
        // Recorded at the program's own rate, so nothing is resampled.
        const std::string rate = "--rate=" + std::to_string(static_cast<int>(kSampleRateHz));
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>("parec"),
                        const_cast<char*>("-d"),
                        const_cast<char*>("rec.monitor"),
                        const_cast<char*>("--format=float32le"),
                        const_cast<char*>(rate.c_str()),
                        const_cast<char*>("--channels=1"),
                        const_cast<char*>("--raw"),
                        const_cast<char*>(latency.c_str()),
                        nullptr};
        const int spawned = posix_spawnp(&pid_, "parec", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            pid_ = -1;
            return;
        }
        fd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }
    ~SinkMonitor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
        if (fd_ >= 0)
            close(fd_);
    }

    bool Running() const { return fd_ >= 0; }
    std::size_t Samples() const {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }
    // Ends the recording and hands it over.
    std::vector<float> Stop() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        reader_.join();
        return samples_;
    }
    // When sample `index` (with a fraction) was at the sink.
    std::chrono::steady_clock::time_point TimeOf(double index) const {
        const auto chunk =
            std::upper_bound(chunks_.begin(), chunks_.end(), index, [](double i, const Chunk& c) {
                return i < static_cast<double>(c.end);
            });
        if (chunk == chunks_.end())
            return std::chrono::steady_clock::time_point::max();
        const double after = static_cast<double>(chunk->end) - 1 - index;
        return chunk->arrival - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(after / kSampleRateHz));
    }

    // When sample `index` was at a sink that plays at a steady pace from
    // `start` (Start's figure).
    static std::chrono::steady_clock::time_point SteadyTimeOf(double index, double start) {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(start + index / kSampleRateHz)));
    }
    // The sink's start: the deliveries that came soonest, leaving out the
    // odd one that came sooner than the sink's pace allows (the first
    // delivery of a recording, or one the sink made early).
    double Start(Edge edge) const {
        std::vector<double> delays = Delays(edge);
        if (delays.empty())
            return 0;
        const auto at = delays.begin() + static_cast<std::ptrdiff_t>(delays.size() / 20);
        std::nth_element(delays.begin(), at, delays.end());
        return *at;
    }
    // For each delivery (the chunks that came within a millisecond of each
    // other: parec may read a stretch the sink handed over at once in
    // pieces), its arrival less its edge's place at a steady pace (in
    // seconds on the steady clock): the sink's start delayed by the
    // delivery's way here. Their spread says whether the sink hands its
    // sound over as the edge says.
    std::vector<double> Delays(Edge edge) const {
        std::vector<double> delays;
        std::size_t begin = 0;
        for (std::size_t k = 0; k < chunks_.size();) {
            std::size_t last = k;
            while (last + 1 < chunks_.size() &&
                   chunks_[last + 1].arrival - chunks_[last].arrival < std::chrono::milliseconds(1))
                ++last;
            const double at =
                std::chrono::duration<double>(
                    chunks_[edge == Edge::ChunkEnd ? last : k].arrival.time_since_epoch())
                    .count();
            const std::size_t place = edge == Edge::ChunkEnd ? chunks_[last].end : begin;
            delays.push_back(at - static_cast<double>(place) / kSampleRateHz);
            begin = chunks_[last].end;
            k = last + 1;
        }
        return delays;
    }

    // How a recording's samples are put on the steady clock: at a steady
    // pace from its start, its chunks taken at one edge (SteadyTimeOf), or
    // each chunk by its arrival (TimeOf).
    struct Timing {
        enum class Kind { PaceFromStart, PaceFromEnd, Arrival } kind;
        double start; // the pace's start (Start), for the first two
    };
    // The edge's deliveries' median distance from its pace, in seconds.
    double Spread(Edge edge) const {
        std::vector<double> delays = Delays(edge);
        if (delays.empty())
            return 0;
        const auto middle = delays.begin() + static_cast<std::ptrdiff_t>(delays.size() / 2);
        std::nth_element(delays.begin(), middle, delays.end());
        return *middle - Start(edge);
    }
    // The pace of the edge whose deliveries keep to it better, if they keep
    // to it within a millisecond; else each chunk by its arrival. A
    // PulseAudio sink whose clients write over what they queued need not
    // keep one pace in what it hands its monitor (with gtick playing, the
    // recording gained some 400 ppm on the steady clock: a sink that
    // rewinds renders the stretch again): its chunks' arrivals still say
    // when the sink rendered them, a little late, never early.
    Timing ChooseTiming() const {
        const double start = Spread(Edge::ChunkStart), end = Spread(Edge::ChunkEnd);
        if (std::min(start, end) > 0.001)
            return {Timing::Kind::Arrival, 0};
        return start < end ? Timing{Timing::Kind::PaceFromStart, Start(Edge::ChunkStart)}
                           : Timing{Timing::Kind::PaceFromEnd, Start(Edge::ChunkEnd)};
    }
    // The timing a benchmark's caller asked for: "start" or "end" (a steady
    // pace, the chunks taken at that edge), or "" (ChooseTiming).
    Timing TimingFor(const std::string& edge) const {
        if (edge == "start")
            return {Timing::Kind::PaceFromStart, Start(Edge::ChunkStart)};
        if (edge == "end")
            return {Timing::Kind::PaceFromEnd, Start(Edge::ChunkEnd)};
        return ChooseTiming();
    }
    std::chrono::steady_clock::time_point At(const Timing& timing, double index) const {
        return timing.kind == Timing::Kind::Arrival ? TimeOf(index)
                                                    : SteadyTimeOf(index, timing.start);
    }
    static const char* Describe(const Timing& timing) {
        switch (timing.kind) {
        case Timing::Kind::PaceFromStart:
            return "at a steady pace, its chunks taken at their start";
        case Timing::Kind::PaceFromEnd:
            return "at a steady pace, its chunks taken at their end";
        case Timing::Kind::Arrival:
            break;
        }
        return "by each chunk's arrival (no steady pace fits)";
    }

private:
    struct Chunk {
        std::size_t end; // one past its last sample
        std::chrono::steady_clock::time_point arrival;
    };

    void Read() {
        // One read takes all the pipe holds, so a chunk's stamp is its last
        // sample's arrival.
        std::vector<char> buffer(1 << 16);
        std::vector<char> partial;
        for (;;) {
            const ssize_t n = read(fd_, buffer.data(), buffer.size());
            const std::chrono::steady_clock::time_point arrival = std::chrono::steady_clock::now();
            if (n <= 0)
                return;
            partial.insert(partial.end(), buffer.begin(), buffer.begin() + n);
            const std::size_t whole = partial.size() / sizeof(float);
            std::lock_guard lock(mutex_);
            const std::size_t first = samples_.size();
            samples_.resize(first + whole);
            std::memcpy(samples_.data() + first, partial.data(), whole * sizeof(float));
            partial.erase(partial.begin(),
                          partial.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(float)));
            chunks_.push_back({samples_.size(), arrival});
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Chunk> chunks_;
};

} // namespace pendulix::bench
