# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Runs bench_presses against Pendulix and, side by side in the same run,
# gtick, on each server: the driver of bench/stop.sh and bench/first_beat.sh,
# which source it (it sources tests/e2e/lib.sh, program_facts.sh and
# peers.sh), set program, presses (bench_presses' path), servers, count,
# seed and as_run, and call open_presses, then press_both for each tempo,
# then print the table.
#
# The sink is recorded at 1 ms, which shows the sound within a millisecond
# but makes the server play every stream on the sink at 1 ms: PipeWire's
# graph then runs at 1 ms, which a program cannot see through the PulseAudio
# protocol; bench_presses takes its chunks at whichever edge keeps the
# steadier pace. With as_run set the server plays at the latency a run asks
# for,
# as bench/beat_display.sh --as-run has it: PulseAudio's sink recorded at
# 100 ms, each stretch taken as handed over as it starts to play; PipeWire's
# graph held to the run's 2048-frame cycle, each cycle taken as handed over
# as it ends.

. "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/program_facts.sh"
. "$(dirname "${BASH_SOURCE[0]}")/peers.sh"

open_presses() {
    isolate_session
    app_pid= hold_pid=
    trap 'kill $app_pid $hold_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT
    results=$session/results
    : >"$results"
    [ -x "$presses" ] || fail "no bench_presses at $presses"
    command -v gtick >/dev/null || echo "gtick is not installed (apt-get install gtick): Pendulix alone"
}

# Ends the metronome that runs.
close_metronome() {
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null
    app_pid=
}

# One program ($2: pendulix or gtick) at $3 bpm, in mode $1 of bench_presses;
# its lines go to the output, indented, and its summary, with the server, the
# tempo and the program before it, to $results.
press_one() {
    local mode=$1 kind=$2 tempo=$3 interval out=$session/out
    if [ "$kind" = gtick ]; then
        open_gtick "$tempo"
        interval=$(gtick_interval_ms "$tempo")
    else
        open_pendulix "$program" "$tempo" 4
        interval=$(pendulix_interval_ms "$tempo")
    fi
    # The window drawn and the program at rest before the first press.
    sleep 1
    echo "$server_name, $tempo bpm, $kind:"
    # shellcheck disable=SC2086 # two words
    "$presses" "$mode" "$kind" "$window" "$count" "$interval" "$seed" $record >"$out" ||
        echo "  bench_presses failed"
    sed 's/^/  /' "$out"
    grep -E '^(runs|stops) ' "$out" | grep -oE '[-+]?[0-9]+(\.[0-9]+)?' | tr '\n' ' ' |
        sed "s/^/$server_name $tempo $kind /;s/ \$/\n/" >>"$results"
    close_metronome
}

# Pendulix, then gtick (when installed), at $2 bpm in mode $1, on the server
# $server_name, started afresh for them.
press_both() {
    export PENDULIX_E2E_SERVER=$server_name
    start_server || fail "no $server_name server"
    record=1
    if [ -n "${as_run:-}" ] && [ "$server_name" = pipewire ]; then
        pw-metadata -n settings 0 clock.force-quantum 2048 >/dev/null
        record="1 end"
    elif [ -n "${as_run:-}" ]; then
        record="100 start"
    fi
    # The sink is held at the record latency from the start, as the
    # measurement will hold it: Pendulix reads the server's latency now and
    # then, and would take a while to see a change.
    parec -d rec.monitor --raw --latency-msec="${record% *}" >/dev/null &
    hold_pid=$!
    press_one "$1" pendulix "$2"
    command -v gtick >/dev/null && press_one "$1" gtick "$2"
    kill "$hold_pid"
    wait "$hold_pid" 2>/dev/null
    hold_pid=
    stop_server
}
