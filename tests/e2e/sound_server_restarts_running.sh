#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sound server is killed while the metronome runs (400 bpm, beep length
# 2), and started again after 1 s, and in another run after 10 s. The
# program says once that the device was lost and once that it is back; from
# the first beat its new stream plays to the stop, every beat is whole, at
# the pitch of its place in the bar, and on one 150 ms grid to 0.1 ms, the
# first among them; and there are no more of them than fell due from when
# the new server's recording began to the stop: none that fell due while
# the server was away plays late. The beats before the kill lie on their
# grid too (the last may be cut off by it).
# usage: sound_server_restarts_running.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"

ms_between() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) * 1000 }'
}

# The server away for $1 seconds while the metronome runs.
restart_running() {
    local away=$1
    start_recorded_program "$program" "$artifacts/away-${away}s-before.raw"
    local field
    # Tempo 400, beep length 2 (50.025 ms tones), typed as a user would.
    for field in "69 400" "181 2"; do
        click_page "$window" 300 "${field% *}"
        xdotool key ctrl+a
        xdotool type "${field#* }"
    done
    xdotool key Tab
    click_page "$window" 23 -15 # btRun: start
    wait_for_tones "$analyzer" "$recording" 8 10 || fail "the metronome was not heard"

    signal_server KILL
    # shellcheck disable=SC2086
    wait $server_pids 2>/dev/null
    # The recorder goes with the server it recorded from.
    kill "$rec_pid" 2>/dev/null
    wait "$rec_pid" 2>/dev/null
    local before=$recording
    wait_for_line "$session/stderr" "sound device was lost" 10 || fail "the program did not say it lost the server"
    sleep "$away"
    start_server || fail "the sound server did not start again"
    recording=$artifacts/away-${away}s-after.raw
    # The recording's first sample comes after this.
    local recorded=$EPOCHREALTIME
    start_recording "$recording"
    wait_for_recording "$recording"
    # Looked for again, and a new stream made, that the sink takes.
    wait_for_line "$session/stderr" "sound device is back" 10 || fail "the program did not find the server again"
    wait_for_stream 10 && wait_for_pull 10 || fail "the sink did not take the program's new stream"
    sleep 3 # of running on the new server
    click_page_timed "$window" 23 -15 # stop
    local stopped=$clicked_at
    exit_and_stop_recording
    [ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
    local lost back
    lost=$(grep -c "sound device was lost" "$session/stderr")
    back=$(grep -c "sound device is back" "$session/stderr")
    trap - EXIT
    stop_server
    rm -rf "$session"
    echo "said $lost time(s) that the device was lost, $back time(s) that it is back"
    [ "$lost" -eq 1 ] && [ "$back" -eq 1 ] || { echo "expected one line on each" >&2; return 1; }

    local tones_before tones bad=0 running
    tones_before=$("$analyzer" "$before")
    # The program may find the new server before the recorder does: a beat
    # that begins in the first 60 ms of the recording may have begun before
    # it.
    tones=$("$analyzer" "$recording" | awk '$1 >= 60')
    echo "$tones" >"$artifacts/away-${away}s-after-tones.txt"
    echo "$tones_before" | sed '$d' | expect_run_beats "before the kill" || bad=1
    echo "$tones" | expect_run_beats "on the new server" || bad=1
    # From when the new server's recording began to the stop, and a tick
    # lead (up to 120 ms) after it, by the clock: the recording holds no
    # more beats than fell due then.
    running=$(ms_between "$recorded" "$stopped")
    echo "$tones" | awk -v running="$running" '
        END {
            printf "%d beats on the new server, %.0f ms from the start of its recording to the stop\n", NR, running
            if (NR > int((running + 120) / 150) + 1) { print "more beats than fell due"; exit 1 }
            if (NR < 3000 / 150 - 2) { print "too few beats"; exit 1 }
        }' || bad=1
    if [ "$bad" -ne 0 ]; then
        echo "tones (onset ms, length ms, frequency Hz, peak):" >&2
        echo "$tones" >&2
        return 1
    fi
}

passed=0 failed=0
for away in 1 10; do
    echo "== away for $away s"
    if restart_running "$away"; then
        passed=$((passed + 1))
    else
        echo "FAIL: away for $away s" >&2
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
