#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The beat display against the sound: Pendulix runs with its beat display
# page showing, on a private sound server's null sink in a virtual X server,
# and bench_beat_display measures, beat by beat, when the ball changes on
# screen against when the beat is heard. For each server (PulseAudio, and
# PipeWire with pipewire-pulse and wireplumber) and each tone length (in the
# program's units of 25 ms), SECONDS seconds (default 20) at TEMPO bpm
# (default 120) and BEATS beats to the bar (default 4).
#
# The sink is recorded at 1 ms, which shows the sound within a millisecond
# but makes the server play every stream on the sink at 1 ms (PipeWire's
# graph runs at 1 ms, which the program cannot see through the PulseAudio
# protocol). With --as-run the server plays at the latency the run asks for:
# PulseAudio's sink is recorded at 100 ms, each stretch taken as handed over
# as it starts to play; PipeWire's graph is held to the run's 2048-frame
# cycle, each cycle taken as handed over as it ends.
# usage: beat_display.sh PROGRAM ANALYZER [--servers "pulseaudio pipewire"]
#                        [--lengths "1 3 8"] [--tempo BPM] [--beats BEATS] [--as-run]
#                        [SECONDS]
#   ANALYZER: build/bench/bench_beat_display
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
. "$here/program_facts.sh"
in_xvfb "$0" "$@"

program=$1 analyzer=$2
shift 2
servers="pulseaudio pipewire" lengths="1 3 8" tempo=120 beats=4 as_run=
while [ $# -gt 0 ]; do
    case $1 in
    --servers) servers=$2; shift 2 ;;
    --lengths) lengths=$2; shift 2 ;;
    --tempo) tempo=$2; shift 2 ;;
    --beats) beats=$2; shift 2 ;;
    --as-run) as_run=1; shift ;;
    *) break ;;
    esac
done
seconds=${1:-20}

isolate_session
app_pid= hold_pid=
trap 'kill $app_pid $hold_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT

for server_name in $servers; do
    export PENDULIX_E2E_SERVER=$server_name
    for length in $lengths; do
        printf '[Config]\nTempo=%s\nBeats=%s\nBeepLength=%s\n' "$tempo" "$beats" "$length" \
            >"$XDG_CONFIG_HOME/PENDULIX.INI"
        start_server || fail "no $server_name server"
        record=1 shape="recorded at 1 ms"
        if [ -n "$as_run" ] && [ "$server_name" = pipewire ]; then
            pw-metadata -n settings 0 clock.force-quantum 2048 >/dev/null
            record="1 end" shape="cycle 2048"
        elif [ -n "$as_run" ]; then
            record="100 start" shape="recorded at 100 ms"
        fi
        # The sink is held at the record latency from the start, as the
        # measurement will hold it: the program reads the server's latency
        # now and then, and would take a while to see a change.
        parec -d rec.monitor --raw --latency-msec="${record% *}" >/dev/null &
        hold_pid=$!
        "$program" >/dev/null 2>&1 &
        app_pid=$!
        window=$(wait_for_window "$(form_title)" 20) || fail "Pendulix's window did not map"
        click_toolbar "$window" btView
        click_toolbar "$window" btRun
        # A new stream on a null sink is held back for about 1.5 s.
        sleep 3
        printf '%-10s (%s) %3s bpm, %s beats, tone %3d ms: ' "$server_name" "$shape" "$tempo" \
            "$beats" $((length * $(tone_unit_us) / 1000))
        # shellcheck disable=SC2086 # two words
        "$analyzer" "$window" "$seconds" $record --beats "$beats"
        kill "$app_pid" "$hold_pid"
        wait "$app_pid" "$hold_pid" 2>/dev/null
        app_pid= hold_pid=
        stop_server
    done
done
