// SPDX-License-Identifier: MIT
#pragma once
// What the benchmarks need to know of the main window, read from the form the
// program builds (its window description, compiled in), so that no benchmark
// keeps a copy that could drift from it. Free of Qt and X11 types: a benchmark
// that speaks to the X server itself includes it too.

#include <array>

namespace pendulix::bench {

struct FormRect {
    int left;
    int top;
    int width;
    int height;
};

struct MainForm {
    // The eight pictures of the beat display page, ball1 first, on the page.
    std::array<FormRect, 8> balls;
    // The beat display page's height: it fills the client area below the
    // toolbar.
    int beatPageHeight;
    // The run button, on the toolbar (which lies right above the pages), and
    // the toolbar's height.
    FormRect runButton;
    int toolbarHeight;
    // The tuner's key tags, C to B, and its string tags, the lowest string
    // first (hundredths of a hertz).
    std::array<int, 12> keyTags;
    std::array<int, 6> stringTags;
};

// Builds the form on Qt's offscreen platform (no display is touched) and
// reads it; call it while no other Qt application object exists.
MainForm ReadMainForm();

} // namespace pendulix::bench
