# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Runs bench_presses against Pendulix and, side by side in the same run,
# gtick, on each server: the driver of bench/stop.sh and bench/first_beat.sh,
# which source it after tests/e2e/lib.sh, program_facts.sh and peers.sh, set
# program, presses (bench_presses' path), servers, count and seed, and call
# open_presses, then press_both for each tempo, then the table they print.

open_presses() {
    isolate_session
    app_pid=
    trap 'kill $app_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT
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
    "$presses" "$mode" "$kind" "$window" "$count" "$interval" "$seed" >"$out" ||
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
    press_one "$1" pendulix "$2"
    command -v gtick >/dev/null && press_one "$1" gtick "$2"
    stop_server
}
