#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Per-thread CPU of a running process over SECONDS seconds, from the
# scheduler's own accounting (/proc/PID/task/TID/schedstat: nanoseconds on a
# CPU and the number of times the thread was run), which is exact where the
# user + system times of /proc/PID/stat move in whole clock ticks. Prints each
# thread's share of one core, how often it ran per second and the CPU per run,
# then the process's total.
# usage: thread_cpu.sh PID SECONDS
set -u
pid=$1
seconds=$2
snapshot() {
    local t
    for t in /proc/"$pid"/task/*; do
        printf '%s %s %s\n' "${t##*/}" "$(cut -d' ' -f1,3 "$t/schedstat" 2>/dev/null)" "$(tr ' ' '_' <"$t/comm" 2>/dev/null)"
    done
}
before=$(snapshot)
sleep "$seconds"
after=$(snapshot)
awk -v s="$seconds" '
    NR == FNR { ns0[$1] = $2; n0[$1] = $3; next }
    NF == 4 {
        d = $2 - ns0[$1]; r = $3 - n0[$1]; total += d; runs += r
        if (d > 0)
            printf "  %-16s %6.3f %% of one core, %6.1f runs/s, %6.1f us per run\n",
                $4, 100 * d / 1e9 / s, r / s, d / 1e3 / (r > 0 ? r : 1)
    }
    END {
        printf "  %-16s %6.3f %% of one core, %6.1f runs/s, %.2f s of CPU per minute\n",
            "whole process", 100 * total / 1e9 / s, runs / s, 60 * total / 1e9 / s
    }
' <(echo "$before") <(echo "$after")
