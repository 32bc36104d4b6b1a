// SPDX-License-Identifier: MIT
// What the listener hears against what is pressed: a metronome's Run and Stop
// pressed through the X server's XTest extension, each press stamped on the
// steady clock as it is sent, against the beats as they are heard at the
// sink.
//   bench_presses run|stop pendulix|gtick WINDOW COUNT INTERVAL_MS SEED
//                 [RECORD_MS [start|end]]
// WINDOW is the metronome's main window (X id), shown in a virtual X server,
// its sound on the null sink "rec"; bench/stop.sh and bench/first_beat.sh set
// that up. INTERVAL_MS is the interval between its beats as the program
// times them.
//
// The press: for Pendulix a click (button 1 down and up at once) on the
// middle of its run button, where the form the program builds puts it
// (MainForm.h), the pointer moved there beforehand (a button the pointer has
// just entered repaints first, which would hold the click up); for gtick its
// Start (and Stop) key, Ctrl+S, with the input focus on its window. The
// events leave in one write to the X server, and the stamp is taken just
// before that write.
//
// The sound: the null sink's monitor recorded at RECORD_MS (1 unless given;
// SinkMonitor.h), its chunks taken as handed over at their start or their
// end; unless told which, the recording is put on the steady clock as
// SinkMonitor::ChooseTiming finds it fits (on PulseAudio, where often no
// steady pace fits it, each chunk is taken by its arrival). Pendulix's beats
// are square-wave tones, from where the first edge crosses half the wave's
// level to where the last falls through it (FindTones); gtick's a sampled
// click, from its onset (FindClickOnsets) to the last sample above a tenth
// of the recording's peak before 5 ms below it.
//
// One Run and Stop first, not measured: on a null sink a stream's first
// sound may be held back a while, which no sound card does. Then, COUNT
// times, a pause of a random part of an interval (so that the presses fall
// at every point of the server's cycle), Run, and:
//   run:  Stop an interval and 0.7 s after Run; prints, per Run, the time
//         from the press to the first beat's onset.
//   stop: Stop at 3 intervals and a random part of one after Run (uniform
//         over the interval); prints, per Stop, the beats that start after
//         the press, when the last sound ends after it (0 if none ends after
//         it), and where the press fell in the beat as heard (the time since
//         the onset of the beat heard last before it, over the interval).
// Then 1.2 s for whatever the Stop leaves to sound. The random numbers come
// from SEED (printed), so a run can be repeated. Each line of figures starts
// with a word the scripts read: "run", "stop", "runs", "stops".
//
// With BENCH_PRESSES_KEEP=PATH in the environment the recording is kept in
// PATH (raw 32-bit float mono, as parec writes it) and the presses in
// PATH.presses, one a line: "run" or "stop" and its place in the recording
// in seconds.
#include "MainForm.h"
#include "SinkMonitor.h"
#include "platform/machine/SampleRate.h"
#include "tools/ToneAnalysis.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace pendulix;
using namespace std::chrono_literals;
using bench::Clock;
using bench::FromMs;
using bench::Ms;

namespace {

// One sound at the sink, on the steady clock.
struct Sound {
    Clock::time_point onset;
    Clock::time_point end;
};

// Presses the metronome's Run/Stop through XTest.
class Presser {
public:
    Presser(Display* display, Window window, bool gtick) : display_(display), gtick_(gtick) {
        if (gtick_) {
            control_ = XKeysymToKeycode(display_, XK_Control_L);
            s_ = XKeysymToKeycode(display_, XK_s);
            XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
        } else {
            XWindowAttributes attributes;
            XGetWindowAttributes(display_, window, &attributes);
            const bench::MainForm form = bench::ReadMainForm();
            const bench::FormRect& button = form.runButton;
            // The toolbar lies right above the pages, which end where the
            // window does.
            const int toolbarTop = attributes.height - form.beatPageHeight - form.toolbarHeight;
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(display_, window, DefaultRootWindow(display_),
                                  button.left + button.width / 2,
                                  toolbarTop + button.top + button.height / 2, &x, &y, &child);
            XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        }
        XSync(display_, False);
    }

