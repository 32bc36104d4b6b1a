// Beat timing of the whole metronome: the real main window (offscreen), its
// real timer, the tone protocol, the speaker emulation and the renderer, with
// the sound recorded from a device that asks for 10 ms every 10 ms of the
// system clock, as a sound card paced by it would. For 60, 120 and 400 bpm it
// prints the best-fit grid of the beats' onsets against the nominal interval,
// and the onsets' jitter from that grid; side by side, the same for a baseline
// rendered from the same port writes stamped with the wall-clock time at which
// they were made. Then the process's CPU time per minute at 120 bpm.
//
// usage: bench_beat_timing [BEATS]   (default 200 beats per tempo)
#include "platform/speaker/EventClock.h"
#include "platform/speaker/SpeakerEngine.h"
#include "platform/widgets/TApplication.h"
#include "sound/Ports.h"
#include "tools/ToneAnalysis.h"
#include "ui/Unit1.h"

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace pendulix;
using Clock = std::chrono::steady_clock;

namespace {

// Hands every write to two engines: one with the event clock's logical
// stamps, one with the wall-clock time of the write.
class TeeBus : public IPortBus {
public:
    TeeBus(SpeakerEngine& logical, SpeakerEngine& wall) : logical_(logical), wall_(wall) {}
    void Out(std::uint16_t port, std::uint8_t value) override {
        if (port == 0x61)
            control_ = value;
        logical_.Post({EventClock::Instance().Now(), port, value});
        wall_.Post({Clock::now(), port, value});
    }
    std::uint8_t In(std::uint16_t port) override { return port == 0x61 ? control_ : 0xFF; }

private:
    SpeakerEngine& logical_;
    SpeakerEngine& wall_;
    std::uint8_t control_ = 0;
};

// A sound device paced by the system clock: 480 frames every 10 ms.
class Device {
public:
    Device(SpeakerEngine& a, SpeakerEngine& b) : a_(a), b_(b), thread_([this] { Run(); }) {}
    ~Device() {
        stop_ = true;
        thread_.join();
    }
    std::vector<float> TakeA() {
        std::lock_guard lock(mutex_);
        return std::move(recA_);
    }
    std::vector<float> TakeB() {
        std::lock_guard lock(mutex_);
        return std::move(recB_);
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        recA_.clear();
        recB_.clear();
        recA_.reserve(48000 * 240);
        recB_.reserve(48000 * 240);
    }

private:
    void Run() {
        std::vector<float> a(480), b(480);
        {
            // Room for the longest run (200 beats at 60 bpm), so recording
            // never copies while it measures.
            std::lock_guard lock(mutex_);
            recA_.reserve(48000 * 240);
            recB_.reserve(48000 * 240);
        }
        auto next = Clock::now();
        while (!stop_) {
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            a_.Render(a.data(), 480, now);
            b_.Render(b.data(), 480, now);
            {
                std::lock_guard lock(mutex_);
                recA_.insert(recA_.end(), a.begin(), a.end());
                recB_.insert(recB_.end(), b.begin(), b.end());
            }
            next += std::chrono::milliseconds(10);
        }
    }
    SpeakerEngine& a_;
    SpeakerEngine& b_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<float> recA_, recB_;
    std::thread thread_;
};

struct BeatFit {
    std::size_t beats = 0;
    double intervalMs = 0;
    double rmsUs = 0;
    double maxUs = 0;
};

BeatFit FitBeats(const std::vector<float>& recording) {
    std::vector<double> onsets;
    for (const MeasuredTone& tone : FindTones(recording, 48000.0))
        onsets.push_back(tone.onsetSeconds);
    const GridFit grid = FitGrid(onsets.data(), onsets.size());
    return {onsets.size(), grid.intervalSeconds * 1000, grid.rmsSeconds * 1e6,
            grid.maxSeconds * 1e6};
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RunFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    const int beats = argc > 1 ? std::atoi(argv[1]) : 200;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    Application->SetTitle(QStringLiteral("Pendulix v1.01"));
    SpeakerEngine logical, wall;
    TeeBus bus(logical, wall);
    SetPortBus(&bus);
    Device device(logical, wall);
    Application->CreateForm(PendixFrm);
    PendixFrm->show();
    // Let the clock map settle on the device before measuring.
    RunFor(10);

    std::printf("%5s %6s | %-40s | %-40s | %s\n", "bpm", "beats", "logical stamps (the program)",
                "wall-clock stamps (baseline)", "jitter ratio");
    std::printf("%5s %6s | %12s %9s %8s %8s | %12s %9s %8s %8s | %s\n", "", "", "grid ms", "ppm",
                "rms us", "max us", "grid ms", "ppm", "rms us", "max us", "rms / max");
    double cpuPerMinute = 0;
    for (int tempo : {60, 120, 400}) {
        PendixFrm->Tempo->SetValue(tempo);
        PendixFrm->Beats->SetValue(4);
        PendixFrm->bpLen->SetValue(1);
        const double nominalMs = std::trunc(60000.0 / tempo);
        device.Clear();
        const double cpuBefore = CpuSeconds();
        PendixFrm->btRun->click();
        RunFor(beats * nominalMs / 1000.0 + 0.2);
        PendixFrm->btRun->click();
        const double cpu = CpuSeconds() - cpuBefore;
        if (tempo == 120)
            cpuPerMinute = cpu * 60000.0 / (beats * nominalMs);
        RunFor(0.3);
        const BeatFit a = FitBeats(device.TakeA());
        const BeatFit b = FitBeats(device.TakeB());
        std::printf(
            "%5d %6zu | %12.6f %9.3f %8.2f %8.2f | %12.6f %9.3f %8.2f %8.2f | %.1f / %.1f\n", tempo,
            a.beats, a.intervalMs, (a.intervalMs / nominalMs - 1) * 1e6, a.rmsUs, a.maxUs,
            b.intervalMs, (b.intervalMs / nominalMs - 1) * 1e6, b.rmsUs, b.maxUs, b.rmsUs / a.rmsUs,
            b.maxUs / a.maxUs);
        std::fflush(stdout);
    }
    std::printf("\nlate starts: %llu (baseline %llu)\n",
                static_cast<unsigned long long>(logical.LateEvents()),
                static_cast<unsigned long long>(wall.LateEvents()));
    std::printf("CPU at 120 bpm, whole process (window, timer, two engines and the device "
                "thread): %.3f s per minute = %.3f %% of one core\n",
                cpuPerMinute, cpuPerMinute / 60 * 100);
    SetPortBus(nullptr);
    delete PendixFrm;
    return 0;
}
