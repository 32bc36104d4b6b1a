#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sound server starts 3 s after the program: the program said once that
# there was none, finds the server by itself, and the next Test click is
# heard at its pitch and length.
# usage: server_appears.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
open_recorded_session
"$program" 2>"$session/stderr" &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
wait_for_line "$session/stderr" "no sound device" 10 || fail "the program did not say that there is no server"
sleep 1 # a while without a server
start_server || fail "no sound server"
recording=$artifacts/server-appears.raw
start_recording "$recording"
wait_for_recording "$recording"
# Looked for every second; the sink takes the new stream.
wait_for_stream 10 && wait_for_pull 10 || fail "the program's stream did not come to the server"
click_page "$window" 388 220 # btTest1
wait_for_tones "$analyzer" "$recording" 1 10 || fail "the Test click was not heard"
exit_and_stop_recording
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
cat "$session/stderr"
[ "$(grep -c "no sound device" "$session/stderr")" -eq 1 ] || fail "expected one line about the sound device"
expect_one_tone "$analyzer" "$recording" 1000.15 # 1193181.67 / 1193
echo "1 passed, 0 failed"
