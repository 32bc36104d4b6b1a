#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU time of the whole Pendulix process per minute while the metronome runs
# at 120 bpm (4 beats, beep length 3, sound on), in a virtual X server, with a
# PulseAudio null sink and with no sound server at all, over SECONDS seconds
# (default 30), per thread from the scheduler's accounting (thread_cpu.sh).
# usage: metronome_cpu.sh PENDULIX [SECONDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
. "$here/program_facts.sh"
in_xvfb "$0" "$@"
program=$1
seconds=${2:-30}
measure() {
    "$program" >/dev/null 2>&1 &
    local pid=$!
    local window
    window=$(wait_for_window "$(form_title)" 20) || fail "no window"
    sleep 3
    click_toolbar "$window" btRun
    sleep 1
    echo "CPU at 120 bpm, $1:"
    "$here/thread_cpu.sh" "$pid" "$seconds"
    kill "$pid"
    wait "$pid" 2>/dev/null
}
isolate_session
trap 'kill $pulse_pid 2>/dev/null; rm -rf "$session"' EXIT
start_pulse || fail "no sound server"
measure "PulseAudio null sink"
PULSE_SERVER=unix:/nonexistent measure "no sound server"
