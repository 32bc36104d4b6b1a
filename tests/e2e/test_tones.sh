#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The setup page's Test buttons, heard through the sound server: a PulseAudio
# null sink is recorded while a user sets the beep length and both pitches to
# values other than the defaults and clicks both buttons; the recording must
# hold the two tones at the typed pitches and length.
# usage: test_tones.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
start_recorded_program "$program" "$artifacts/test-tones.raw"
wait_for_pull 10 || fail "the sink did not take the program's stream"

# Typed as a user would; each click moves on and commits what was typed.
type_field() {
    click_page "$window" "$1" "$2"
    xdotool key ctrl+a
    xdotool type "$3"
}
type_field 300 181 5           # bpLen
type_field 300 221 2000        # bpHi
click_page "$window" 388 220   # btTest1
wait_for_tones "$analyzer" "$recording" 1 10 || fail "btTest1 was not heard"
type_field 300 261 500         # bpLo
click_page "$window" 388 260   # btTest2
wait_for_tones "$analyzer" "$recording" 2 10 || fail "btTest2 was not heard"
exit_and_stop_recording

tones=$("$analyzer" "$recording")
echo "tones (onset ms, length ms, frequency Hz, peak):"
echo "$tones"
[ "$(echo "$tones" | grep -c .)" -eq 2 ] || fail "expected two tones"
read -r _ len1 f1 _ <<<"$(echo "$tones" | sed -n 1p)"
read -r _ len2 f2 _ <<<"$(echo "$tones" | sed -n 2p)"
# 5001 iterations of 25 us (to 0.1 ms, the recording's edges blur a sample or
# two where the switch-off meets an edge of the wave); 1193181.67 / 596 and
# / 2386.
near "$len1" 125.025 0.1 || fail "first tone lasts $len1 ms"
near "$len2" 125.025 0.1 || fail "second tone lasts $len2 ms"
near "$f1" 2001.98 0.1 || fail "first tone at $f1 Hz"
near "$f2" 500.08 0.05 || fail "second tone at $f2 Hz"
echo "1 passed, 0 failed"
