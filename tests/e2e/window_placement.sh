#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where the windows open under a window manager that frames them (openbox):
# the about box is centred on the screen, frame and all, at the same place on
# each of three showings; at a scale factor of 2 on the 1024 x 768 screen the
# help window (560 x 520 at scale 1) opens with its frame wholly on the
# screen. Both are transients of the main window (WM_TRANSIENT_FOR names it,
# not Qt's hidden group leader) on each showing.
# usage: window_placement.sh PENDULIX
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_silent_test "$@"
export QT_QPA_PLATFORM=xcb
screen_w=1024 screen_h=768

openbox --sm-disable >"$session/openbox.log" 2>&1 &
wm_pid=$!
trap 'kill $app_pid $wm_pid 2>/dev/null; rm -rf "$session"' EXIT
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || fail "openbox did not start"

# The client area's corner and the frame's extents of window $1 once the
# window manager has framed it and it has stood still for a moment:
# "x y width height left right top bottom".
framed_geometry() {
    local id=$1 last= now extents
    for _ in $(seq 100); do
        extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')
        now=$(xwininfo -id "$id" 2>/dev/null |
            awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                 /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}')
        if [ -n "$extents" ] && [ "$now" = "$last" ]; then
            echo "$now $extents"
            return 0
        fi
        last=$now
        sleep 0.1
    done
    return 1
}

# The window that WM_TRANSIENT_FOR of window $1 names, as a decimal id;
# nothing if it has none.
transient_for() {
    local id
    id=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$id" ] && printf '%d\n' "$id"
}

# Fails unless window $1 ($2 says which) is the transient of the main window.
expect_transient() {
    local owner
    owner=$(transient_for "$1")
    [ "$owner" = "$window" ] ||
        fail "$2 is transient for window '${owner:-none}', not for the main window $window"
    echo "$2: transient for the main window $window"
}

# Starts the program; sets app_pid and window.
start_program() {
    "$program" 2>>"$session/stderr" &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 30) || fail "the main window did not map"
    framed_geometry "$window" >/dev/null || fail "openbox did not frame the main window"
}

# File > Exit, typed as a user does: the open menu takes the keyboard, so
# the keys go to whatever has the focus, not to the main window.
exit_program() {
    exit_by_menu
    [ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
}

start_program
places=()
for showing in 1 2 3; do
    # Help > About by the keyboard; again (after closing a menu that may be
    # left open) if the keys were lost.
    repeat_until 10 'xdotool key --window "$window" Escape; xdotool windowactivate --sync "$window" 2>/dev/null;
        xdotool key --window "$window" alt+h Down Return' 'window_shown About' ||
        fail "showing $showing: the about box did not map"
    about=$(wait_for_window "About" 10) || fail "showing $showing: the about box did not map"
    read -r x y w h left right top bottom < <(framed_geometry "$about") ||
        fail "showing $showing: the about box was not framed"
    echo "showing $showing: client $x,$y ${w}x$h, frame extents $left $right $top $bottom"
    places+=("$x,$y")
    expect_transient "$about" "showing $showing: the about box"
    # The frame's centre against the screen's (openbox reserves no panel here).
    frame_w=$((w + left + right)) frame_h=$((h + top + bottom))
    dx=$(((x - left) * 2 + frame_w - screen_w)) dy=$(((y - top) * 2 + frame_h - screen_h))
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 6 ] ||
        fail "showing $showing: the box's frame is not centred (twice its offset: $dx, $dy)"
    xdotool windowactivate --sync "$about" 2>/dev/null
    # A box that has just taken the focus may lose the first key it is sent
    # (Qt is not yet ready for it): Enter again until the box has gone.
    repeat_until 10 'xdotool key Return' '! window_shown About' ||
        fail "showing $showing: Enter did not close the box"
done
[ "${places[1]}" = "${places[0]}" ] && [ "${places[2]}" = "${places[0]}" ] ||
    fail "the about box moved between showings: ${places[*]}"
exit_program

QT_SCALE_FACTOR=2 start_program
repeat_until 10 'xdotool windowactivate --sync "$window" 2>/dev/null; xdotool key --window "$window" F1' \
    'window_shown "Pendulix Help"' || fail "F1 did not open the help window"
help=$(wait_for_window "Pendulix Help" 10) || fail "F1 did not open the help window"
read -r x y w h left right top bottom < <(framed_geometry "$help") || fail "the help window was not framed"
echo "help at scale 2: client $x,$y ${w}x$h, frame extents $left $right $top $bottom"
[ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] &&
    [ $((x + w + right)) -le $screen_w ] && [ $((y + h + bottom)) -le $screen_h ] ||
    fail "the help window's frame is not wholly on the ${screen_w}x$screen_h screen"
expect_transient "$help" "the help window"
# Closed and opened again, it is mapped anew and told again.
repeat_until 10 'xdotool windowactivate --sync "$help" 2>/dev/null; xdotool key --window "$help" alt+l' \
    '! window_shown "Pendulix Help"' || fail "Close did not close the help window"
repeat_until 10 'xdotool windowactivate --sync "$window" 2>/dev/null; xdotool key --window "$window" F1' \
    'window_shown "Pendulix Help"' || fail "F1 did not open the help window again"
help=$(wait_for_window "Pendulix Help" 10) || fail "F1 did not open the help window again"
expect_transient "$help" "the help window opened again"
exit_program
# There is no sound server here, which each start says once; nothing else.
if grep -v "^pendulix: no sound device" "$session/stderr"; then
    fail "the program wrote to stderr"
fi
echo "1 passed, 0 failed"
