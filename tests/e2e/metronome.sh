#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The metronome as a user hears it: 150 bpm, 3 beats a bar, beep length 2
# (none of them the defaults), for 25 beats, recorded from a PulseAudio null sink
# (paced by the system clock). The beats must fall on a 400 ms grid, the first
# of every bar accented; after a stop and a new start the first beat is
# accented again.
# usage: metronome.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
start_recorded_program "$program" "$artifacts/metronome.raw"
wait_for_pull 10 || fail "the sink did not take the program's stream"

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
# Two runs, told apart in the recording by the pause between them: the
# first until 25 beats are heard, the second until 2 more are.
click_page "$window" 23 -15 # btRun: start
wait_for_tones "$analyzer" "$recording" 25 20 || fail "the first run was not heard"
click_page "$window" 23 -15 # stop
wait_for_recorded "$recording" 1000 || fail "the recording stopped" # a pause of a second
heard=$("$analyzer" "$recording" | grep -c .)
click_page "$window" 23 -15 # start again
wait_for_tones "$analyzer" "$recording" $((heard + 2)) 10 || fail "the second run was not heard"
click_page "$window" 23 -15 # stop
exit_and_stop_recording

tones=$("$analyzer" "$recording")
echo "$tones" >"$artifacts/metronome-tones.txt"
count=$(echo "$tones" | grep -c .)
echo "$count tones"
echo "$tones" | awk '
    function abs(x) { return x < 0 ? -x : x }
    { onset[NR] = $1; len[NR] = $2; freq[NR] = $3 }
    # The second run starts after the first pause longer than a beat.
    NR > 1 && !second && $1 - onset[NR - 1] > 600 { second = NR }
    END {
        bad = 0
        if (!second) { print "no pause between two runs"; exit 1 }
        first = second - 1
        printf "first run: %d beats, second run: %d\n", first, NR - first
        if (first < 25 || NR - first < 2) { print "too few beats"; bad = 1 }
        for (i = 1; i <= NR; i++) {
            accent = (i <= first) ? ((i - 1) % 3 == 0) : ((i - second) % 3 == 0)
            want = accent ? 1000.15 : 300.02
            if (abs(freq[i] - want) > 0.2) { print "beat " i ": " freq[i] " Hz, want " want; bad = 1 }
            if (abs(len[i] - 50.025) > 0.1) { print "beat " i ": lasts " len[i] " ms"; bad = 1 }
        }
        # Each run: the best-fit grid through its onsets, and how far any
        # onset lies from it.
        for (run = 1; run <= 2; run++) {
            from = run == 1 ? 1 : second; to = run == 1 ? first : NR
            n = 0; sx = sy = sxx = sxy = 0
            for (i = from; i <= to; i++) { x = i - from; n++; sx += x; sy += onset[i]; sxx += x * x; sxy += x * onset[i] }
            step = (n * sxy - sx * sy) / (n * sxx - sx * sx)
            base = (sy - step * sx) / n
            worst = 0
            for (i = from; i <= to; i++) { d = abs(onset[i] - base - step * (i - from)); if (d > worst) worst = d }
            printf "run %d: grid %.4f ms, worst onset off it %.3f ms\n", run, step, worst
            if (abs(step - 400) > 0.05 || worst > 0.1) bad = 1
        }
        exit bad
    }' || fail "the beats are off"
echo "1 passed, 0 failed"
