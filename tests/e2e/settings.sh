#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The settings file as a user meets it: start with none, type a tempo, leave
# through File > Exit; the file holds exactly the five keys; start again and
# the tempo is back.
# usage: settings.sh PENDULIX
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_silent_test "$@"
ini=$XDG_CONFIG_HOME/PENDULIX.INI
[ ! -e "$ini" ] || fail "a settings file before the first start"

"$program" &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
click_page "$window" 300 69 # Tempo
xdotool key ctrl+a
xdotool type 96
# Straight to the menu: the field keeps the focus, the value is as typed.
exit_by_menu "did not exit"
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"

expected=$'[Config]\nTempo=96\nBeats=4\nBeepLength=3\nBeepFirst=1000\nBeepOther=300'
[ "$(cat "$ini")" = "$expected" ] || { cat "$ini"; fail "unexpected settings file"; }
echo "stored:"; cat "$ini"

"$program" &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map again"
# Read the tempo back as a user would: select the field's text and copy it.
click_page "$window" 300 69
xdotool key ctrl+a ctrl+c
clipboard_holds_text() { [ -n "$(xclip -o -selection clipboard 2>/dev/null)" ]; }
wait_until 5 clipboard_holds_text || fail "nothing was copied"
shown=$(xclip -o -selection clipboard)
exit_by_menu "did not exit the second time"
[ "$shown" = 96 ] || fail "the tempo field shows '$shown'"
grep -qx "Tempo=96" "$ini" || fail "the second close lost the tempo"
echo "1 passed, 0 failed"
