// SPDX-License-Identifier: MIT
// The tuner's whole set as it sounds through the window: every key at every
// octave and every string, clicked on the real main window (offscreen) and
// sounded through the program's whole sound path on simulated time. For each,
// the error in cents against the timer clock over the divisor (the renderer's
// accuracy), and against the ideal equal-tempered pitch with A at 440 Hz
// (which shows the rounding of the key tags and of the divisor); then the
// worst of each.
#include "SimulatedSound.h"
#include "platform/machine/SampleRate.h"
#include "platform/shell/TApplication.h"
#include "platform/speaker/chip/Pit8254.h"
#include "sound/PlayTone.h"
#include "tools/ToneAnalysis.h"
#include "ui/Unit1.h"

#include <QTest>

#include <cmath>
#include <cstdio>

using namespace pendulix;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    SimulatedSound sound;
    Application->CreateForm(PendixFrm);
    PendixFrm->show();
    QTest::mouseClick(PendixFrm->btTune, Qt::LeftButton);

    struct Target {
        QWidget* widget;
        const char* name;
        int midi; // the ideal pitch's MIDI note at octave 0
        bool key;
    };
    TPendixFrm& f = *PendixFrm;
    const Target targets[] = {
        {f.panC, "C", 60, true},        {f.panCD, "C#", 61, true},
        {f.panD, "D", 62, true},        {f.panDE, "D#", 63, true},
        {f.panE, "E", 64, true},        {f.panF, "F", 65, true},
        {f.panFG, "F#", 66, true},      {f.panG, "G", 67, true},
        {f.panGA, "G#", 68, true},      {f.panA, "A", 69, true},
        {f.panAB, "A#", 70, true},      {f.panB, "B", 71, true},
        {f.img1, "string1", 52, false}, {f.img2, "string2", 57, false},
        {f.img3, "string3", 62, false}, {f.img4, "string4", 67, false},
        {f.img5, "string5", 71, false}, {f.img6, "string6", 76, false},
    };
    TSpeedButton* octaves[] = {f.sp1, f.sp2, f.sp3, f.sp4, f.sp5};

    double worstRender = 0, worstIdeal = 0;
    int count = 0;
    std::printf("%-9s %6s %8s %11s %11s %11s %10s\n", "pitch", "octave", "divisor", "ideal Hz",
                "expected Hz", "measured Hz", "vs ideal");
    for (int shift = -2; shift <= 2; ++shift) {
        QTest::mouseClick(octaves[shift + 2], Qt::LeftButton);
        for (const Target& t : targets) {
            if (!t.key && shift != 0)
                continue; // the strings do not follow the octave
            sound.samples.clear();
            const QPoint at =
                t.key ? QPoint(t.widget->width() / 2, t.widget->height() > 200 ? 150 : 60)
                      : QPoint(100, 18);
            QTest::mouseClick(t.widget, Qt::LeftButton, Qt::NoModifier, at);
            sound.AdvanceBy(std::chrono::milliseconds(100));
            const auto tones = FindTones(sound.samples, kSampleRateHz);
            if (tones.size() != 1) {
                std::printf("%s: %zu tones\n", t.name, tones.size());
                return 1;
            }
            const int midi = t.midi + (t.key ? 12 * shift : 0);
            const double ideal = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
            const double asked = t.widget->property("Tag").toInt() / 100.0 *
                                 (t.key ? std::exp(std::log(2.0) * shift) : 1.0);
            const auto divisor =
                static_cast<std::uint16_t>(static_cast<std::uint32_t>(kTimerInputHz / asked));
            const double expected = kPitClockHz / divisor;
            const double render = 1200 * std::log2(tones[0].frequencyHz / expected);
            const double vsIdeal = 1200 * std::log2(tones[0].frequencyHz / ideal);
            worstRender = std::max(worstRender, std::abs(render));
            worstIdeal = std::max(worstIdeal, std::abs(vsIdeal));
            ++count;
            std::printf("%-9s %6d %8u %11.3f %11.4f %11.4f %+9.3f c\n", t.name, t.key ? shift : 0,
                        divisor, ideal, expected, tones[0].frequencyHz, vsIdeal);
        }
    }
    std::printf("\ntuner pitches: %d\nworst error against %.2f / divisor: %.5f cent\n"
                "worst error against the ideal equal-tempered pitch: %.3f cent\n",
                count, kPitClockHz, worstRender, worstIdeal);
    delete PendixFrm;
    return 0;
}
