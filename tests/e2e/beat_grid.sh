#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Exact beats where the listener hears them: the metronome started within a
# second of the window showing, with no time to settle, at 120 and at 91 bpm
# for 20 s each, recorded from the sound server's null sink, must lie on
# their grid (expect_grid in lib.sh).
# usage: beat_grid.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
for tempo in 120 91; do
    start_recorded_program "$program" "$artifacts/beat-grid-$tempo-${PENDULIX_E2E_SERVER:-pulseaudio}.raw"
    click_page "$window" 300 69 # Tempo
    xdotool key ctrl+a
    xdotool type "$tempo"
    click_page "$window" 23 -15 # btRun: start
    sleep 20.2
    click_page "$window" 23 -15 # stop
    sleep 0.5
    exit_and_stop_recording
    trap - EXIT
    stop_server
    rm -rf "$session"
    # As many beats as 20 s hold, but for one.
    expect_grid "$analyzer" "$recording" "$tempo" $((20000 / (60000 / tempo) - 1))
done
echo "1 passed, 0 failed"
