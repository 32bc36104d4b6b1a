#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU side by side with a peer: Debian's metronome gtick (and, with
# --pendulix, Pendulix) on one private PulseAudio null sink in a virtual X
# server, one program at a time, each measured over SECONDS seconds (default
# 20) running at 120 bpm and then stopped, 15 s after the last input. From the
# scheduler's own accounting summed over all threads (as bench/thread_cpu.sh
# does per thread): the program's share of one core and how often its threads
# were run, and how often the sound server's threads were run in the same
# time, against the same server with no client at all (measured first).
# usage: peer_cpu.sh [--pendulix PATH] [SECONDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
in_xvfb "$0" "$@"

pendulix=
if [ "${1:-}" = --pendulix ]; then
    pendulix=$2
    shift 2
fi
seconds=${1:-20}

isolate_session
app_pid=
trap 'kill $app_pid $pulse_pid 2>/dev/null; rm -rf "$session"' EXIT
start_pulse || fail "no sound server"

# One line per thread of process $1: its id, nanoseconds on a CPU, times run.
snapshot() {
    local t
    for t in /proc/"$1"/task/*; do
        echo "${t##*/} $(cut -d' ' -f1,3 "$t/schedstat" 2>/dev/null)"
    done
}

# Per-thread differences of two snapshots, summed (a thread that began in
# between counts whole; one that ended is lost): "% of one core, runs/s".
usage_between() {
    awk -v s="$seconds" '
        NR == FNR { ns[$1] = $2; n[$1] = $3; next }
        NF == 3 { d += $2 - ns[$1]; r += $3 - n[$1] }
        END { printf "%.3f %.1f\n", 100 * d / 1e9 / s, r / s }
    ' <(echo "$1") <(echo "$2")
}

# Measures program $1 (pid $3, or none) and the server together; prints a row.
measure() {
    local program=$1 state=$2 pid=$3 a0='' a1='' s0 s1 app server
    [ -n "$pid" ] && a0=$(snapshot "$pid")
    s0=$(snapshot "$pulse_pid")
    sleep "$seconds"
    [ -n "$pid" ] && a1=$(snapshot "$pid")
    s1=$(snapshot "$pulse_pid")
    app=$([ -n "$pid" ] && usage_between "$a0" "$a1" || echo "- -")
    server=$(usage_between "$s0" "$s1")
    echo "$program $state $app $server" | awk -v base="${baseline:-}" '{
        if ($1 == "none") base = $6
        extra = $1 == "none" ? "" : sprintf("%+.1f", $6 - base)
        printf "%-9s %-8s %8s %12s %12s %12.1f %12s\n", $1, $2, $3, $4, $6, base, extra }'
    [ "$program" = none ] && baseline=$(echo "$server" | cut -d' ' -f2)
}

# A new stream on a null sink is held back for about 1.5 s: the running
# figures start once the beats play.
settle=2

printf "%-9s %-8s %8s %12s %12s %12s %12s\n" program state "CPU %" "wake-ups/s" \
    "server /s" "server alone" "difference"
measure none - ""

# gtick takes its tempo from its run control file; Ctrl+S starts and stops it.
printf '%s\n' "SoundDevice = <pulseaudio>" "Speed = 120" "Volume = 100" "Meter = 1" \
    "Accents = 1" >"$HOME/.gtickrc"
gtick >/dev/null 2>&1 &
app_pid=$!
window=$(wait_for_window "GTick [0-9.]*" 20) || fail "gtick's window did not map"
# Without a window manager xdotool warns about the input focus.
xdotool key --window "$window" ctrl+s 2>/dev/null
sleep "$settle"
measure gtick running "$app_pid"
xdotool key --window "$window" ctrl+s 2>/dev/null
sleep 15
measure gtick stopped "$app_pid"
kill "$app_pid"
wait "$app_pid" 2>/dev/null
app_pid=

if [ -n "$pendulix" ]; then
    "$pendulix" >/dev/null 2>&1 &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || fail "Pendulix's window did not map"
    click_page "$window" 300 69 # Tempo
    xdotool key ctrl+a
    xdotool type 120
    xdotool key Tab
    click_page "$window" 23 -15 # run
    sleep "$settle"
    measure Pendulix running "$app_pid"
    click_page "$window" 23 -15 # stop
    sleep 15
    measure Pendulix stopped "$app_pid"
    xdotool key --window "$window" alt+f x 2>/dev/null
    wait_for_exit "$app_pid" 10 || kill "$app_pid"
    app_pid=
fi
