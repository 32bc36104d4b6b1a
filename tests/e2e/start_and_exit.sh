#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the built program in a virtual X server, checks that its main window
# maps, takes a screenshot, and leaves through File > Exit with the keyboard;
# then once more, leaving while the metronome runs (its timer is torn down
# with the window, while the sound path is still there).
# usage: start_and_exit.sh PENDULIX ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
in_xvfb "$0" "$@"

program=$1
artifacts=$(test_artifacts "$2")
mkdir -p "$artifacts"
home=$(mktemp -d)
app_pid=
trap 'kill $app_pid 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$program" &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
wait_for_drawn "$window" 10 || fail "the main window was not drawn"
import -window root "$artifacts/main-window.png" || fail "no screenshot"
echo "screenshot: $artifacts/main-window.png"

# File > Exit by its mnemonics.
exit_by_menu
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"

"$program" &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
wait_for_drawn "$window" 10 || fail "the main window was not drawn"
# The run button shows itself down once the metronome runs.
wait_for_redraw "$window" 'click_page "$window" 23 -15' 10 || fail "btRun did not start the metronome"
exit_by_menu "File > Exit did not end the running program"
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code while the metronome ran"
echo "1 passed, 0 failed"
