#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up time and resident memory of the real program in a virtual X server
# with a PulseAudio null sink (a desktop with a sound server), side by side
# with a bare Qt 6 window of the same size (bench_bare_window, beside the
# program's build): RUNS times each (default 10), taking turns, from the
# launch to the window being mapped and visible, watched by asking the X
# server every 5 ms; then, for the last run, Pendulix's resident memory
# (VmRSS) and its peak (VmHWM) once it has sat idle for 3 s. Each run has a
# fresh configuration folder.
# usage: startup.sh PENDULIX [RUNS] [BARE_WINDOW]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
. "$here/program_facts.sh"
in_xvfb "$0" "$@"
program=$1
runs=${2:-10}
bare=${3:-$(dirname "$program")/../bench/bench_bare_window}
isolate_session
pid=
trap 'kill $pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT
start_server || fail "no sound server"

# Launches $1, waits for the window named $2 to show; sets took (in
# microseconds) and leaves the process running as $pid.
launch() {
    rm -rf "$XDG_CONFIG_HOME" && mkdir -p "$XDG_CONFIG_HOME"
    local start end
    start=$(date +%s%N)
    "$1" >/dev/null 2>&1 &
    pid=$!
    until xwininfo -name "$2" 2>/dev/null | grep -q "Map State: IsViewable"; do
        kill -0 "$pid" 2>/dev/null || fail "$1 ended"
        sleep 0.005
    done
    end=$(date +%s%N)
    took=$(((end - start) / 1000))
}

summary() {
    sort -n | awk -v n="$runs" -v what="$1" '
        { t[NR] = $1 / 1000 }
        END { printf "%-16s median %4.0f ms, min %4.0f ms, max %4.0f ms\n", what, t[int((n + 1) / 2)], t[1], t[n] }'
}

ours=() theirs=()
for run in $(seq "$runs"); do
    launch "$bare" "Bare Qt window"
    theirs+=("$took")
    kill "$pid"; wait "$pid" 2>/dev/null
    launch "$program" "$(form_title)"
    ours+=("$took")
    if [ "$run" -lt "$runs" ]; then
        kill "$pid"; wait "$pid" 2>/dev/null
    fi
done
echo "launch to the shown window over $runs runs each:"
printf '%s\n' "${ours[@]}" | summary "Pendulix"
printf '%s\n' "${theirs[@]}" | summary "bare Qt window"
printf '%s\n' "${ours[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" >"$session/ours"
printf '%s\n' "${theirs[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" >"$session/theirs"
awk -v a="$(cat "$session/ours")" -v b="$(cat "$session/theirs")" 'BEGIN { printf "ratio of the medians: %.2f\n", a / b }'
sleep 3
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
echo "Pendulix's resident memory idle after start: ${rss} kB (peak ${hwm} kB)"
