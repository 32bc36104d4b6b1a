# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The metronomes the peer benchmarks run side by side: Pendulix and Debian's
# gtick (a package of its own: `apt-get install gtick`), each started at a
# tempo in the private session (isolate_session) of the script that sources
# this after tests/e2e/lib.sh and program_facts.sh. Each start sets app_pid
# and window.

# gtick's run control file, ~/.gtickrc, read when it starts: its sound to
# PulseAudio (or pipewire-pulse), one beat to the bar, no accents, at $1 bpm.
# gtick's own tempo range ends at 250 bpm (MaxBPM) and it takes a Speed
# beyond the range as the range's end, so the range is widened to hold the
# tempo, before the Speed is read.
write_gtickrc() {
    local tempo=$1 min=30 max=250
    ((tempo < min)) && min=$tempo
    ((tempo > max)) && max=$tempo
    printf '%s\n' "SoundDevice = <pulseaudio>" "MinBPM = $min" "MaxBPM = $max" \
        "Speed = $tempo" "Volume = 100" "Meter = 1" "Accents = 1" >"$HOME/.gtickrc"
}

# gtick at $1 bpm, not yet started (Ctrl+S is its Start and Stop).
open_gtick() {
    write_gtickrc "$1"
    gtick >/dev/null 2>&1 &
    app_pid=$!
    window=$(wait_for_window "GTick [0-9.]*" 20) || fail "gtick's window did not map"
}

# Pendulix ($1) at $2 bpm and $3 beats to the bar (4 unless given), the
# default tone, not yet started, from its settings file.
open_pendulix() {
    printf '[Config]\nTempo=%s\nBeats=%s\n' "$2" "${3:-4}" >"$XDG_CONFIG_HOME/PENDULIX.INI"
    "$1" >/dev/null 2>&1 &
    app_pid=$!
    window=$(wait_for_window "$(form_title)" 20) || fail "Pendulix's window did not map"
}

# The interval between beats in ms as each program times them: gtick exactly
# 60000 / bpm; Pendulix whole milliseconds, trunc(60000 / bpm) and no less
# than 150 ms.
gtick_interval_ms() {
    awk -v b="$1" 'BEGIN { printf "%.6f", 60000 / b }'
}
pendulix_interval_ms() {
    awk -v b="$1" 'BEGIN { t = int(60000 / b); print t < 150 ? 150 : t }'
}

# The tempo heard in a raw recording ($2) by the analyzer $1 (with --clicks
# for gtick's sampled click as $3): "BEATS beats, INTERVAL ms apart, BPM
# bpm", from the median distance between onsets (a PulseAudio recording
# does not keep the sink's pace sample for sample, and a fit through all the
# onsets would be off by as much).
heard_tempo() {
    local onsets
    onsets=$("$1" ${3:+"$3"} "$2") || return 1
    echo "$onsets" | awk 'NR > 1 { print $1 - last } { last = $1 }' | sort -n |
        awk '{ gap[NR] = $1 } END {
            if (NR < 1) { print "no beats"; exit }
            m = gap[int((NR + 1) / 2)]
            printf "%d beats, %.3f ms apart, %.2f bpm", NR + 1, m, 60000 / m }'
}
