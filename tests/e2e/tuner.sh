#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tuner as a user hears it, recorded from a PulseAudio null sink: the A
# key, then the low C two octaves down, then the high E string.
# usage: tuner.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
start_recorded_program "$program" "$artifacts/tuner.raw"
wait_for_pull 10 || fail "the sink did not take the program's stream"

wait_for_redraw "$window" 'click_page "$window" 183 -15' 10 || fail "btTune did not show the tuner" # btTune
click_page "$window" 296 222 # panA
wait_for_tones "$analyzer" "$recording" 1 10 || fail "panA was not heard"
click_page "$window" 66 44   # sp1: two octaves down
click_page "$window" 56 222  # panC
wait_for_tones "$analyzer" "$recording" 2 10 || fail "panC was not heard"
click_page "$window" 480 271 # img6
wait_for_tones "$analyzer" "$recording" 3 10 || fail "img6 was not heard"
exit_and_stop_recording

tones=$("$analyzer" "$recording")
echo "tones (onset ms, length ms, frequency Hz, peak):"
echo "$tones"
[ "$(echo "$tones" | grep -c .)" -eq 3 ] || fail "expected three tones"
n=0
# 1193181.67 over the divisors 2711, 18242 and 1809; 15001 iterations of 25 us.
for want in 440.13 65.41 659.58; do
    n=$((n + 1))
    read -r _ len f _ <<<"$(echo "$tones" | sed -n "${n}p")"
    near "$len" 375.025 0.1 || fail "tone $n lasts $len ms"
    near "$f" "$want" 0.05 || fail "tone $n at $f Hz, want $want"
done
echo "1 passed, 0 failed"
