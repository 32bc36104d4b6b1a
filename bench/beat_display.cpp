// SPDX-License-Identifier: MIT
// The beat display against the sound, where the eye and the ear meet them:
// for every beat of a running metronome, the moment its ball changes on the
// X server's screen less the moment its tone sets in at the sink.
//   bench_beat_display WINDOW SECONDS [RECORD_MS start|end]
// WINDOW is the main window's X id, its beat display page showing and the
// metronome running; bench/beat_display.sh sets that up.
//
// The screen: the centre pixel of each of the eight pictures (where the form
// the program builds puts them, MainForm.h) is read back from the X server
// every millisecond, and a change of any of them is stamped on the steady
// clock (a ball's centre is its white disc, the page behind it silver). A
// change is seen within about a millisecond of the X server drawing it. On a
// real desktop the compositor and the monitor's refresh add their own frame
// or two (16 to 33 ms at 60 Hz) after that.
//
// The sound: the null sink's monitor (SinkMonitor.h), recorded at RECORD_MS
// (1 unless given), its chunks taken as handed over at their end or their
// start ("end" unless given); the tone's onset where its first edge crosses
// half the wave's level. How far the chunks' arrivals stray from the sink's
// steady pace is printed too: a few milliseconds when the chunks come as
// the edge says.
//
// Prints, over the beats, the median, the spread and the extremes of the
// display's offset (positive: the ball changes after the beat is heard).
#include "MainForm.h"
#include "SinkMonitor.h"
#include "platform/machine/SampleRate.h"
#include "tools/ToneAnalysis.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace pendulix;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s WINDOW SECONDS [RECORD_MS start|end]\n", argv[0]);
        return 2;
    }
    const int recordMs = argc == 5 ? std::atoi(argv[3]) : 1;
    const auto edge = argc == 5 && std::string(argv[4]) == "start"
                          ? bench::SinkMonitor::Edge::ChunkStart
                          : bench::SinkMonitor::Edge::ChunkEnd;
    const bench::MainForm form = bench::ReadMainForm();
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const auto seconds = std::chrono::seconds(std::atoi(argv[2]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fprintf(stderr, "no window %s\n", argv[1]);
        return 1;
    }
    // The page ends where the window does (the menu bar and the toolbar lie
    // above it).
    const int pageTop = attributes.height - form.beatPageHeight;

    bench::SinkMonitor monitor(recordMs);
    if (!monitor.Running()) {
        std::fprintf(stderr, "cannot run parec\n");
        return 1;
    }
    std::this_thread::sleep_for(500ms);

    std::vector<Clock::time_point> changes;
    using Pixels = std::array<unsigned long, std::tuple_size_v<decltype(form.balls)>>;
    Pixels last{};
    bool first = true;
    const Clock::time_point end = Clock::now() + seconds;
    for (Clock::time_point next = Clock::now(); next < end; next += 1ms) {
        std::this_thread::sleep_until(next);
        Pixels now{};
        for (std::size_t k = 0; k < form.balls.size(); ++k) {
            const bench::FormRect& ball = form.balls[k];
            XImage* image =
                XGetImage(display, window, ball.left + ball.width / 2,
                          pageTop + ball.top + ball.height / 2, 1, 1, AllPlanes, ZPixmap);
            if (!image) {
                std::fprintf(stderr, "cannot read the window\n");
                return 1;
            }
            now[k] = XGetPixel(image, 0, 0);
            XDestroyImage(image);
        }
        // Stamped when the reading began: the change was drawn before it.
        if (!first && now != last)
            changes.push_back(next);
        last = now;
        first = false;
    }
    std::this_thread::sleep_for(300ms);
    const std::vector<float> recording = monitor.Stop();
    XCloseDisplay(display);

    const double start = monitor.Start(edge);
    std::vector<Clock::time_point> onsets;
    for (const MeasuredTone& tone : FindTones(recording, kSampleRateHz))
        onsets.push_back(
            bench::SinkMonitor::SteadyTimeOf(tone.onsetSeconds * kSampleRateHz, start));
    if (onsets.size() < 2 || changes.empty()) {
        std::fprintf(stderr, "%zu beats heard, %zu changes seen\n", onsets.size(), changes.size());
        return 1;
    }
    // Each beat's change is the one nearest its onset, within half the
    // interval between beats.
    std::vector<Clock::duration> gaps;
    for (std::size_t i = 1; i < onsets.size(); ++i)
        gaps.push_back(onsets[i] - onsets[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                     gaps.end());
    const Clock::duration half = gaps[gaps.size() / 2] / 2;
    std::vector<double> offsets;
    for (const Clock::time_point onset : onsets) {
        std::optional<Clock::duration> nearest;
        const auto consider = [&](Clock::duration d) {
            const Clock::duration size = d < Clock::duration::zero() ? -d : d;
            if (size < half && (!nearest || size < std::chrono::abs(*nearest)))
                nearest = d;
        };
        const auto after = std::lower_bound(changes.begin(), changes.end(), onset);
        if (after != changes.end())
            consider(*after - onset);
        if (after != changes.begin())
            consider(*(after - 1) - onset);
        if (nearest)
            offsets.push_back(Ms(*nearest));
    }
    std::sort(offsets.begin(), offsets.end());
    std::vector<double> delays = monitor.Delays(edge);
    std::sort(delays.begin(), delays.end());
    if (offsets.empty()) {
        std::fprintf(stderr, "no change near any of %zu beats\n", onsets.size());
        return 1;
    }
    const auto at = [&](double q) {
        return offsets[static_cast<std::size_t>(q * static_cast<double>(offsets.size() - 1))];
    };
    std::printf("%zu beats heard, %zu with a change on screen within %.0f ms; display after "
                "sound: median %.1f ms, 10-90 %% %.1f to %.1f ms, min %.1f, max %.1f; the sink's "
                "chunks %.1f ms (median) and %.1f ms (90 %%) off its pace\n",
                onsets.size(), offsets.size(), Ms(half), at(0.5), at(0.1), at(0.9), offsets.front(),
                offsets.back(), 1000 * (delays[delays.size() / 2] - start),
                1000 * (delays[delays.size() * 9 / 10] - start));
    return 0;
}
