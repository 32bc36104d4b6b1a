#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU time of the whole Pendulix process while it sits idle with its sound
# stream open, over SECONDS seconds (default 30), on the offscreen platform,
# per thread from the scheduler's accounting (thread_cpu.sh). Measured twice: with
# a PulseAudio null sink (a sound server, as on a desktop) and with no sound
# server at all (the program's own share: it plays silently).
# usage: idle_cpu.sh PENDULIX [SECONDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
program=$1
seconds=${2:-30}
measure() {
    QT_QPA_PLATFORM=offscreen "$program" >/dev/null 2>&1 &
    local pid=$!
    sleep 3 # start-up and the stream settling are not idling
    echo "idle CPU, $output:"
    "$here/thread_cpu.sh" "$pid" "$seconds"
    kill "$pid"
    wait "$pid" 2>/dev/null
}
export -f measure
export program seconds here
output="PulseAudio null sink" "$here/with_null_sink.sh" bash -c measure
output="no sound server" PULSE_SERVER=unix:/nonexistent bash -c measure
