#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sound server is killed while the program idles, its stream at rest
# after a click, and started again at once. The program says once that the
# device was lost and once that it is back; four Test clicks a second apart,
# from when its new stream plays, are heard from the new server as four
# whole tones at their pitch, as far apart as the clicks were, and all
# equally loud (a stream that came back with a step in its level would thump
# on the first).
# usage: sound_server_restarts.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
open_recorded_session
start_server || fail "no sound server"
# The server goes away from a stream the program has had playing: a click is
# heard first (the server's own listing shows a new stream before the
# program has taken it up, on a busy machine by seconds), and then, with
# nothing to play, the stream rests.
before=$artifacts/before-the-restart.raw
start_recording "$before"
wait_for_recording "$before"
"$program" 2> >(tee "$session/stderr" >&2) &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
wait_for_pull 10 || fail "the sink did not take the program's stream"
click_page "$window" 388 220 # btTest1
wait_for_tones "$analyzer" "$before" 1 10 || fail "the click before the restart was not heard"
wait_for_cork 10 || fail "the program's stream did not come to rest"

signal_server KILL
# shellcheck disable=SC2086
wait $server_pids 2>/dev/null
start_server || fail "the sound server did not start again"
recording=$artifacts/sound-server-restarts.raw
start_recording "$recording"
wait_for_recording "$recording"
# Looked for again, and a new stream made, that the sink takes.
wait_for_line "$session/stderr" "sound device is back" 10 || fail "the program did not find the server again"
wait_for_stream 10 && wait_for_pull 10 || fail "the sink did not take the program's new stream"
restarted=${EPOCHREALTIME/[.,]/}

clicks=()
for n in 0 1 2 3; do
    until ((${EPOCHREALTIME/[.,]/} >= restarted + n * 1000000)); do
        sleep 0.005
    done
    click_page_timed "$window" 388 220 # btTest1
    clicks+=("$clicked_at")
done
wait_for_tones "$analyzer" "$recording" 4 10 || fail "the four clicks were not heard"
exit_and_stop_recording
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"

[ "$(grep -c "sound device was lost" "$session/stderr")" -eq 1 ] || fail "expected one line on the loss"
[ "$(grep -c "sound device is back" "$session/stderr")" -eq 1 ] || fail "expected one line on the return"
tones=$("$analyzer" "$recording")
echo "tones (onset ms, length ms, frequency Hz, peak):"
echo "$tones"
echo "clicked at: ${clicks[*]}"
[ "$(echo "$tones" | grep -c .)" -eq 4 ] || fail "expected four tones"
# 3001 iterations of 25 us (to 0.1 ms, as expect_one_tone has it) at
# 1193181.67 / 1193 Hz; the spacing of the onsets within 15 ms of the
# clicks' (the window system and the program's event loop take their time);
# the loudest no more than 10 % above the softest.
echo "$tones" | awk -v clicks="${clicks[*]}" '
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { split(clicks, click, " ") }
    {
        onset[NR] = $1
        if (abs($2 - 75.025) > 0.1) { print "tone " NR " lasts " $2 " ms"; bad = 1 }
        if (abs($3 - 1000.15) > 0.1) { print "tone " NR " is at " $3 " Hz"; bad = 1 }
        if (NR == 1 || $4 > loudest) loudest = $4
        if (NR == 1 || $4 < softest) softest = $4
    }
    END {
        for (i = 2; i <= NR; i++) {
            heard = onset[i] - onset[1]
            clicked = (click[i] - click[1]) * 1000
            printf "tone %d: %.1f ms after the first, clicked %.1f ms after\n", i, heard, clicked
            if (abs(heard - clicked) > 15) bad = 1
        }
        printf "peaks from %.4f to %.4f\n", softest, loudest
        if (loudest > 1.1 * softest) { print "one tone is louder than the others"; bad = 1 }
        exit bad
    }' || fail "the tones are not the clicks"
echo "1 passed, 0 failed"
