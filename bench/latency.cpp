// SPDX-License-Identifier: MIT
// Click-to-sound where the listener is: from the PlayTone call to the tone's
// onset (where its first edge crosses half the wave's level) in what the sink
// plays, through the program's real sound path wired as the program wires it,
// without a window. Run it against a private PulseAudio null sink "rec":
//   bench/with_null_sink.sh build/bench/bench_latency
//
// The sink's monitor is recorded by parec, which hands its output over about
// 1 ms at a time; this program stamps each chunk's arrival on the steady
// clock, and a sample's moment at the sink is its chunk's arrival less the
// samples after it in the chunk. That over-estimates by the time the sound
// takes from the sink through parec and the pipe, never under. The record
// stream's 1 ms latency also makes the null sink take its input in 1 ms
// steps, so what reaches the monitor is what the sink plays within about a
// millisecond.
//
// Two groups: 200 tones at random 100-400 ms apart (the stream playing), and
// 10 first clicks after an idle stretch (the stream corked, as it is after
// about 2 s of quiet), 100 to 1000 ms after the cork. Prints median and max of
// each, and the output's figures.
#include "app/SoundPath.h"
#include "sound/PlayTone.h"
#include "tools/ToneAnalysis.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

extern char** environ;

using namespace pendulix;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRate = 48000.0;

// The sink's monitor as parec delivers it, each chunk stamped on arrival.
class Monitor {
public:
    Monitor() {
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
                        const_cast<char*>("--rate=48000"),
                        const_cast<char*>("--channels=1"),
                        const_cast<char*>("--raw"),
                        const_cast<char*>("--latency-msec=1"),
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
    ~Monitor() {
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
    Clock::time_point TimeOf(double index) const {
        const auto chunk =
            std::upper_bound(chunks_.begin(), chunks_.end(), index, [](double i, const Chunk& c) {
                return i < static_cast<double>(c.end);
            });
        if (chunk == chunks_.end())
            return Clock::time_point::max();
        const double after = static_cast<double>(chunk->end) - 1 - index;
        return chunk->arrival - std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(after / kRate));
    }

private:
    struct Chunk {
        std::size_t end; // one past its last sample
        Clock::time_point arrival;
    };

    void Read() {
        // One read takes all the pipe holds, so a chunk's stamp is its last
        // sample's arrival.
        std::vector<char> buffer(1 << 16);
        std::vector<char> partial;
        for (;;) {
            const ssize_t n = read(fd_, buffer.data(), buffer.size());
            const Clock::time_point arrival = Clock::now();
            if (n <= 0)
                return;
            partial.insert(partial.end(), buffer.begin(), buffer.begin() + n);
            const std::size_t whole = partial.size() / sizeof(float);
            std::lock_guard lock(mutex_);
            const std::size_t first = samples_.size();
            samples_.resize(first + whole);
            std::memcpy(samples_.data() + first, partial.data(), whole * sizeof(float));
            partial.erase(partial.begin(), partial.begin() + whole * sizeof(float));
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

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void PrintGroup(const char* name, std::vector<double> latencies, std::size_t asked) {
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("%s: none of %zu heard\n", name, asked);
        return;
    }
    std::printf("%s: %zu of %zu heard; median %.2f ms, max %.2f ms, min %.2f ms\n", name,
                latencies.size(), asked, latencies[latencies.size() / 2], latencies.back(),
                latencies.front());
}

} // namespace

int main() {
    Monitor monitor;
    if (!monitor.Running()) {
        std::fprintf(stderr, "cannot run parec\n");
        return 1;
    }

    SoundPath sound;
    SoundOutput& output = sound.output;
    output.Start();

    for (int i = 0; i < 100 && !output.Snapshot().connected; ++i)
        std::this_thread::sleep_for(50ms);
    if (!output.Snapshot().connected) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    // A new stream on a null sink is held back for about 1.5 s; tones keep
    // the stream from resting meanwhile, and give the frame map its readings.
    // They are not counted.
    const Clock::time_point settled = Clock::now() + 3s;
    while (Clock::now() < settled) {
        PlayTone(1000, 1);
        std::this_thread::sleep_for(250ms);
    }
    std::this_thread::sleep_for(500ms);
    if (monitor.Samples() == 0) {
        std::fprintf(stderr, "no recording of the sink \"rec\"\n");
        return 1;
    }

    struct Call {
        Clock::time_point at;
        int afterCorkMs; // -1 while the stream plays
    };
    std::vector<Call> calls;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gapMs(100, 400);
    for (int i = 0; i < 200; ++i) {
        const Clock::time_point at = Clock::now();
        calls.push_back({at, -1});
        PlayTone(1000, 1);
        std::this_thread::sleep_until(at + std::chrono::milliseconds(gapMs(random)));
    }
    // The idle clicks come 100, 200, ... 1000 ms after the cork: the first
    // ones while what was rendered ahead before it has not yet been reached.
    int neverCorked = 0;
    for (int i = 1; i <= 10; ++i) {
        const Clock::time_point quietFrom = Clock::now();
        while (!output.Snapshot().corked && Clock::now() - quietFrom < 5s)
            std::this_thread::sleep_for(5ms);
        if (!output.Snapshot().corked)
            ++neverCorked;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * i));
        calls.push_back({Clock::now(), 100 * i});
        PlayTone(1000, 1);
    }
    std::this_thread::sleep_for(500ms);
    const SoundOutput::Figures figures = output.Snapshot();
    const std::vector<float> recording = monitor.Stop();

