#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program keeps a volume and an output of its own on a server that
# restores what its user set (PulseAudio's module-stream-restore, WirePlumber's
# restore-stream): its stream turned down to 40 % and moved to the sink
# "other" comes back so the next time, and a music player started meanwhile
# keeps its own, 100 % on the default sink "rec". A stream that names the
# media role "music" is filed under the role, one entry shared with every
# music player: the player would start at the metronome's 40 % on "other".
# The server's store holds an entry under the program's application id and
# none under a media role.
# usage: stream_restore.sh PENDULIX ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
in_xvfb "$0" "$@"
program=$1 artifacts=$(test_artifacts "$2")
rm -rf "$artifacts"
mkdir -p "$artifacts"

open_recorded_session
player_pid=
# The server's store, kept with the logs of a failed run: as it was when the
# program had gone, or as it is if the run failed before.
keep_store() {
    [ "$1" -ne 0 ] && [ -n "${store:-}" ] || return 0
    mkdir -p "$artifacts/failed"
    cp "${store_copy:-$store}" "$artifacts/failed/" 2>/dev/null || cp "$store" "$artifacts/failed/" 2>/dev/null
}
trap 'rc=$?; kill $player_pid 2>/dev/null; keep_store $rc; close_recorded_session $rc' EXIT
start_server restore || fail "no sound server"

# What the server stores: PulseAudio's tdb database (its keys are stored as
# they are, the entries binary, with the sink's name as text); WirePlumber's
# key file, one line per key and field ("KEY:volume=", "KEY:target=").
if on_pipewire; then
    store=$XDG_RUNTIME_DIR/state/wireplumber/restore-stream
    own_key="Output/Audio:application.id:arpa.home.pendulix"
    role_key="Output/Audio:media.role:"
else
    store=$(echo "$PULSE_STATE_PATH"/*stream-volumes*)
    own_key="sink-input-by-application-id:arpa.home.pendulix"
    role_key="sink-input-by-media-role:"
fi
store_copy=$session/$(basename "$store")

# The stream of the application named $1 as the server lists it: its index,
# volume (of its first channel) and sink's name; nothing while it is not
# there.
stream_state() {
    awk -F '\t' -v name="$1" '
        FNR == NR { sink[$1] = $2; next }
        /^Sink Input #/ { if (mine) print id, volume, sink[on]; mine = 0; id = substr($1, 13) }
        /^[[:space:]]*Sink:/ { split($0, f, " "); on = f[2] }
        /^[[:space:]]*Volume:/ {
            n = split($0, f, " ")
            for (i = 1; i <= n; i++) if (f[i] ~ /%$/) { volume = f[i]; break }
        }
        index($0, "application.name = \"" name "\"") { mine = 1 }
        END { if (mine) print id, volume, sink[on] }' \
        <(pactl list short sinks 2>/dev/null) <(pactl list sink-inputs 2>/dev/null)
}

# Whether the application $1's stream is at volume $2 on sink $3.
stream_is() {
    local id volume sink
    read -r id volume sink < <(stream_state "$1")
    [ "${volume:-}" = "$2" ] && [ "${sink:-}" = "$3" ]
}

# Waits up to $3 seconds until the application $1's stream is at volume and
# sink "$2"; fails with what it is at, $4 saying which stream.
expect_stream() {
    local id volume sink v s
    read -r v s <<<"$2"
    wait_until "$3" stream_is "$1" "$v" "$s" && return 0
    read -r id volume sink < <(stream_state "$1")
    fail "$4 is at ${volume:-no volume} on ${sink:-no sink}, not at $v on $s"
}

start_program() {
    "$program" 2> >(tee -a "$session/stderr" >&2) &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
    wait_for_stream 10 || fail "the program's stream did not come"
}

# The program, as a new stream goes: to the default sink at full volume.
# Then as its user sets it.
start_program
expect_stream Pendulix "100% rec" 5 "the program's new stream"
read -r id _ < <(stream_state Pendulix)
pactl set-sink-input-volume "$id" 40% || fail "the stream's volume was not set"
pactl move-sink-input "$id" other || fail "the stream was not moved"
expect_stream Pendulix "40% other" 5 "the stream turned down and moved"
# The server has stored it: PulseAudio's entry names the sink it was moved
# to (the database holds no other sink's name); WirePlumber writes its file
# a second after the last change, the target and the volume.
stored() {
    if on_pipewire; then
        grep -q ":target=other$" "$store" 2>/dev/null &&
            grep -q ":channelVolumes=" "$store" 2>/dev/null
    else
        grep -qa other "$store" 2>/dev/null
    fi
}
wait_until 10 stored || fail "the server stored no volume and sink for the stream"
exit_by_menu
cp "$store" "$store_copy" || fail "no store"
echo "stored, once the program had gone:"
if on_pipewire; then
    cat "$store_copy"
else
    strings -n 8 "$store_copy" | grep -- "-by-"
fi

# Another program's music: it starts at its own volume on the default sink
# (PulseAudio sets a stored entry as it creates the stream; WirePlumber as
# the node shows, before it links it: by the time the graph runs it, any
# entry has been set).
pacat --client-name=player --stream-name=track --property=media.role=music \
    --format=s16le --rate=48000 --channels=1 </dev/zero &
player_pid=$!
wait_for_stream_line 10 'application.name = "player"' || fail "the player's stream did not come"
if on_pipewire; then
    wait_until 10 pipewire_stream_runs player || fail "the player's stream does not run"
fi
expect_stream player "100% rec" 5 "a music player's new stream"
kill "$player_pid"
wait "$player_pid" 2>/dev/null
player_pid=

# The program again: its own volume and sink.
start_program
expect_stream Pendulix "40% other" 10 "the program's stream started again"
exit_by_menu

# Filed under the program's own id, under no role.
grep -qa -- "$own_key" "$store_copy" || fail "nothing stored under $own_key"
grep -qai "$role_key" "$store_copy" && fail "the store holds an entry under a media role"
echo "1 passed, 0 failed"
