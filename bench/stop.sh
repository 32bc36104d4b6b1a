#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Stop against what is still heard: Pendulix at 120 bpm, 4 beats to the bar,
# its sound on, in a virtual X server on a private sound server's null sink,
# and gtick side by side in the same run (bench/peers.sh). COUNT times (24)
# each is started, plays three beats and is stopped at a random point of the
# fourth interval (uniform over it, from SEED, printed), the press sent by
# bench_presses through XTest and stamped as it is sent. Per Stop: whether a
# beat starts after it, when the last sound ends after it, and where in the
# beat as heard it fell; then a table per server. PulseAudio, and PipeWire
# with pipewire-pulse and wireplumber; the sink recorded at 1 ms, or as a
# run has it (--as-run; see bench/presses.sh).
# usage: stop.sh PROGRAM PRESSES [--servers "pulseaudio pipewire"] [--count N]
#                [--seed N] [--tempo BPM] [--as-run]
#   PRESSES: build/bench/bench_presses
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/presses.sh"
in_xvfb "$0" "$@"

program=$1 presses=$2
shift 2
servers="pulseaudio pipewire" count=24 seed=$(date +%s) tempo=120 as_run=
while [ $# -gt 0 ]; do
    case $1 in
    --servers) servers=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --as-run) as_run=1; shift ;;
    --tempo) tempo=$2; shift 2 ;;
    *) fail "unknown option $1" ;;
    esac
done
echo "seed $seed${as_run:+, as run}"
open_presses
for server_name in $servers; do
    press_both stop "$tempo"
done

echo
echo "$tempo bpm, seed $seed: Stops, those with a beat starting after the Stop (and those beats), the end of the last sound after the Stop (median, max)"
printf '%-10s %-9s %6s %12s %7s %10s %10s\n' server program stops "beat after" beats "median ms" "max ms"
awk '{ printf "%-10s %-9s %6d %12d %7d %10.1f %10.1f\n", $1, $3, $4, $5, $6, $7, $8 }' "$results"
