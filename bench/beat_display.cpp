// SPDX-License-Identifier: MIT
// The beat display against the sound, where the eye and the ear meet them:
// for every beat of a running metronome, the moment its ball changes on the
// X server's screen less the moment its tone sets in at the sink.
//   bench_beat_display WINDOW SECONDS [RECORD_MS [start|end]] [--beats N]
// WINDOW is the main window's X id, its beat display page showing and the
// metronome running at N beats to the bar (4 unless given);
// bench/beat_display.sh sets that up.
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
// start; unless told which, the recording is put on the steady clock as
// SinkMonitor::ChooseTiming finds it fits (where no steady pace fits, as on
// PulseAudio at 400 bpm, each chunk is taken by its arrival). The tone's onset is where its first
// edge crosses half the wave's level. How far the chunks' arrivals stray from the sink's steady
// pace is printed too: a few milliseconds when the chunks come as the edge
// says.
//
// Prints, over the beats, the median, the spread and the extremes of the
// display's offset (positive: the ball changes after the beat is heard): the
// change nearest each beat, whichever ball it is.
//
// Then the balls themselves. A ball is lit where its centre is not the
// page's colour (the colour most of the readings show). Each beat's ball is
// told by its tone: the first beat of the bar sounds the higher pitch and
// shows ball1, the next ball2, and so on. Per run: the ball steps seen (a
// ball coming on); the beats whose ball was never seen lit within an
// interval of the beat (skipped: the ball before stays up for two
// intervals); the moments when two or more balls were lit at once, and the
// longest; the longest any ball stayed lit; and each beat's ball coming on
// against the beat's onset (median, 10 to 90 %, the largest either way).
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
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace pendulix;
using namespace std::chrono_literals;
using bench::Clock;
using bench::Ms;

namespace {

// Lit stretches of one ball: [on, off).
struct Lit {
    Clock::time_point on, off;
};

// The balls as the readings show them, against the beats heard (see the
// opening comment).
template <typename Pixels>
void PrintBalls(const std::vector<std::pair<Clock::time_point, Pixels>>& readings,
                Clock::time_point readEnd, const std::vector<MeasuredTone>& tones,
                const std::vector<Clock::time_point>& onsets, int beats, Clock::duration interval) {
    constexpr std::size_t kBalls = std::tuple_size_v<Pixels>;
    // The page's colour: the one most pixels of the readings show.
    std::map<unsigned long, std::size_t> colours;
    for (const auto& reading : readings)
        for (const unsigned long pixel : reading.second)
            ++colours[pixel];
    const unsigned long page =
        std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;

    std::array<std::vector<Lit>, kBalls> lit;
    std::size_t together = 0;
    Clock::duration longestTogether{}, longestLit{};
    std::optional<Clock::time_point> togetherSince;
    // A ball lit in the first reading came on before the readings began: its
    // stretch has no known start and is not counted.
    std::array<bool, kBalls> wasLit{}, unknownStart{};
    for (std::size_t r = 0; r < readings.size(); ++r) {
        const auto& [at, pixels] = readings[r];
        const Clock::time_point until = r + 1 < readings.size() ? readings[r + 1].first : readEnd;
        std::size_t on = 0;
        for (std::size_t k = 0; k < kBalls; ++k) {
            const bool isLit = pixels[k] != page;
            on += isLit;
            if (isLit && !wasLit[k] && r > 0)
                lit[k].push_back({at, until});
            else if (isLit && !wasLit[k])
                unknownStart[k] = true;
            else if (isLit && !unknownStart[k])
                lit[k].back().off = until;
            else if (!isLit)
                unknownStart[k] = false;
            wasLit[k] = isLit;
        }
        if (on >= 2 && !togetherSince) {
            ++together;
            togetherSince = at;
        }
        if (on < 2 && togetherSince) {
            longestTogether = std::max(longestTogether, at - *togetherSince);
            togetherSince.reset();
        }
    }
    if (togetherSince)
        longestTogether = std::max(longestTogether, readEnd - *togetherSince);
    std::size_t steps = 0;
    for (const std::vector<Lit>& stretches : lit) {
        steps += stretches.size();
        for (const Lit& stretch : stretches)
            if (stretch.off != readEnd)
                longestLit = std::max(longestLit, stretch.off - stretch.on);
    }

    // The first beat of the bar sounds the higher of the two pitches (a
    // tone cut off by the recording's edge may have no pitch).
    double lowest = 0, highest = 0;
    for (const MeasuredTone& tone : tones) {
        if (tone.frequencyHz <= 0)
            continue;
        lowest = lowest == 0 ? tone.frequencyHz : std::min(lowest, tone.frequencyHz);
        highest = std::max(highest, tone.frequencyHz);
    }
    const auto accented = [&](const MeasuredTone& tone) {
        return highest - tone.frequencyHz < tone.frequencyHz - lowest;
    };
    const auto firstBar = std::find_if(tones.begin(), tones.end(), accented);
    if (highest - lowest < 1 || firstBar == tones.end()) {
        std::printf("balls: %zu steps; the first beat of the bar cannot be told by its pitch\n",
                    steps);
        return;
    }
    // Each beat counted from the first of its bar, so that a beat lost from
    // the recording mistakes no more than the rest of its bar.
    std::ptrdiff_t barStart = static_cast<std::ptrdiff_t>(firstBar - tones.begin()) - beats;
    std::size_t counted = 0, skipped = 0;
    std::vector<double> offsets;
    for (std::size_t j = 0; j < onsets.size(); ++j) {
        if (accented(tones[j]))
            barStart = static_cast<std::ptrdiff_t>(j);
        const Clock::time_point onset = onsets[j];
        // Only beats whose whole neighbourhood was read.
        if (onset - interval < readings.front().first || onset + interval > readEnd)
            continue;
        const std::ptrdiff_t fromBar = static_cast<std::ptrdiff_t>(j) - barStart;
        if (fromBar < 0)
            continue; // before the first bar heard whole
        const std::size_t ball = static_cast<std::size_t>(fromBar % beats);
        if (ball >= kBalls)
            continue; // a beat past the eighth shows no ball
        ++counted;
        const auto came = std::find_if(lit[ball].begin(), lit[ball].end(), [&](const Lit& s) {
            return s.on > onset - interval && s.on < onset + interval;
        });
        if (came == lit[ball].end()) {
            ++skipped;
            continue;
        }
        offsets.push_back(Ms(came->on - onset));
    }
    std::printf("balls: %zu steps seen; %zu of %zu beats skipped (their ball never seen lit); "
                "%zu moments with two or more lit, the longest %.0f ms; the longest a ball "
                "stayed lit %.0f ms (%.2f intervals)",
                steps, skipped, counted, together, Ms(longestTogether), Ms(longestLit),
                Ms(longestLit) / Ms(interval));
    if (offsets.empty()) {
        std::printf("\n");
        return;
    }
    std::sort(offsets.begin(), offsets.end());
    const auto at = [&](double q) {
        return offsets[static_cast<std::size_t>(q * static_cast<double>(offsets.size() - 1))];
    };
    const double largest = std::max(-offsets.front(), offsets.back());
    std::printf("; each ball on after its beat: median %.1f ms, 10-90 %% %.1f to %.1f ms, max "
                "|offset| %.1f ms\n",
                at(0.5), at(0.1), at(0.9), largest);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int beats = 4;
    if (args.size() >= 2 && args[args.size() - 2] == "--beats") {
        beats = std::atoi(args.back().c_str());
        args.resize(args.size() - 2);
    }
    if (args.size() < 2 || args.size() > 4 || beats < 1) {
        std::fprintf(stderr, "usage: %s WINDOW SECONDS [RECORD_MS [start|end]] [--beats N]\n",
                     argv[0]);
        return 2;
    }
    const int recordMs = args.size() >= 3 ? std::atoi(args[2].c_str()) : 1;
    const std::string edgeAsked = args.size() == 4 ? args[3] : "";
    const bench::MainForm form = bench::ReadMainForm();
    const Window window = std::strtoul(args[0].c_str(), nullptr, 0);
    const auto seconds = std::chrono::seconds(std::atoi(args[1].c_str()));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fprintf(stderr, "no window %s\n", args[0].c_str());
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
    // The first reading and every one that differs from the one before.
    std::vector<std::pair<Clock::time_point, Pixels>> readings;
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
        if (first || now != last)
            readings.emplace_back(next, now);
        last = now;
        first = false;
    }
    std::this_thread::sleep_for(300ms);
    const std::vector<float> recording = monitor.Stop();
    XCloseDisplay(display);

