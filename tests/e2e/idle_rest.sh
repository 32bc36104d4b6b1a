#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An idle window costs nothing: once nothing has sounded for a couple of
# seconds the program's stream is corked (it stays connected), and a Test
# click after the rest sounds whole, at its pitch and length; after the tone
# the stream rests again. The stream says its icon and its application id,
# and no media role.
# usage: idle_rest.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
start_recorded_program "$program" "$artifacts/idle-rest-$PENDULIX_E2E_SERVER.raw"
wait_for_cork 10 || fail "the stream did not rest"
pactl list sink-inputs | grep -q "application.name = \"Pendulix\"" || fail "the stream is not connected"
# The stream keeps a volume and output of its own: the server files them
# under its application id, where a media role would file them under the
# role, shared with every music player.
pactl list sink-inputs | grep -q "media.role" && fail "the stream names a media role"
pactl list sink-inputs | grep -q "application.id = \"arpa.home.pendulix\"" ||
    fail "the stream carries no application id"
# A mixer finds the installed icon by the id the desktop entry carries.
pactl list sink-inputs | grep -q "application.icon_name = \"arpa.home.pendulix\"" ||
    fail "the stream names another icon than the installed one"
# 1500 Hz, typed: the Test click commits it.
click_page "$window" 300 221
xdotool key ctrl+a
xdotool type 1500
click_page "$window" 388 220 # btTest1
wait_for_tones "$analyzer" "$recording" 1 10 || fail "the Test click was not heard"
wait_for_cork 10 || fail "the stream did not rest again"
exit_and_stop_recording
expect_one_tone "$analyzer" "$recording" 1500.86 # 1193181.67 / 795
echo "1 passed, 0 failed"
