#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A sound server that hangs (stopped with SIGSTOP) never holds the program
# up, and nothing of the stall bursts out once it goes on:
#  1. stopped for 10 s while the metronome runs at 400 bpm: after it goes
#     on, no unbroken sound longer than one tone;
#  2. stopped while the metronome runs, the metronome stopped during the
#     stall, which lasts 2 minutes: after it goes on, nothing more sounds
#     and no tone is left on;
#  3. File > Exit while the server is stopped: the program is gone while
#     the server is still stopped, its settings stored.
# usage: sound_server_hangs.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
tone_ms=50.025 # beep length 2: 2001 iterations of 25 us

# Tempo 400, beep length 2, typed as a user would.
set_up_and_start() {
    click_page "$window" 300 69
    xdotool key ctrl+a
    xdotool type 400
    click_page "$window" 300 181
    xdotool key ctrl+a
    xdotool type 2
    xdotool key Tab
    click_page "$window" 23 -15 # btRun
}

finish() {
    exit_and_stop_recording
    trap - EXIT
    stop_server
    rm -rf "$session"
}

echo "1. a 10 s stall at 400 bpm"
start_recorded_program "$program" "$artifacts/hangs-1.raw"
set_up_and_start
wait_for_tones "$analyzer" "$recording" 4 10 || fail "the metronome was not heard"
signal_server STOP
sleep 10 # the stall
kill -0 "$app_pid" || fail "the program died"
signal_server CONT
# 3 s of running after it, by the clock: PulseAudio's monitor makes up the
# stalled time at once as the server goes on, so the recording's length
# says nothing of it.
sleep 3
click_page "$window" 23 -15 # stop
finish
tones=$("$analyzer" "$recording")
echo "$tones" | awk -v max="$tone_ms" '$2 > max + 1 { print "a sound of " $2 " ms at " $1 " ms"; bad = 1 }
    END { exit bad }' || fail "unbroken sound longer than one tone"
echo "$(echo "$tones" | grep -c .) tones, none longer than one"

echo "2. the metronome stopped during a 2 minute stall"
start_recorded_program "$program" "$artifacts/hangs-2.raw"
set_up_and_start
wait_for_tones "$analyzer" "$recording" 2 10 || fail "the metronome was not heard"
signal_server STOP
sleep 0.5 # the metronome runs on into the stall
click_page "$window" 23 -15 # stop, while the server hangs
sleep 120 # the stall
signal_server CONT
sleep 3 # whatever the server still had plays within its next seconds
finish
tones=$("$analyzer" "$recording")
count=$(echo "$tones" | grep -c .)
echo "$tones" | awk -v max="$tone_ms" '
    NR == 1 { first = $1 }
    $2 > max + 1 { print "a sound of " $2 " ms at " $1 " ms"; bad = 1 }
    # At most the 1.5 s of running before the stop can be heard.
    $1 > first + 1500 { print "a tone at " $1 " ms, after the stop"; bad = 1 }
    END { exit bad }' || fail "something sounded after the stop"
echo "$count tones, all before the stop"

echo "3. File > Exit while the server hangs"
isolate_session
trap 'kill $app_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT
start_server || fail "no sound server"
"$program" 2>"$session/stderr" &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
click_page "$window" 300 69
xdotool key ctrl+a
xdotool type 77
wait_for_redraw "$window" 'xdotool key Tab' 10 || fail "Tab did not move the focus"
signal_server STOP
# A close that waited for the hung server would wait until it goes on.
exit_by_menu "the program did not end while the sound server hung"
signal_server CONT
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
grep -qx "Tempo=77" "$XDG_CONFIG_HOME/PENDULIX.INI" || fail "the settings were not stored"
echo "gone within a second, Tempo=77 stored"
echo "1 passed, 0 failed"