    // Sends the press; returns the moment it was sent.
    Clock::time_point Press() {
        if (gtick_) {
            XTestFakeKeyEvent(display_, control_, True, CurrentTime);
            XTestFakeKeyEvent(display_, s_, True, CurrentTime);
            XTestFakeKeyEvent(display_, s_, False, CurrentTime);
            XTestFakeKeyEvent(display_, control_, False, CurrentTime);
        } else {
            XTestFakeButtonEvent(display_, 1, True, CurrentTime);
            XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        }
        const Clock::time_point sent = Clock::now();
        XFlush(display_);
        return sent;
    }

private:
    Display* display_;
    bool gtick_;
    KeyCode control_ = 0, s_ = 0;
};

std::vector<Sound> FindSounds(const std::vector<float>& recording, bool clicks,
                              const bench::SinkMonitor& monitor,
                              const bench::SinkMonitor::Timing& timing) {
    const auto at = [&](double seconds) { return monitor.At(timing, seconds * kSampleRateHz); };
    std::vector<Sound> sounds;
    if (!clicks) {
        for (const MeasuredTone& tone : FindTones(recording, kSampleRateHz))
            sounds.push_back({at(tone.onsetSeconds), at(tone.onsetSeconds + tone.lengthSeconds)});
        return sounds;
    }
    float peak = 0;
    for (const float v : recording)
        peak = std::max(peak, std::abs(v));
    const float level = 0.1f * peak;
    const auto quietEnd = static_cast<std::size_t>(0.005 * kSampleRateHz);
    for (const double onset : FindClickOnsets(recording, kSampleRateHz)) {
        std::size_t last = static_cast<std::size_t>(onset * kSampleRateHz);
        for (std::size_t i = last, quiet = 0; i < recording.size() && quiet < quietEnd; ++i) {
            if (std::abs(recording[i]) >= level) {
                last = i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        sounds.push_back({at(onset), at(static_cast<double>(last + 1) / kSampleRateHz)});
    }
    return sounds;
}

struct Summary {
    double median, min, max;
};

Summary Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7 || argc > 9 || std::atoi(argv[4]) < 1 ||
        (std::string(argv[1]) != "run" && std::string(argv[1]) != "stop") ||
        (std::string(argv[2]) != "pendulix" && std::string(argv[2]) != "gtick")) {
        std::fprintf(stderr,
                     "usage: %s run|stop pendulix|gtick WINDOW COUNT INTERVAL_MS SEED "
                     "[RECORD_MS [start|end]]\n",
                     argv[0]);
        return 2;
    }
    const int recordMs = argc >= 8 ? std::atoi(argv[7]) : 1;
    const std::string edgeAsked = argc == 9 ? argv[8] : "";
    const bool stopMode = std::string(argv[1]) == "stop";
    const bool gtick = std::string(argv[2]) == "gtick";
    const Window window = std::strtoul(argv[3], nullptr, 0);
    const int count = std::atoi(argv[4]);
    const double intervalMs = std::atof(argv[5]);
    const unsigned long seed = std::strtoul(argv[6], nullptr, 0);
    const Clock::duration interval = FromMs(intervalMs);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "the X server has no XTest extension\n");
        return 1;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fprintf(stderr, "no window %s\n", argv[3]);
        return 1;
    }
    Presser presser(display, window, gtick);

    bench::SinkMonitor monitor(recordMs);
    if (!monitor.Running()) {
        std::fprintf(stderr, "cannot run parec\n");
        return 1;
    }
    std::this_thread::sleep_for(500ms);

    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Clock::duration rest = 1200ms;

    presser.Press();
    std::this_thread::sleep_for(interval + 1000ms);
    presser.Press();
    std::this_thread::sleep_for(rest);

    std::vector<Clock::time_point> runs, stops;
    std::vector<double> plannedPhases;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(FromMs(unit(random) * intervalMs));
        const Clock::time_point run = presser.Press();
        runs.push_back(run);
        double phase = 0;
        if (stopMode) {
            phase = unit(random);
            std::this_thread::sleep_until(run + FromMs((3 + phase) * intervalMs));
        } else {
            std::this_thread::sleep_until(run + interval + 700ms);
        }
        plannedPhases.push_back(phase);
        stops.push_back(presser.Press());
        std::this_thread::sleep_for(rest);
    }
    const std::vector<float> recording = monitor.Stop();
    XCloseDisplay(display);

    using Edge = bench::SinkMonitor::Edge;
    const bench::SinkMonitor::Timing timing = monitor.TimingFor(edgeAsked);
    const std::vector<Sound> sounds = FindSounds(recording, gtick, monitor, timing);
    if (const char* keep = std::getenv("BENCH_PRESSES_KEEP")) {
        if (std::FILE* raw = std::fopen(keep, "wb")) {
            std::fwrite(recording.data(), sizeof(float), recording.size(), raw);
            std::fclose(raw);
        }
        if (std::FILE* list = std::fopen((std::string(keep) + ".presses").c_str(), "w")) {
            const auto seconds = [](Clock::time_point t) {
                return std::chrono::duration<double>(t.time_since_epoch()).count();
            };
            // The steady clock's moment of the recording's first sample.
            const double first = seconds(monitor.At(timing, 0));
            for (std::size_t i = 0; i < runs.size(); ++i)
                std::fprintf(list, "run %.6f\nstop %.6f\n", seconds(runs[i]) - first,
                             seconds(stops[i]) - first);
            std::fclose(list);
        }
    }
    std::printf("seed %lu; %zu sounds heard; the recording put on the steady clock %s (the "
                "chunks' median distance from a steady pace: %.1f ms at their start, %.1f ms at "
                "their end)\n",
                seed, sounds.size(), bench::SinkMonitor::Describe(timing),
                1000 * monitor.Spread(Edge::ChunkStart), 1000 * monitor.Spread(Edge::ChunkEnd));

    // The sounds from a press up to the next Run (or the recording's end).
    const auto until = [&](std::size_t i) {
        return i + 1 < runs.size() ? runs[i + 1] : Clock::time_point::max();
    };
    if (!stopMode) {
        std::vector<double> firsts;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto first = std::find_if(sounds.begin(), sounds.end(),
                                            [&](const Sound& s) { return s.onset > runs[i]; });
            if (first == sounds.end() || first->onset >= stops[i]) {
                std::printf("run %2zu: no beat before the Stop\n", i + 1);
                continue;
            }
            firsts.push_back(Ms(first->onset - runs[i]));
            std::printf("run %2zu: first beat %.1f ms after Run\n", i + 1, firsts.back());
        }
        if (firsts.empty()) {
            std::printf("runs %d, no first beat heard\n", count);
            return 1;
        }
        const Summary s = Summarise(firsts);
        std::printf("runs %d, heard %zu; Run to the first beat: median %.1f ms, min %.1f, max "
                    "%.1f; median less the interval (%.1f ms) %+.1f ms\n",
                    count, firsts.size(), s.median, s.min, s.max, intervalMs,
                    s.median - intervalMs);
        return 0;
    }

    int stopsWithLate = 0, lateBeats = 0;
    std::vector<double> ends;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        int late = 0, before = 0;
        double end = 0;
        std::optional<Clock::time_point> lastOnset;
        for (const Sound& s : sounds) {
            if (s.onset <= runs[i] || s.onset >= until(i))
                continue;
            if (s.onset > stops[i]) {
                ++late;
            } else {
                ++before;
                lastOnset = s.onset;
            }
            if (s.end > stops[i])
                end = std::max(end, Ms(s.end - stops[i]));
        }
        stopsWithLate += late > 0;
        lateBeats += late;
        ends.push_back(end);
        char heard[32] = "-";
        if (lastOnset)
            std::snprintf(heard, sizeof heard, "%.2f", Ms(stops[i] - *lastOnset) / intervalMs);
        std::printf("stop %2zu: at phase %s of the beat as heard (%.2f of the timer's), %d "
                    "beats before it, %d starting after it, the last sound ends %.1f ms after it\n",
                    i + 1, heard, plannedPhases[i], before, late, end);
    }
    const Summary s = Summarise(ends);
    std::printf("stops %d, %d with a beat starting after the Stop (%d beats); the last sound's "
                "end after the Stop: median %.1f ms, max %.1f ms\n",
                count, stopsWithLate, lateBeats, s.median, s.max);
    return 0;
}
