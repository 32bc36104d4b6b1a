#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The metronome as a user hears it: 150 bpm, 3 beats a bar, beep length 2
# (none of them the defaults), for 10 s, recorded from a PulseAudio null sink
# (paced by the system clock). The beats must fall on a 400 ms grid, the first
# of every bar accented; after a stop and a new start the first beat is
# accented again.
# usage: metronome.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
start_recorded_program "$program" "$artifacts/metronome.raw"
# A new stream on a null sink is held back for about 1.5 s; then the clock
# map needs a few seconds of the device to measure its rate.
sleep 8

# Tempo 150, 3 beats, beep length 2, typed as a user would.
set_field() {
    click_page "$window" "$1" "$2"
    xdotool key ctrl+a
    xdotool type "$3"
    xdotool key Tab
}
set_field 300 69 150
set_field 300 109 3
set_field 300 181 2
click_page "$window" 23 -15 # btRun: start
sleep 10.2
click_page "$window" 23 -15 # stop
sleep 1
click_page "$window" 23 -15 # start again
sleep 1
click_page "$window" 23 -15 # stop
sleep 0.5
exit_and_stop_recording

tones=$("$analyzer" "$recording")
echo "$tones" >"$artifacts/metronome-tones.txt"
count=$(echo "$tones" | grep -c .)
echo "$count tones"
# 25 beats in the first run, 2 in the second.
[ "$count" -ge 27 ] && [ "$count" -le 28 ] || fail "expected 27 beats, heard $count"
echo "$tones" | awk -v first="$((count - 2))" '
    function abs(x) { return x < 0 ? -x : x }
    { onset[NR] = $1; len[NR] = $2; freq[NR] = $3 }
    END {
        bad = 0
        for (i = 1; i <= NR; i++) {
            accent = (i <= first) ? ((i - 1) % 3 == 0) : (i == first + 1)
            want = accent ? 1000.15 : 300.02
            if (abs(freq[i] - want) > 0.2) { print "beat " i ": " freq[i] " Hz, want " want; bad = 1 }
            if (abs(len[i] - 50.025) > 0.1) { print "beat " i ": lasts " len[i] " ms"; bad = 1 }
        }
        # The first run: the best-fit grid through its onsets, and how far
        # any onset lies from it.
        n = first; sx = sy = sxx = sxy = 0
        for (i = 1; i <= n; i++) { sx += i; sy += onset[i]; sxx += i * i; sxy += i * onset[i] }
        step = (n * sxy - sx * sy) / (n * sxx - sx * sx)
        base = (sy - step * sx) / n
        worst = 0
        for (i = 1; i <= n; i++) { d = abs(onset[i] - base - step * i); if (d > worst) worst = d }
        printf "first run: grid %.4f ms, worst onset off it %.3f ms\n", step, worst
        if (abs(step - 400) > 0.05 || worst > 0.1) bad = 1
        if (abs(onset[first + 2] - onset[first + 1] - 400) > 0.1) { print "second run off the grid"; bad = 1 }
        exit bad
    }' || fail "the beats are off"
echo "1 passed, 0 failed"
