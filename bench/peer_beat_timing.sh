#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Beat timing side by side with a peer: Debian's metronome gtick (and, with
# --pendulix, Pendulix) played in turn on one private sound server's null
# sink (paced by the system clock, like a card) in a virtual X server. The
# server is PulseAudio, or with --server PipeWire ("pipewire": Pendulix
# through PipeWire's own stream, gtick through pipewire-pulse) or PipeWire's
# pulse layer alone ("pipewire-pulse"). Each is started as soon as its window
# shows and recorded from the sink's monitor for SECONDS seconds (default 20)
# per tempo (default 60 91 120 400 bpm). Per run
# it prints the beats heard from the first on, the best-fit grid's interval,
# its error against the nominal interval and the onsets' RMS and largest
# distance from the grid.
#
# The nominal interval: for gtick exactly 60000 / bpm ms (it counts its beats
# in whole frames of its 44.1 kHz stream, so a tempo whose beat is not a whole
# number of frames shows as a few ppm); for Pendulix what its timer is given,
# whole milliseconds, trunc(60000 / bpm) and no less than 150 ms. gtick's
# click is a short sample, timed with the analyzer's --clicks; Pendulix's
# square-wave tones by their onsets.
# usage: peer_beat_timing.sh [--pendulix PATH] [--analyzer PATH] [--server NAME] [SECONDS] [BPM...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
. "$here/program_facts.sh"
. "$here/peers.sh"
in_xvfb "$0" "$@"

pendulix='' analyzer=$here/../build/tests/pendulix_tone_analyze
while [ $# -gt 0 ]; do
    case $1 in
    --pendulix) pendulix=$2; shift 2 ;;
    --analyzer) analyzer=$2; shift 2 ;;
    --server) export PENDULIX_E2E_SERVER=$2; shift 2 ;;
    *) break ;;
    esac
done
seconds=${1:-20}
[ $# -gt 0 ] && shift
bpms=${*:-60 91 120 400}
[ -x "$analyzer" ] || fail "no analyzer at $analyzer (build pendulix_tone_analyze or pass --analyzer)"

isolate_session
app_pid='' rec_pid=''
trap 'kill $app_pid $rec_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT
start_server || fail "no sound server"
echo "sound server: ${PENDULIX_E2E_SERVER:-pulseaudio}"

# A new stream on a null sink is held back for about 1.5 s: the program starts
# once the recording runs, so that it holds the first beat.
record() {
    start_recording "$session/rec.raw"
    for _ in $(seq 100); do
        [ -s "$session/rec.raw" ] && return 0
        sleep 0.05
    done
    fail "the recording did not start"
}

# Ends the recording first, so that stopping the program cuts no beat short.
stop_recording() {
    sleep "$seconds"
    kill "$rec_pid"
    wait "$rec_pid" 2>/dev/null
    rec_pid=
}

# gtick takes its tempo from its run control file at start-up (peers.sh).
# Ctrl+S is its Start (and Stop) menu item.
run_gtick() {
    local bpm=$1 window
    record
    open_gtick "$bpm"
    # Without a window manager xdotool warns about the input focus.
    xdotool key --window "$window" ctrl+s 2>/dev/null
    stop_recording
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null
    app_pid=
}

# Pendulix: the tempo typed into its Tempo field, then its run button.
run_pendulix() {
    local bpm=$1 window
    record
    "$pendulix" >/dev/null 2>&1 &
    app_pid=$!
    window=$(wait_for_window "$(form_title)" 20) || fail "Pendulix's window did not map"
    click_control "$window" Tempo
    xdotool key ctrl+a
    xdotool type "$bpm"
    xdotool key Tab
    click_toolbar "$window" btRun
    stop_recording
    xdotool key --window "$window" alt+f x
    wait_for_exit "$app_pid" 10 || kill "$app_pid"
    app_pid=
}

# usage: report PROGRAM BPM NOMINAL_MS WHICH [ANALYZER OPTION]
report() {
    local fit
    fit=$("$analyzer" "${@:5}" --grid "$session/rec.raw") || fail "$analyzer could not analyse the recording"
    echo "$fit" | awk -v p="$1" -v bpm="$2" -v nom="$3" -v which="$4" '{
        ppm = $1 >= 3 ? 1e6 * ($2 - nom) / nom : 0
        printf "%-9s %4d %6d %11.4f %-8s %12.6f %+10.2f %9.2f %9.2f\n",
            p, bpm, $1, nom, which, $2, ppm, $3, $4 }'
}

printf "%-9s %4s %6s %11s %-8s %12s %10s %9s %9s\n" program bpm beats "nominal ms" "" \
    "grid ms" "error ppm" "RMS µs" "max µs"
for bpm in $bpms; do
    run_gtick "$bpm"
    report gtick "$bpm" "$(gtick_interval_ms "$bpm")" exact --clicks
    if [ -n "$pendulix" ]; then
        run_pendulix "$bpm"
        report Pendulix "$bpm" "$(pendulix_interval_ms "$bpm")" "whole ms"
    fi
done
