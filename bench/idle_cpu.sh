#!/usr/bin/env bash
# CPU time of the whole Pendulix process while it sits idle with its sound
# stream open, per minute of wall-clock time: user + system from /proc over
# SECONDS seconds (default 30), on the offscreen platform. Measured twice: with
# a PulseAudio null sink (a sound server, as on a desktop) and with SDL's dummy
# driver (no server: the program's own share).
# usage: idle_cpu.sh PENDULIX [SECONDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
program=$1
seconds=${2:-30}
measure() {
    QT_QPA_PLATFORM=offscreen "$program" >/dev/null 2>&1 &
    local pid=$!
    sleep 3 # start-up and the stream settling are not idling
    local hz start end
    hz=$(getconf CLK_TCK)
    start=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep "$seconds"
    end=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    kill "$pid"
    wait "$pid" 2>/dev/null
    awk -v s="$start" -v e="$end" -v hz="$hz" -v t="$seconds" 'BEGIN {
        cpu = (e - s) / hz
        printf "idle CPU, %s: %.2f s per minute = %.2f %% of one core\n",
            ENVIRON["SDL_AUDIODRIVER"], cpu * 60 / t, 100 * cpu / t }'
}
export -f measure
export program seconds
"$here/with_null_sink.sh" bash -c measure
SDL_AUDIODRIVER=dummy bash -c measure
