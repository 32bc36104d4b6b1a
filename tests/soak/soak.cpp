// SPDX-License-Identifier: MIT
// The metronome left running: the real main window (offscreen), its real
// timer ticking on the sound clock, the tone protocol and the program's sound
// path (port bus, event queue, placement, renderer), recorded from a device
// thread that asks for 10 ms every 10 ms of the system clock and tells the
// frame map what it plays, as the sound output does, at 400 bpm. The
// recording is analysed as it comes, window by window, so the run's own
// memory stays flat. It fails (exit code 1) when
//  - a beat is missing or doubled: every tick's tone must be in the recording,
//    each one interval after the one before;
//  - a window's onsets stray from their best-fit grid by more than 0.5 us RMS
//    or 1 us at worst: every beat carries its frame on the timer's grid, so
//    all that is left is each write's rounding to a tick of the interval
//    timer (up to 0.42 us: a 150 ms beat is 178977.25 ticks, so the rounding
//    repeats every four beats), a little enlarged by the analysis, which
//    interpolates the edge between samples (0.42 us RMS, 0.63 us at worst in
//    every window);
//  - a write came too late for its frame, or was dropped;
//  - resident memory grows by more than 1 MB after a 30 s warm-up;
//  - the port event queue grows: any window's deepest queue more than one
//    tone's writes deeper than the first window's (a late device request can
//    find one tone's writes waiting beside the next ones; a leak would grow
//    without bound).
//
// usage: pendulix_soak [--seconds N] [--record FILE]
//   N: how long the metronome runs (default 600: ten minutes)
//   FILE: keeps the whole recording there (raw 32-bit float mono, 48 kHz)
#include "platform/machine/Machine.h"
#include "platform/shell/TApplication.h"
#include "platform/speaker/crossing/FrameMap.h"
#include "platform/speaker/crossing/OutputState.h"
#include "platform/speaker/crossing/PortEvents.h"
#include "platform/speaker/crossing/SoundClock.h"
#include "platform/speaker/crossing/SpeakerPortBus.h"
#include "platform/speaker/render/SpeakerRenderer.h"
#include "platform/speaker/render/SpeakerSource.h"
#include "sound/PlayTone.h"
#include "sound/Ports.h"
#include "tools/ToneAnalysis.h"
#include "ui/Unit1.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pendulix;
using Clock = std::chrono::steady_clock;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the run checks what it is there for, that every beat
// is heard once and nothing is dropped: its quarantine of freed memory makes
// resident memory grow by design, and its slowdown can hold the UI thread past
// the lead now and then, which starts a beat late. Both figures are printed;
// the timing and memory targets are for the real build.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr double kRate = 48000.0;
constexpr int kFrames = 480;
// The device renders one request ahead of what it plays; the lead covers
// that, the request being taken, and 5 ms for the device thread's and the UI
// thread's wake-ups: 25 ms, what the sound output uses.
constexpr double kLeadFrames = 2 * kFrames + 240;
constexpr double kRmsLimitUs = 0.5;
constexpr double kMaxLimitUs = 1.0;
// Memory is compared from here on: the first windows still allocate.
constexpr double kWarmUpSeconds = 30;

// Counts the tones the program asks for while passing every write on.
class CountingBus : public IPortBus {
public:
    explicit CountingBus(SpeakerPortBus& inner) : inner_(inner) {}
    void Out(std::uint16_t port, std::uint8_t value) override {
        if (port == 0x61 && (value & 3) == 3)
            tones.fetch_add(1, std::memory_order_relaxed);
        inner_.Out(port, value);
    }
    std::uint8_t In(std::uint16_t port) override { return inner_.In(port); }
    std::atomic<long> tones{0};

private:
    SpeakerPortBus& inner_;
};

// A sound device paced by the system clock, serving the source as the sound
// output does: every request takes the writes waiting, renders the next
// 10 ms and lets go of what lies before it, and tells the frame map which
// frame is being heard (the one request before). What it renders goes into a
// buffer of fixed capacity that the analysis empties. Only a request takes
// writes from the queue, so the queue is at its deepest just before one: the
// device keeps the deepest it found.
class Device {
public:
    Device(ISoundSource& source, FrameMap& map, const PortEventQueue& writes)
        : source_(source), map_(map), writes_(writes) {
        recorded_.reserve(kCapacity);
        thread_ = std::thread([this] { Run(); });
    }
    ~Device() {
        stop_ = true;
        thread_.join();
    }
    // Appends what was recorded since the last call to out.
    void TakeInto(std::vector<float>& out) {
        std::lock_guard lock(mutex_);
        out.insert(out.end(), recorded_.begin(), recorded_.end());
        recorded_.clear();
    }
    bool Overflowed() const { return overflowed_; }
    // The deepest queue of writes a request found since the last call.
    std::size_t TakeDeepest() { return deepest_.exchange(0, std::memory_order_relaxed); }

private:
    static constexpr std::size_t kCapacity = 48000 * 60;
    static constexpr auto kPeriod = std::chrono::milliseconds(10);