    const Clock::time_point readEnd = end;
    using Edge = bench::SinkMonitor::Edge;
    const bench::SinkMonitor::Timing timing = monitor.TimingFor(edgeAsked);
    const std::vector<MeasuredTone> tones = FindTones(recording, kSampleRateHz);
    std::vector<Clock::time_point> onsets;
    for (const MeasuredTone& tone : tones)
        onsets.push_back(monitor.At(timing, tone.onsetSeconds * kSampleRateHz));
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
    if (offsets.empty()) {
        std::fprintf(stderr, "no change near any of %zu beats\n", onsets.size());
        return 1;
    }
    const auto at = [&](double q) {
        return offsets[static_cast<std::size_t>(q * static_cast<double>(offsets.size() - 1))];
    };
    std::printf("%zu beats heard, %zu with a change on screen within %.0f ms; display after "
                "sound: median %.1f ms, 10-90 %% %.1f to %.1f ms, min %.1f, max %.1f; ",
                onsets.size(), offsets.size(), Ms(half), at(0.5), at(0.1), at(0.9), offsets.front(),
                offsets.back());
    if (timing.kind == bench::SinkMonitor::Timing::Kind::Arrival) {
        std::printf("the sound timed by each chunk's arrival (its chunks %.1f and %.1f ms off a "
                    "steady pace at their start and end)\n",
                    1000 * monitor.Spread(Edge::ChunkStart), 1000 * monitor.Spread(Edge::ChunkEnd));
    } else {
        const Edge edge = timing.kind == bench::SinkMonitor::Timing::Kind::PaceFromStart
                              ? Edge::ChunkStart
                              : Edge::ChunkEnd;
        std::vector<double> delays = monitor.Delays(edge);
        std::sort(delays.begin(), delays.end());
        std::printf("the sink's chunks %.1f ms (median) and %.1f ms (90 %%) off its pace\n",
                    1000 * (delays[delays.size() / 2] - timing.start),
                    1000 * (delays[delays.size() * 9 / 10] - timing.start));
    }
    PrintBalls(readings, readEnd, tones, onsets, beats, half * 2);
    return 0;
}
