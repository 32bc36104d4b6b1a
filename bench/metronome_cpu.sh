#!/usr/bin/env bash
# CPU time of the whole Pendulix process per minute while the metronome runs
# at 120 bpm (4 beats, beep length 3, sound on), in a virtual X server, with a
# PulseAudio null sink and with SDL's dummy driver; user + system from /proc
# over SECONDS seconds (default 30).
# usage: metronome_cpu.sh PENDULIX [SECONDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
in_xvfb "$0" "$@"
program=$1
seconds=${2:-30}
measure() {
    "$program" >/dev/null 2>&1 &
    local pid=$!
    local window
    window=$(wait_for_window "Pendulix v1.01" 20) || fail "no window"
    sleep 3
    click_page "$window" 23 -15 # btRun
    sleep 1
    local hz start end
    hz=$(getconf CLK_TCK)
    start=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep "$seconds"
    end=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    kill "$pid"
    wait "$pid" 2>/dev/null
    awk -v s="$start" -v e="$end" -v hz="$hz" -v t="$seconds" 'BEGIN {
        cpu = (e - s) / hz
        printf "CPU at 120 bpm, %s: %.2f s per minute = %.2f %% of one core\n",
            ENVIRON["SDL_AUDIODRIVER"], cpu * 60 / t, 100 * cpu / t }'
}
isolate_session
trap 'kill $pulse_pid 2>/dev/null; rm -rf "$session"' EXIT
start_pulse || fail "no sound server"
SDL_AUDIODRIVER=pulseaudio measure
SDL_AUDIODRIVER=dummy measure