    // Each call's tone is the first one heard after it, if that comes before
    // the next call.
    const std::vector<MeasuredTone> tones = FindTones(recording, kRate);
    std::vector<Clock::time_point> onsets;
    for (const MeasuredTone& tone : tones)
        onsets.push_back(monitor.TimeOf(tone.onsetSeconds * kRate));
    std::vector<double> playing, afterIdle;
    std::printf("latency PlayTone -> tone's onset at the sink (an over-estimate by the "
                "monitor's way to this program)\n");
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto onset = std::lower_bound(onsets.begin(), onsets.end(), calls[i].at);
        const Clock::time_point before =
            i + 1 < calls.size() ? calls[i + 1].at : Clock::time_point::max();
        const bool heard = onset != onsets.end() && *onset < before;
        const double ms = heard ? Ms(*onset - calls[i].at) : 0;
        if (heard)
            (calls[i].afterCorkMs < 0 ? playing : afterIdle).push_back(ms);
        if (calls[i].afterCorkMs >= 0 && heard)
            std::printf("  click %4d ms after the cork: %.2f ms\n", calls[i].afterCorkMs, ms);
        else if (calls[i].afterCorkMs >= 0)
            std::printf("  click %4d ms after the cork: not heard\n", calls[i].afterCorkMs);
    }
    PrintGroup("stream playing, 100-400 ms apart", playing, 200);
    PrintGroup("first click after an idle stretch (corked)", afterIdle, 10);
    if (neverCorked > 0)
        std::printf("  the stream had not corked before %d of those clicks\n", neverCorked);
    std::printf("output: lead %.1f ms, writes %llu, rewrites %llu, corks %llu, uncorks %llu, "
                "stalls %llu, rewriting %s\n",
                figures.leadMs, static_cast<unsigned long long>(figures.writes),
                static_cast<unsigned long long>(figures.rewrites),
                static_cast<unsigned long long>(figures.corks),
                static_cast<unsigned long long>(figures.uncorks),
                static_cast<unsigned long long>(figures.stalls), figures.rewriting ? "yes" : "no");
    std::printf("late writes %llu, dropped writes %llu\n",
                static_cast<unsigned long long>(sound.speaker.LateWrites()),
                static_cast<unsigned long long>(sound.machine.DroppedWrites()));
    output.Stop();
    return 0;
}
