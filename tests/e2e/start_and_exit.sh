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
artifacts=$2
mkdir -p "$artifacts"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$program" &
pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
sleep 0.5
import -window root "$artifacts/main-window.png" || fail "no screenshot"
echo "screenshot: $artifacts/main-window.png"

xdotool windowfocus --sync "$window"
sleep 0.2
# File > Exit by its mnemonics.
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key x
wait_for_exit "$pid" 10 || { kill "$pid"; fail "File > Exit did not end the program"; }
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"

"$program" &
pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
click_page "$window" 23 -15 # btRun
sleep 0.5
xdotool key --window "$window" alt+f x
wait_for_exit "$pid" 10 || { kill "$pid"; fail "File > Exit did not end the running program"; }
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code while the metronome ran"
echo "1 passed, 0 failed"
