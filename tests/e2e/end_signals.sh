#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The signals that ask a program to end store the settings as a close does.
# For each of SIGTERM, SIGHUP and SIGINT: start with Tempo=100, type 150 and
# move the focus on, send the signal; the file then says 150 and the program
# has gone within 2 s. Then a store that cannot be made (a folder where the
# file should be): the program still ends, with one line on stderr and a
# non-zero exit code, and shows no error box that nobody would answer.
# usage: end_signals.sh PENDULIX
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_silent_test "$@"
ini=$XDG_CONFIG_HOME/PENDULIX.INI
errors=$session/stderr

# A shell without job control starts a background job with SIGINT ignored,
# and the program rightly keeps a signal ignored that it was started with;
# env gives SIGINT its default back, as a terminal's foreground job has it.
start_program() {
    env --default-signal=INT "$program" 2>"$errors" &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
}

type_tempo() {
    click_page "$window" 300 69 # Tempo
    xdotool key ctrl+a
    xdotool type "$1"
    wait_for_drawn "$window" 10 || fail "the typed tempo was not drawn"
    # Committed: the focus moves on (and is drawn so), the field clamps and
    # keeps 150.
    wait_for_redraw "$window" 'xdotool key Tab' 10 || fail "Tab did not move the focus"
}

for signal in TERM HUP INT; do
    printf '[Config]\nTempo=100\n' >"$ini"
    start_program
    type_tempo 150
    kill -s "$signal" "$app_pid"
    wait_for_exit "$app_pid" 2 || fail "SIG$signal: still running 2 s after the signal"
    [ "$exit_code" -eq 0 ] || { cat "$errors"; fail "SIG$signal: exit code $exit_code"; }
    grep -qx "Tempo=150" "$ini" || { cat "$ini"; fail "SIG$signal: the tempo was not stored"; }
    ! grep -q "Unable to write" "$errors" || fail "SIG$signal: a failed store was reported"
    echo "SIG$signal: stored Tempo=150, ended with exit code 0"
done

# The store fails: a folder in the file's place, made once the program runs.
rm -f "$ini"
start_program
type_tempo 150
# Whatever the program has said so far (the sound server's absence) is not
# the store's.
wait_for_line "$errors" "no sound device" 10 || fail "the program did not say that there is no sound server"
before=$(wc -l <"$errors")
mkdir "$ini"
kill -s TERM "$app_pid"
wait_for_exit "$app_pid" 2 || fail "a failed store: still running 2 s after SIGTERM"
[ "$exit_code" -ne 0 ] || fail "a failed store: exit code 0"
said=$(tail -n +$((before + 1)) "$errors")
echo "a failed store: exit code $exit_code, stderr: $said"
[ "$(printf '%s\n' "$said" | grep -c .)" -eq 1 ] || fail "a failed store: not one line on stderr"
grep -q "Unable to write" <<<"$said" || fail "a failed store: the line does not say so"
echo "1 passed, 0 failed"
