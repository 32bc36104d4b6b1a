#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Exact beats where the listener hears them: the metronome started within a
# second of the window showing, with no time to settle, at 120 and at 91 bpm
# for 20 s each, recorded from the sound server's null sink. Every onset
# (estimated between samples) lies within 1 us RMS of a straight grid whose
# interval is the nominal one (60000 / tempo, in whole milliseconds) to
# 0.1 ppm: the beats are counted in the output's frames, so the only stray
# left is the timer chip's own clock, on which each edge falls (0.84 us).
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
    read -r count interval rms max <<<"$("$analyzer" --grid "$recording")"
    nominal=$((60000 / tempo))
    ppm=$(awk -v i="$interval" -v n="$nominal" 'BEGIN { printf "%.3f", (i / n - 1) * 1e6 }')
    echo "$tempo bpm: $count beats, grid $interval ms ($ppm ppm), $rms us RMS, at most $max us"
    [ "$count" -ge $((20000 / nominal - 1)) ] || fail "$tempo bpm: $count beats in 20 s"
    near "$ppm" 0 0.1 || fail "$tempo bpm: the grid is $ppm ppm off"
    near "$rms" 0 1 || fail "$tempo bpm: the beats stray $rms us RMS from their grid"
done
echo "1 passed, 0 failed"
