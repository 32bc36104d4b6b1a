#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sound server goes away in the middle of a tone and comes back: the
# program runs on, says once on stderr that the device was lost and once that
# it is back, and the next Test click is heard again, without a restart.
# usage: sound_server_returns.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
open_recorded_session
start_server || fail "no sound server"
"$program" 2>"$session/stderr" &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
# Recorded with little latency, so that the tone is heard while it sounds.
lost=$artifacts/sound-server-lost.raw
start_recording "$lost" 20
wait_for_recording "$lost"
wait_for_pull 10 || fail "the sink did not take the program's stream"

# A tuner tone lasts 375 ms: the server is killed as soon as it is heard.
click_page "$window" 183 -15 # btTune
click_page "$window" 296 222 # panA
for _ in $(seq 1000); do
    [ -n "$("$analyzer" "$lost")" ] && break
    sleep 0.01
done
signal_server KILL
wait "$pulse_pid" 2>/dev/null
wait "$rec_pid" 2>/dev/null
tones=$("$analyzer" "$lost")
echo "before the server went (onset ms, length ms, frequency Hz, peak):"
echo "$tones"
[ "$(echo "$tones" | grep -c .)" -eq 1 ] || fail "expected the tone before the loss"
read -r onset len f _ <<<"$tones"
near "$f" 440.13 0.5 || fail "the tone is at $f Hz" # 1193181.67 / 2711
# The recording ended with the server: the tone still sounded then.
end=$(awk -v bytes="$(stat -c %s "$lost")" 'BEGIN { print bytes / 4 / 48 }')
awk -v onset="$onset" -v len="$len" -v end="$end" 'BEGIN { exit !(end - onset - len < 2) }' ||
    fail "the tone ($onset + $len ms) was over before the server went ($end ms)"
wait_for_line "$session/stderr" "sound device was lost" 10 || fail "the program did not say that the server went"
sleep 3 # the program without a server
kill -0 "$app_pid" 2>/dev/null || fail "the program died with its sound server"

start_server || fail "the sound server did not start again"
recording=$artifacts/sound-server-returns.raw
start_recording "$recording"
wait_for_recording "$recording"
# Looked for again within a second, and a new stream made, that the sink
# takes.
wait_for_line "$session/stderr" "sound device is back" 10 || fail "the program did not find the server again"
wait_for_stream 10 && wait_for_pull 10 || fail "the sink did not take the program's new stream"
click_page "$window" 123 -15 # btSetup
click_page "$window" 388 220 # btTest1
wait_for_tones "$analyzer" "$recording" 1 10 || fail "the Test click was not heard"
exit_and_stop_recording
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"

cat "$session/stderr"
[ "$(grep -c "sound device was lost" "$session/stderr")" -eq 1 ] || fail "expected one line on the loss"
[ "$(grep -c "sound device is back" "$session/stderr")" -eq 1 ] || fail "expected one line on the return"
echo "after the server came back:"
expect_one_tone "$analyzer" "$recording" 1000.15 # 1193181.67 / 1193
echo "1 passed, 0 failed"
