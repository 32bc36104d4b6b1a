// SPDX-License-Identifier: MIT
#include "MainForm.h"

#include "ui_Unit1.h"

#include <QApplication>
#include <QMainWindow>

#include <cstddef>

namespace pendulix::bench {

namespace {

FormRect RectOf(const QWidget& widget) {
    // geometry() is relative to the widget's parent, so rectangles from different parents don't
    // share an origin.
    const QRect r = widget.geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

// A widget without a "Tag" property, or with one that is no number, yields 0 rather than an error.
int TagOf(const QWidget& widget) {
    return widget.property("Tag").toInt();
}

} // namespace

MainForm ReadMainForm() {
    char name[] = "bench";
    char platformOption[] = "-platform";
    char platform[] = "offscreen";
    char* argv[] = {name, platformOption, platform, nullptr};
    // Qt takes argc by reference and strips the options it recognises, so argc and argv must
    // outlive app. The -platform option outranks QT_QPA_PLATFORM, which keeps the caller's
    // environment from choosing a real display.
    int argc = 3;
    QApplication app(argc, argv);
    QMainWindow window;
    Ui::TPendixFrm form;
    form.setupUi(&window);

    MainForm facts{};
    const std::array<const QWidget*, 8> balls = {form.ball1, form.ball2, form.ball3, form.ball4,
                                                 form.ball5, form.ball6, form.ball7, form.ball8};
    for (std::size_t k = 0; k < balls.size(); ++k)
        facts.balls[k] = RectOf(*balls[k]);
    // The toolbar's height is fixed; the pages share what is left.
    facts.toolbarHeight = form.Panel1->maximumSize().height();
    // Needs toolbarHeight set just above; a missing "ClientHeight" would read as 0 and make this
    // negative.
    facts.beatPageHeight = window.property("ClientHeight").toInt() - facts.toolbarHeight;
    facts.runButton = RectOf(*form.btRun);
    // Listed in semitone order, so the index counts semitones above C: panA lands in keyTags[9].
    const std::array<const QWidget*, 12> keys = {form.panC,  form.panCD, form.panD,  form.panDE,
                                                 form.panE,  form.panF,  form.panFG, form.panG,
                                                 form.panGA, form.panA,  form.panAB, form.panB};
    for (std::size_t k = 0; k < keys.size(); ++k)
        facts.keyTags[k] = TagOf(*keys[k]);
    const std::array<const QWidget*, 6> strings = {form.img1, form.img2, form.img3,
                                                   form.img4, form.img5, form.img6};
    for (std::size_t k = 0; k < strings.size(); ++k)
        facts.stringTags[k] = TagOf(*strings[k]);
    // Only plain integers leave here, so they stay valid once the window and app are destroyed.
    return facts;
}

} // namespace pendulix::bench
