#!/usr/bin/env bash
# Start-up time and resident memory of the real program in a virtual X server
# with a PulseAudio null sink (a desktop with a sound server): RUNS times
# (default 10) from the launch to the main window being mapped and visible,
# watched by polling the X server every few milliseconds; then, for the last
# run, resident memory (VmRSS) and its peak (VmHWM) once it has sat idle for
# 3 s. Each run has a fresh configuration folder.
# usage: startup.sh PENDULIX [RUNS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
in_xvfb "$0" "$@"
program=$1
runs=${2:-10}
isolate_session
trap 'kill $pulse_pid 2>/dev/null; rm -rf "$session"' EXIT
start_pulse || fail "no sound server"
export SDL_AUDIODRIVER=pulseaudio
times=()
for run in $(seq "$runs"); do
    rm -rf "$XDG_CONFIG_HOME" && mkdir -p "$XDG_CONFIG_HOME"
    start=$(date +%s%N)
    "$program" >/dev/null 2>&1 &
    pid=$!
    until xwininfo -name "Pendulix v1.01" 2>/dev/null | grep -q "Map State: IsViewable"; do
        kill -0 "$pid" 2>/dev/null || fail "the program ended"
    done
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000 ))")
    if [ "$run" -lt "$runs" ]; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    fi
done
sleep 3
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
kill "$pid"
wait "$pid" 2>/dev/null
printf '%s\n' "${times[@]}" | sort -n | awk -v n="$runs" '
    { t[NR] = $1 / 1000 }
    END { printf "start-up to the shown window over %d runs: median %.0f ms, min %.0f ms, max %.0f ms\n",
                 n, t[int((n + 1) / 2)], t[1], t[n] }'
echo "resident memory idle after start: ${rss} kB (peak ${hwm} kB)"
