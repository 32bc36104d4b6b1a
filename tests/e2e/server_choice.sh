#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sound server the program chooses at start, where both are there.
#
# A desktop that keeps PipeWire for screen sharing alone, beside PulseAudio:
# PipeWire answers on its own socket but has no audio sink (a driver and a
# screen cast's video are its graph) and no pulse layer; PulseAudio serves
# the sound. The program asks PipeWire (the daemon takes its connection),
# finds no sink, and plays through PulseAudio: its stream is PulseAudio's, a
# Test click is heard whole at its pitch from PulseAudio's sink, and while
# it plays PipeWire holds nothing of the program's, neither a node nor a
# connection.
#
# The other way round, a PipeWire that has a sink and its pulse layer: the
# program's stream is PipeWire's own, a node of a connection the program
# itself made (the native protocol, no pulse layer between). How it sounds
# there the tests on the "pipewire" server hear.
# usage: server_choice.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
open_recorded_session
trap 'status=$?; end_program; stop_pipewire; close_recorded_session $status' EXIT

# What PipeWire holds of the program ($1, its pid), from pw-dump: one line
# for each connection (client) made for the program and each node of theirs
# or named for the program, "client ID PROTOCOL PEER-PID PULSE-KEYS" and
# "node ID NAME CLIENT-ID PULSE-KEYS": PEER-PID the process at the socket's
# other end as the kernel tells the daemon, PULSE-KEYS the count of "pulse.*"
# properties, the marks pipewire-pulse leaves on what it makes for a libpulse
# client (its own connection for each, which names the client's process).
program_objects() {
    pipewire_tool pw-dump 2>/dev/null | /usr/bin/python3 -c '
import json, sys
pid, objects = int(sys.argv[1]), json.load(sys.stdin)
props = lambda o: (o.get("info") or {}).get("props") or {}
pulse = lambda p: sum(k.startswith("pulse.") for k in p)
clients = {o["id"] for o in objects if o["type"].endswith(":Client")
           and props(o).get("application.process.id") == pid}
for o in objects:
    p = props(o)
    if o["id"] in clients:
        print("client", o["id"], p.get("pipewire.protocol", "-"), p.get("pipewire.sec.pid", "-"),
              pulse(p))
    elif o["type"].endswith(":Node") and (p.get("client.id") in clients or
                                          p.get("application.name") == "Pendulix"):
        print("node", o["id"], p.get("node.name", "-"), p.get("client.id", "-"), pulse(p))
' "$1"
}

# --- PipeWire for screen sharing, PulseAudio for the sound -----------------
# The daemon logs each connection it takes, with the pid of its process.
PIPEWIRE_DEBUG=W,mod.access:I start_pipewire no-sink || fail "no PipeWire"
pipewire_tool pw-cli info 0 >/dev/null || fail "PipeWire does not answer on its own socket"
pipewire_tool pw-cli ls Node | grep -q 'media.class = "Audio/Sink"' && fail "PipeWire has an audio sink"
start_pulse || fail "no PulseAudio"
pactl info | grep -qx "Server Name: pulseaudio" || fail "the pulse socket is not PulseAudio's"
recording=$artifacts/server-choice.raw
start_recording "$recording"
wait_for_recording "$recording"
"$program" 2> >(tee "$session/stderr" >&2) &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
wait_for_stream 10 && wait_for_pull 10 || fail "the program's stream did not come to PulseAudio"
pactl list sink-inputs | grep -q 'application.id = "arpa.home.pendulix"' ||
    fail "PulseAudio's stream is not the program's"
click_page "$window" 388 220 # btTest1
wait_for_tones "$analyzer" "$recording" 1 10 || fail "the Test click was not heard"
# The program asked PipeWire at start, and holds nothing there now.
grep -q "has trusted pid $app_pid\$" "$XDG_RUNTIME_DIR/pipewire-logs/pipewire.log" ||
    fail "the program did not ask PipeWire"
seen=$(program_objects "$app_pid")
[ -z "$seen" ] || fail "PipeWire holds of the program: $seen"
exit_and_stop_recording
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
expect_one_tone "$analyzer" "$recording" 1000.15 # 1193181.67 / 1193
stop_server
stop_pipewire

# --- PipeWire with its sink and pulse layer --------------------------------
start_pipewire || fail "no PipeWire with a sink"
: >"$session/stderr"
"$program" 2> >(tee "$session/stderr" >&2) &
app_pid=$!
window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map (PipeWire with a sink)"
program_node() {
    seen=$(program_objects "$app_pid")
    echo "$seen" | grep -q "^node "
}
wait_until 10 program_node || fail "the program's stream did not come to PipeWire: ${seen:-nothing}"
echo "what PipeWire has of the program:"
echo "$seen"
read -r _ _ name node_client node_pulse _ <<<"$(echo "$seen" | grep "^node ")"
[ "$name" = Pendulix ] || fail "the program's node is $name"
client=$(echo "$seen" | grep "^client $node_client ") || fail "the program's node is not of its own connection"
read -r _ _ protocol peer client_pulse _ <<<"$client"
[ "$protocol" = protocol-native ] && [ "$peer" = "$app_pid" ] ||
    fail "the program's node is of a connection of process $peer ($protocol)"
[ "$client_pulse" -eq 0 ] && [ "$node_pulse" -eq 0 ] || fail "the program's stream came through pipewire-pulse"
exit_by_menu "did not exit (PipeWire with a sink)"
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code (PipeWire with a sink)"
echo "2 passed, 0 failed"