    void Run() {
        std::vector<float> buffer(kFrames);
        const auto start = Clock::now();
        for (std::int64_t request = 0; !stop_; ++request) {
            std::this_thread::sleep_until(start + request * kPeriod);
            const std::int64_t first = request * kFrames;
            const std::size_t depth = writes_.Size();
            if (depth > deepest_.load(std::memory_order_relaxed))
                deepest_.store(depth, std::memory_order_relaxed);
            source_.Take(std::max(first, source_.RenderedTo()));
            source_.Render(first, buffer.data(), kFrames);
            source_.Forget(first + kFrames);
            map_.Observe(Clock::now(), static_cast<double>(first - kFrames));
            std::lock_guard lock(mutex_);
            if (recorded_.size() + kFrames > kCapacity)
                overflowed_ = true;
            else
                recorded_.insert(recorded_.end(), buffer.begin(), buffer.end());
        }
    }

    ISoundSource& source_;
    FrameMap& map_;
    const PortEventQueue& writes_;
    std::atomic<std::size_t> deepest_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> overflowed_{false};
    std::mutex mutex_;
    std::vector<float> recorded_;
    std::thread thread_;
};

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void RunFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The onsets of the tones heard so far, taken from the recording as it comes.
class Onsets {
public:
    // keep: a file to write the whole recording to (raw 32-bit float mono at
    // 48 kHz), or empty.
    explicit Onsets(const std::string& keep) {
        pending_.reserve(48000 * 60);
        if (!keep.empty())
            keep_.open(keep, std::ios::binary);
    }
    // Takes what the device recorded; tones that may still be sounding at the
    // end stay pending until the next call, or until final.
    void Take(Device& device, bool final) {
        const std::size_t before = pending_.size();
        device.TakeInto(pending_);
        if (keep_)
            keep_.write(reinterpret_cast<const char*>(pending_.data() + before),
                        static_cast<std::streamsize>((pending_.size() - before) * sizeof(float)));
        const auto tones = FindTones(pending_, kRate);
        const double tail = static_cast<double>(pending_.size()) / kRate - 0.1;
        double consumed = 0;
        for (const MeasuredTone& tone : tones) {
            if (!final && tone.onsetSeconds + tone.lengthSeconds > tail)
                break;
            // The analysis scales its threshold to what it is given: a stretch
            // that holds no tone, only the last one's fading tail, would show
            // that tail as a tone. A beat sounds at the speaker's full level.
            if (tone.peak < 0.5 * SpeakerRenderer::kAmplitude)
                continue;
            onsets.push_back(offset_ + tone.onsetSeconds);
            consumed = tone.onsetSeconds + tone.lengthSeconds + 0.01;
        }
        const auto drop = std::min(pending_.size(), static_cast<std::size_t>(consumed * kRate));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
        offset_ += static_cast<double>(drop) / kRate;
    }
    std::vector<double> onsets;

private:
    std::vector<float> pending_;
    double offset_ = 0;
    std::ofstream keep_;
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 600;
    std::string keep;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--record") == 0)
            keep = argv[i + 1];
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", "/nonexistent-pendulix-soak"); // read nothing, write nothing
    TApplication app(argc, argv);
    Application->SetTitle(QStringLiteral("Pendulix v1.01"));

    FrameMap frames;
    PortEventQueue writes;
    OutputState state(writes.Bell());
    SoundClock clock(frames, &state);
    SpeakerSource speaker(writes, state, kLeadFrames);
    SpeakerPortBus ports(clock, writes, state);
    CountingBus bus(ports);
    ScopedMachine installed(bus, ports);
    Device device(speaker, frames, writes);

    Application->CreateForm(PendixFrm);
    PendixFrm->show();
    PendixFrm->Tempo->SetValue(400);
    PendixFrm->Beats->SetValue(4);
    PendixFrm->bpLen->SetValue(1);
    // The beat display on show, so every tick also repaints a ball.
    PendixFrm->btView->click();
    RunFor(3); // the frame map takes the device's rate from 2 s of readings

