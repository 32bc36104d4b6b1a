#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole machine's cost of a running metronome, side by side with a peer:
# Debian's gtick and (with --pendulix) Pendulix, one at a time on the same
# private sound server, in a virtual X server. For each server (PulseAudio,
# and PipeWire with pipewire-pulse and wireplumber, both run as a desktop runs
# them: shared memory on) and each tempo, the program is started, set to the
# tempo and started beating, and measured over SECONDS seconds (default 20):
# its share of one core and how often its threads were run, the same for the
# server's daemons together, and the sum of the two. The server with no
# client is measured first. From the scheduler's own accounting summed over
# all threads (/proc/PID/task/TID/schedstat). With --runs N the whole round
# is repeated N times; the last table gives, per round, Pendulix's sum over
# gtick's. After each measurement the sink is recorded for 3 s and the tempo
# heard is printed (gtick's own range ends at 250 bpm: bench/peers.sh widens
# it to hold the tempo asked, and this shows that it did).
# usage: peer_cpu.sh [--pendulix PATH] [--analyzer PATH] [--runs N]
#                    [--servers "pulseaudio pipewire"] [--tempos "120 400"] [SECONDS]
#   --analyzer: pendulix_tone_analyze (build/tests/ unless given)
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
. "$here/program_facts.sh"
. "$here/peers.sh"
in_xvfb "$0" "$@"

pendulix= runs=1 servers="pulseaudio pipewire" tempos="120 400"
analyzer=$here/../build/tests/pendulix_tone_analyze
while [ $# -gt 0 ]; do
    case $1 in
    --pendulix) pendulix=$2; shift 2 ;;
    --analyzer) analyzer=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --servers) servers=$2; shift 2 ;;
    --tempos) tempos=$2; shift 2 ;;
    *) break ;;
    esac
done
seconds=${1:-20}
[ -x "$analyzer" ] || fail "no analyzer at $analyzer (build pendulix_tone_analyze or pass --analyzer)"
export PENDULIX_PULSE_SHM=yes

isolate_session
app_pid= rec_pid=
trap 'kill $app_pid $rec_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT

# One line per thread of the processes given: its id, nanoseconds on a CPU,
# times run.
snapshot() {
    local pid t
    for pid in "$@"; do
        for t in /proc/"$pid"/task/*; do
            echo "${t##*/} $(cut -d' ' -f1,3 "$t/schedstat" 2>/dev/null)"
        done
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

results=$session/results
: >"$results"

# Measures program $1 (pid $2, or none) and the server's daemons together;
# prints a row and keeps it for the summary.
measure() {
    local program=$1 pid=$2 a0='' a1='' s0 s1 app server
    # shellcheck disable=SC2086 # one word per daemon
    [ -n "$pid" ] && a0=$(snapshot "$pid")
    s0=$(snapshot $server_pids)
    sleep "$seconds"
    [ -n "$pid" ] && a1=$(snapshot "$pid")
    s1=$(snapshot $server_pids)
    app=$([ -n "$pid" ] && usage_between "$a0" "$a1" || echo "0 0")
    server=$(usage_between "$s0" "$s1")
    echo "$run $server_name $tempo $program $app $server" | awk '{
        printf "%3s %-10s %5s %-9s %9.3f %10.1f %9.3f %10.1f %9.3f\n",
            $1, $2, $3, $4, $5, $6, $7, $8, $5 + $7 }' | tee -a "$results"
}

start_gtick() {
    # gtick takes its tempo from its run control file; Ctrl+S starts it.
    open_gtick "$tempo"
    # Without a window manager xdotool warns about the input focus.
    xdotool key --window "$window" ctrl+s 2>/dev/null
}

start_pendulix() {
    "$pendulix" >/dev/null 2>&1 &
    app_pid=$!
    window=$(wait_for_window "$(form_title)" 20) || fail "Pendulix's window did not map"
    click_control "$window" Tempo
    xdotool key ctrl+a
    xdotool type "$tempo"
    xdotool key Tab
    click_toolbar "$window" btRun
}

# The tempo the program ($1: gtick's sampled click is found with --clicks)
# plays, as heard over 3 s at the sink, once its measurement is done.
check_tempo() {
    local heard clicks=
    [ "$1" = gtick ] && clicks=--clicks
    start_recording "$session/check.raw" 50
    sleep 3
    kill "$rec_pid"
    wait "$rec_pid" 2>/dev/null
    rec_pid=
    heard=$(heard_tempo "$analyzer" "$session/check.raw" $clicks) || heard="no beats found"
    printf '    %s asked %s bpm, heard: %s\n' "$1" "$tempo" "$heard"
}

end_program() {
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null
    app_pid=
}

# A new stream on a null sink is held back for about 1.5 s: the figures
# start once the beats play.
settle=2

printf "%3s %-10s %5s %-9s %9s %10s %9s %10s %9s\n" run server bpm program "CPU %" "wake-ups/s" \
    "server %" "server /s" "sum %"
for run in $(seq "$runs"); do
    for server_name in $servers; do
        export PENDULIX_E2E_SERVER=$server_name
        start_server || fail "no $server_name server"
        tempo=-
        measure none ""
        for tempo in $tempos; do
            start_gtick
            sleep "$settle"
            measure gtick "$app_pid"
            check_tempo gtick
            end_program
            if [ -n "$pendulix" ]; then
                start_pendulix
                sleep "$settle"
                measure Pendulix "$app_pid"
                check_tempo Pendulix
                end_program
            fi
        done
        stop_server
    done
done

if [ -n "$pendulix" ]; then
    echo
    echo "Pendulix's sum (process and server) over gtick's, per run:"
    awk '{ sum[$1 " " $2 " " $3 " " $4] = $9; key[$2 " " $3] = 1; if ($1 > n) n = $1 }
        END {
            for (k in key) if (k !~ / -$/) {
                line = sprintf("%-10s %5s", substr(k, 1, index(k, " ") - 1), substr(k, index(k, " ") + 1))
                for (r = 1; r <= n; r++) {
                    g = sum[r " " k " gtick"]; p = sum[r " " k " Pendulix"]
                    line = line sprintf(" %6.2f", g > 0 ? p / g : 0)
                }
                print line
            }
        }' "$results" | sort
fi
