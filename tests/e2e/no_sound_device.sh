#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# With no sound server the program says so in one line on stderr, and nothing
# else (no library's noise), and runs on: its window maps, the Test button
# still works (silently, for the tone's length), and it exits cleanly.
# usage: no_sound_device.sh PENDULIX
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_silent_test "$@"

# The private runtime folder holds no server's socket.
"$program" 2>"$session/stderr" &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
click_page "$window" 388 220 # btTest1: a silent tone of the same length
sleep 1.5 # the sound thread looks for a server again meanwhile
exit_by_menu "did not exit"
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
cat "$session/stderr"
[ "$(grep -c "no sound device" "$session/stderr")" -eq 1 ] || fail "expected one line about the sound device"
[ "$(wc -l <"$session/stderr")" -eq 1 ] || fail "expected nothing else on stderr"
echo "1 passed, 0 failed"