    const double intervalS = std::trunc(60000.0 / 400) / 1000; // 150 ms
    constexpr double kWindowSeconds = 10;
    Onsets heard(keep);
    PendixFrm->btRun->click();
    device.TakeDeepest();
    long rssAfterWarmUp = -1, rssMax = 0;
    std::size_t depthFirst = 0, depthWorst = 0;
    double rmsWorstUs = 0, maxWorstUs = 0;
    bool failed = false;
    std::size_t checked = 0; // onsets already checked against their window's grid
    const auto start = Clock::now();
    std::printf("%8s %7s %11s %9s %9s %10s %8s\n", "time s", "beats", "grid ppm", "rms us",
                "max us", "rss kB", "queue");
    for (double t = kWindowSeconds; t <= seconds + 1e-9; t += kWindowSeconds) {
        RunFor(
            std::chrono::duration<double>(start + std::chrono::duration<double>(t) - Clock::now())
                .count());
        heard.Take(device, false);
        const std::size_t depth = device.TakeDeepest();
        if (t <= kWindowSeconds)
            depthFirst = depth;
        depthWorst = std::max(depthWorst, depth);
        const long rss = ResidentKilobytes();
        if (t >= kWarmUpSeconds && rssAfterWarmUp < 0)
            rssAfterWarmUp = rss;
        rssMax = std::max(rssMax, rss);
        const std::size_t n = heard.onsets.size() - checked;
        const GridFit fit = FitGrid(heard.onsets.data() + checked, n);
        const double rmsUs = fit.rmsSeconds * 1e6, maxUs = fit.maxSeconds * 1e6;
        const double ppm = n >= 3 ? (fit.intervalSeconds / intervalS - 1) * 1e6 : 0;
        if (n >= 3) {
            rmsWorstUs = std::max(rmsWorstUs, rmsUs);
            maxWorstUs = std::max(maxWorstUs, maxUs);
            if (!kSanitized && (rmsUs > kRmsLimitUs || maxUs > kMaxLimitUs))
                failed = true;
        }
        for (std::size_t i = std::max<std::size_t>(checked, 1); i < heard.onsets.size(); ++i) {
            const double gap = heard.onsets[i] - heard.onsets[i - 1];
            if (gap > intervalS * 1.5 || gap < intervalS * 0.5)
                std::printf("  beat %zu at %.6f s comes %.3f ms after the one before\n", i,
                            heard.onsets[i], gap * 1000);
        }
        checked = heard.onsets.size();
        std::printf("%8.0f %7zu %+11.4f %9.3f %9.3f %10ld %8zu%s\n", t, heard.onsets.size(), ppm,
                    rmsUs, maxUs, rss, depth, t <= kWarmUpSeconds ? "  (warm-up)" : "");
        std::fflush(stdout);
    }
    PendixFrm->btRun->click();
    RunFor(0.5);
    heard.Take(device, true);

    // Every tick's tone is there, each one interval after the one before.
    const long asked = bus.tones.load();
    long missing = 0, doubled = 0;
    for (std::size_t i = 1; i < heard.onsets.size(); ++i) {
        const double gap = heard.onsets[i] - heard.onsets[i - 1];
        if (gap > intervalS * 1.5)
            missing += std::lround(gap / intervalS) - 1;
        else if (gap < intervalS * 0.5)
            ++doubled;
    }
    std::printf("\ntones asked for %ld, heard %zu; gaps of a missing beat %ld, doubled %ld\n",
                asked, heard.onsets.size(), missing, doubled);
    std::printf("worst window: rms %.3f us, max %.3f us (limits %.1f, %.1f)\n", rmsWorstUs,
                maxWorstUs, kRmsLimitUs, kMaxLimitUs);
    const std::uint64_t late = speaker.LateWrites(), dropped = ports.DroppedWrites();
    std::printf("late writes %llu, dropped writes %llu, recording overflowed: %s\n",
                static_cast<unsigned long long>(late), static_cast<unsigned long long>(dropped),
                device.Overflowed() ? "yes" : "no");
    if (missing != 0 || doubled != 0 || asked != static_cast<long>(heard.onsets.size()) ||
        dropped != 0 || device.Overflowed() || (!kSanitized && late != 0))
        failed = true;
    constexpr std::size_t kToneWrites = 5; // speaker on, counter mode, two divisor bytes, off
    if (depthWorst > depthFirst + kToneWrites) {
        std::printf("the port event queue grew deeper: %zu writes in the first window, %zu later\n",
                    depthFirst, depthWorst);
        failed = true;
    }
    if (!kSanitized && rssAfterWarmUp >= 0) {
        const long growth = rssMax - rssAfterWarmUp;
        std::printf("resident memory after warm-up %ld kB, largest %ld kB, growth %ld kB\n",
                    rssAfterWarmUp, rssMax, growth);
        if (growth > 1024)
            failed = true;
    }
    std::printf("%s\n", failed ? "FAILED" : "passed");
    delete PendixFrm;
    return failed ? 1 : 0;
}
