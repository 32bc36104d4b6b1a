#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A stream the server starts late keeps the first beats of a run. The null
# sink is recorded with no latency asked for, so that it renders in blocks of
# its long default latency (2 s) and starts the program's new stream up to 2 s
# after it connects; the metronome is started 0.4 s after the window shows,
# before that. Whenever the stream starts, the first tone heard is the accent,
# and from it on every beat is there and whole, on the tempo's grid, until
# the stop: the run's beats may all come late by the same amount, but none
# may be lost, moved or cut. Eight beats a bar, so that a run that lost the
# beats due before the start (some ten at 400 bpm, two or three at 120) would
# begin off the accent. At 400 bpm (the shortest interval) and at 120 bpm.
# usage: late_start.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
beats=8 length=2 first_hz=1000 other_hz=300
# What the speaker's timer makes of those pitches: 1193181.67 / 1193 and
# / 3977.
first_heard=1000.15 other_heard=300.02
tone_ms=$(awk -v l="$length" 'BEGIN { print l * 25 + 0.025 }')

passed=0 failed=0
for tempo in 400 120; do
    echo "== $tempo bpm"
    interval=$((60000 / tempo))
    open_recorded_session
    printf '[Config]\nTempo=%s\nBeats=%s\nBeepLength=%s\nBeepFirst=%s\nBeepOther=%s\n' \
        "$tempo" "$beats" "$length" "$first_hz" "$other_hz" >"$XDG_CONFIG_HOME/PENDULIX.INI"
    start_server || fail "no sound server"
    recording=$artifacts/late-start-$tempo.raw
    parec -d rec.monitor --format=float32le --rate=48000 --channels=1 --raw >"$recording" &
    rec_pid=$!
    wait_for_recording "$recording"
    "$program" 2> >(tee "$session/stderr" >&2) &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
    sleep 0.4
    started=$(date +%s.%N)
    click_page "$window" 23 -15 # btRun: start
    # What the sink has mixed ahead of the stream: unless it is more than a
    # beat, nothing here starts late.
    held=$(pactl list sink-inputs | awk '/Sink Latency:/ { print int($3 / 1000); exit }')
    sleep 4
    stopped=$(date +%s.%N)
    click_page "$window" 23 -15 # stop
    # The beat sounding at the stop is heard whole before the program goes
    # (by the clock: this recording comes in blocks of seconds).
    sleep 0.5
    exit_by_menu "did not exit"
    [ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
    # Without the program's stream the sink goes back to its long blocks, and
    # its monitor holds as much back before the recording gets it.
    wait_for_recorded "$recording" 2500 || fail "the recording stopped"
    kill "$rec_pid"
    wait "$rec_pid" 2>/dev/null
    trap - EXIT
    stop_server
    rm -rf "$session"

    tones=$("$analyzer" "$recording")
    echo "$tones" >"$artifacts/late-start-$tempo-tones.txt"
    # The beats are as late as the stream, and the stop ends them on time: as
    # many as fit in the run, less up to the 2 s the server held the stream
    # back.
    run_ms=$(awk -v a="$started" -v b="$stopped" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    if echo "$tones" | awk -v interval="$interval" -v beats="$beats" -v tone="$tone_ms" \
        -v first_hz="$first_heard" -v other_hz="$other_heard" -v run="$run_ms" -v held="$held" '
        function abs(x) { return x < 0 ? -x : x }
        { onset[NR] = $1; len[NR] = $2; freq[NR] = $3 }
        END {
            bad = 0
            printf "the sink held %s ms when the run started\n", held
            if (held <= 150) { print "the stream was not held back"; bad = 1 }
            if (NR == 0) { print "nothing was heard"; exit 1 }
            printf "%d tones from %.3f ms to %.3f ms, a run of %.1f ms\n", NR, onset[1], onset[NR], run
            if (NR < int((run - 2000) / interval) - 1 || NR > int(run / interval) + 1) {
                print "too few or too many beats for the run"
                bad = 1
            }
            # The grid through the beats as numbered from the first heard
            # (its phase the median one, should one beat stray).
            for (i = 1; i <= NR; i++) phase[i] = onset[i] - (i - 1) * interval
            for (i = 2; i <= NR; i++)
                for (j = i; j > 1 && phase[j - 1] > phase[j]; j--) {
                    t = phase[j]; phase[j] = phase[j - 1]; phase[j - 1] = t
                }
            base = phase[int((NR + 1) / 2)]
            worst = 0
            for (i = 1; i <= NR; i++) {
                d = onset[i] - base - (i - 1) * interval
                if (abs(d) > worst) worst = abs(d)
                if (abs(d) > 1) {
                    printf "tone %d at %.3f ms lies %.3f ms off the grid\n", i, onset[i], d
                    bad = 1
                }
                want_hz = (i - 1) % beats == 0 ? first_hz : other_hz
                if (abs(freq[i] - want_hz) > 0.2) {
                    printf "tone %d at %.3f ms: %s Hz, want %s\n", i, onset[i], freq[i], want_hz
                    bad = 1
                }
                if (abs(len[i] - tone) > 0.1) {
                    printf "tone %d at %.3f ms lasts %s ms\n", i, onset[i], len[i]
                    bad = 1
                }
            }
            printf "worst onset %.3f ms off the grid\n", worst
            exit bad
        }'; then
        passed=$((passed + 1))
    else
        echo "FAIL: $tempo bpm; tones (onset ms, length ms, frequency Hz, peak):" >&2
        echo "$tones" >&2
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
