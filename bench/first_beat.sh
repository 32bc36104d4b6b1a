#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Run against the first beat heard: Pendulix, 4 beats to the bar, in a
# virtual X server on a private sound server's null sink, and gtick side by
# side in the same run (bench/peers.sh). At each tempo (120 and 400 bpm),
# COUNT times (20) each is started, the press sent by bench_presses through
# XTest and stamped as it is sent, and stopped once its first beat has
# sounded; per Run the time from the press to the first beat's onset, then a
# table: median, min, max, and the median less the interval between beats as
# the program times it. PulseAudio, and PipeWire with pipewire-pulse and
# wireplumber; the sink recorded at 1 ms, or as a run has it (--as-run; see
# bench/presses.sh).
# usage: first_beat.sh PROGRAM PRESSES [--servers "pulseaudio pipewire"]
#                      [--tempos "120 400"] [--count N] [--seed N] [--as-run]
#   PRESSES: build/bench/bench_presses
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/presses.sh"
in_xvfb "$0" "$@"

program=$1 presses=$2
shift 2
servers="pulseaudio pipewire" tempos="120 400" count=20 seed=$(date +%s) as_run=
while [ $# -gt 0 ]; do
    case $1 in
    --servers) servers=$2; shift 2 ;;
    --tempos) tempos=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --as-run) as_run=1; shift ;;
    *) fail "unknown option $1" ;;
    esac
done
echo "seed $seed${as_run:+, as run}"
open_presses
for server_name in $servers; do
    for tempo in $tempos; do
        press_both run "$tempo"
    done
done

echo
echo "seed $seed: Run to the first beat's onset (ms)"
printf '%-10s %4s %-9s %5s %9s %9s %9s %9s %13s\n' server bpm program runs heard median min max "less interval"
awk '{ printf "%-10s %4d %-9s %5d %9d %9.1f %9.1f %9.1f %+13.1f\n", $1, $2, $3, $4, $5, $6, $7, $8, $10 }' "$results"
