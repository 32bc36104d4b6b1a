#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Exact beats where the listener hears them: the metronome started within a
# second of the window showing, with no time to settle, at 120 and at 91 bpm
# for 20 s each, and at 120 bpm half a second after a Test click, recorded
# from the sound server's null sink, must lie on their grid (expect_grid in
# lib.sh).
# usage: beat_grid.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"

# Runs the metronome until 20 s of it are recorded from its first beat on,
# then leaves the program and ends the recording and the sound server.
run_for_20_s() {
    local before
    before=$("$analyzer" "$recording" | grep -c .)
    click_page "$window" 23 -15 # btRun: start
    wait_for_tones "$analyzer" "$recording" $((before + 1)) 10 || fail "the metronome was not heard"
    wait_for_recorded "$recording" 20000 40 || fail "the recording stopped"
    click_page "$window" 23 -15 # stop
    exit_and_stop_recording
    trap - EXIT
    stop_server
    rm -rf "$session"
}

for tempo in 120 91; do
    start_recorded_program "$program" "$artifacts/beat-grid-$tempo-${PENDULIX_E2E_SERVER:-pulseaudio}.raw"
    click_page "$window" 300 69 # Tempo
    xdotool key ctrl+a
    xdotool type "$tempo"
    run_for_20_s
    # As many beats as 20 s hold.
    expect_grid "$analyzer" "$recording" "$tempo" $((20000 / (60000 / tempo)))
done
# A run started half a second after a click: the click plays while the
# metronome is stopped, the run after it; the beats alone must lie on their
# grid.
start_recorded_program "$program" "$artifacts/beat-grid-after-click-${PENDULIX_E2E_SERVER:-pulseaudio}.raw"
wait_for_pull 10 || fail "the sink did not take the program's stream"
click_page "$window" 388 220 # btTest1
sleep 0.5 # the run's start, half a second after the click
run_for_20_s
first=$("$analyzer" "$recording" | head -1)
[ -n "$first" ] || fail "the click was not heard"
# The recording from 5 ms after the click's end (float mono at 48 kHz).
cut=$(echo "$first" | awk '{ printf "%d", int(($1 + $2 + 5) * 48) * 4 }')
tail -c +$((cut + 1)) "$recording" >"$recording.beats"
expect_grid "$analyzer" "$recording.beats" 120 $((20000 / 500))
echo "1 passed, 0 failed"
