# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The program's facts the scripts need, read from its sources rather than
# copied: the main window's title and where its controls lie (its window
# description, resources/Unit1.ui), as click_page (tests/e2e/lib.sh) takes a
# point: x from the window's left, y from the top of the pages (negative: on
# the toolbar above them); and how long a unit of a tone's length lasts
# (sound/PlayTone.h). Sourced by the scripts beside it after tests/e2e/lib.sh;
# sets nothing but these functions.

program_source() {
    printf '%s\n' "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/$1"
}

form_ui() {
    program_source resources/Unit1.ui
}

# The main window's title.
form_title() {
    sed -n '/<property name="windowTitle">/{n;s|.*<string>\(.*\)</string>.*|\1|p;q}' "$(form_ui)"
}

# A widget's geometry: "left top width height".
form_rect() {
    sed -n "/<widget [^>]*name=\"$1\">/,/<\/rect>/{s|.*<rect><x>\([0-9]*\)</x><y>\([0-9]*\)</y><width>\([0-9]*\)</width><height>\([0-9]*\)</height></rect>.*|\1 \2 \3 \4|p}" \
        "$(form_ui)" | head -n 1
}

# The toolbar's height: it is fixed.
form_toolbar_height() {
    sed -n '/<widget [^>]*name="Panel1">/,/<\/widget>/{s|.*name="maximumSize"><size><width>[0-9]*</width><height>\([0-9]*\)</height>.*|\1|p}' \
        "$(form_ui)" | head -n 1
}

# The centre of a control on one of the pages: "x y".
form_page_point() {
    local left top width height
    read -r left top width height <<<"$(form_rect "$1")"
    echo "$((left + width / 2)) $((top + height / 2))"
}

# The centre of a toolbar button: "x y", y above the pages.
form_toolbar_point() {
    local left top width height
    read -r left top width height <<<"$(form_rect "$1")"
    echo "$((left + width / 2)) $((top + height / 2 - $(form_toolbar_height)))"
}

# Clicks the middle of a control on the page shown, or of a toolbar button,
# named as in the window description: click_control WINDOW NAME.
click_control() {
    local x y
    read -r x y <<<"$(form_page_point "$2")"
    click_page "$1" "$x" "$y"
}
click_toolbar() {
    local x y
    read -r x y <<<"$(form_toolbar_point "$2")"
    click_page "$1" "$x" "$y"
}

# One unit of a tone's length, in microseconds: a thousand iterations of the
# tone's work loop.
tone_unit_us() {
    local header iterations us
    header=$(program_source sound/PlayTone.h)
    iterations=$(sed -n 's/.*kIterationsPerLengthUnit = \([0-9]*\);.*/\1/p' "$header")
    us=$(sed -n 's/.*kIterationMicroseconds = \([0-9]*\);.*/\1/p' "$header")
    echo $((iterations * us))
}
