# SPDX-License-Identifier: MIT
# A private PipeWire sound server for the end-to-end tests; source it after
# lib.sh. It plays the part start_pulse plays with PulseAudio: pipewire,
# wireplumber and pipewire-pulse in $XDG_RUNTIME_DIR with one null sink,
# "rec" (48 kHz mono, the default sink, paced by the system clock), whose
# monitor "rec.monitor" start_recording records. libpulse clients reach it at
# $XDG_RUNTIME_DIR/pulse/native, the default socket, or through PULSE_SERVER.
#
# Its configuration, sockets, state and logs all lie under $XDG_RUNTIME_DIR;
# it reads no configuration from /etc/pipewire, /etc/wireplumber or
# ~/.config (wireplumber's stock scripts come from /usr/share). It uses no
# D-Bus: support.dbus is off in all three daemons and their bus addresses
# lead nowhere, so none reaches a desktop session's bus or the system bus
# (RTKit, BlueZ). It opens no sound card, camera or Bluetooth device, as the
# session manager watches none.
#
# usage:
#   isolate_session
#   trap 'kill $app_pid $rec_pid 2>/dev/null; stop_pipewire; rm -rf "$session"' EXIT
#   start_pipewire || fail "no sound server"
#   start_recording "$recording"
#
# Call both from the test's own shell, not from a subshell or $(...): the
# daemons are tied to the shell that started them and get SIGTERM when it
# dies, so a test killed by a timeout leaves none of them behind.

# The private configuration, written into $1; with $2 "no-sink", the daemon
# has no audio sink of its own (a PipeWire kept for screen sharing); with
# "restore", a second sink "other" and the session manager's restore-stream.
write_pipewire_config() {
    local dir=$1 sink=${2:-sink}
    mkdir -p "$dir/pipewire" "$dir/wireplumber"

    # The data threads at real-time priority, as a desktop's PipeWire has
    # them (there through RTKit): at normal priority a daemon on a busy
    # machine misses a graph cycle now and then, and a stream gets a cycle
    # of silence in the middle of a tone. Set directly (as root, or within
    # the user's RLIMIT_RTPRIO), never asked of RTKit or the portal over
    # D-Bus; where neither is allowed, the threads keep normal priority. No
    # portal, no X11 bell.
    cat >"$dir/pipewire/pipewire.conf" <<'EOF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
    videotestsrc    = videotestsrc/libspa-videotestsrc
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 rtportal.enabled = false rtkit.enabled = false }
        flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
EOF
    if [ "$sink" = no-sink ]; then
        # What such a daemon has in its graph: the driver that runs it when no
        # device does (the stock configuration's), and a screen cast's video.
        cat >>"$dir/pipewire/pipewire.conf" <<'EOF'
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Dummy-Driver
            node.group      = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name = videotestsrc
            node.name    = screen-cast
            media.class  = Video/Source
        }
    }
]
EOF
    else
        cat >>"$dir/pipewire/pipewire.conf" <<'EOF'
context.objects = [
    # support.null-audio-sink drives the graph from a timerfd on
    # CLOCK_MONOTONIC, so the sink plays in real time with no sound card.
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = rec
            node.description = rec
            media.class      = Audio/Sink
            audio.rate       = 48000
            audio.channels   = 1
            audio.position   = [ MONO ]
            # Above "other" (with "restore"): the session manager makes the
            # sink of the highest priority the default.
            priority.session = 2000
        }
    }
EOF
        if [ "$sink" = restore ]; then
            # A second output to move a stream to.
            cat >>"$dir/pipewire/pipewire.conf" <<'EOF'
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = other
            node.description = other
            media.class      = Audio/Sink
            audio.rate       = 48000
            audio.channels   = 1
            audio.position   = [ MONO ]
            priority.session = 1000
        }
    }
EOF
        fi
        echo "]" >>"$dir/pipewire/pipewire.conf"
    fi

    # No module-always-sink: it adds an "auto_null" sink whenever it sees no
    # other, as it could for a moment before "rec" shows. "unix:native" is
    # $XDG_RUNTIME_DIR/pulse/native.
    cat >"$dir/pipewire/pipewire-pulse.conf" <<'EOF'
context.properties = {
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 rtportal.enabled = false rtkit.enabled = false }
        flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse }
]
pulse.properties = {
    server.address = [ "unix:native" ]
}
EOF

    cat >"$dir/wireplumber/wireplumber.conf" <<'EOF'
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = pendulix.lua, type = config/lua }
]
EOF

    # Of the stock session policy only what picks the default sink and links
    # streams to it: no device monitor (ALSA, V4L2, libcamera, BlueZ), no
    # D-Bus device reservation, no portal, no idle suspension, nothing stored
    # from one run for the next (with "restore", what restore-stream keeps
    # lies in the run's own state folder). A list, so the pieces load in this
    # order.
    local restore=
    if [ "$sink" = restore ]; then
        # The stock stream defaults: each stream's volume, mute and target
        # sink saved under its media role, else its application id, name...
        # and set again on the next stream that has the same.
        restore='script("restore-stream.lua", {
    properties = { ["restore-props"] = true, ["restore-target"] = true },
    rules = {},
  }),'
    fi
    cat >"$dir/wireplumber/pendulix.lua" <<EOF
local policy = {
  ["move"] = true,
  ["follow"] = true,
  ["filter.forward-format"] = false,
  ["audio.no-dsp"] = false,
  ["duck.level"] = 0.3,
}
local function module(name, args)
  return { "libwireplumber-module-" .. name, type = "module", args = args }
end
local function script(name, args)
  return { name, type = "script/lua", args = args }
end
components = {
  module("metadata"),
  script("access/access-default.lua", { rules = {} }),
  module("default-nodes", { ["use-persistent-storage"] = false }),
  module("si-node"),
  module("si-audio-adapter"),
  module("si-standard-link"),
  module("si-audio-endpoint"),
  module("default-nodes-api"),
  module("mixer-api"),
  $restore
  script("create-item.lua", policy),
  script("policy-node.lua", policy),
}
EOF
}

# Starts the private server and waits up to 10 s until libpulse clients get
# answers, "rec" is the default sink and the session manager has given it its
# monitor port, the last step before a recording of rec.monitor can be
# linked. Sets pipewire_pids to the pids of pipewire, wireplumber and
# pipewire-pulse, in that order; returns 1 with the logs on stderr if the
# server does not come up or one of them ends first. Needs XDG_RUNTIME_DIR.
# Calling it again restarts the server, ending whatever is left of the last.
#
# With $1 "no-sink", a PipeWire that a desktop keeps for screen sharing
# beside another sound server: no audio sink and no pipewire-pulse (the
# pulse socket is left to that server), ready once the session manager has
# made the graph's default metadata; pipewire_pids has pipewire and
# wireplumber.
#
# With $1 "restore", a session manager that keeps what its user set, as a
# desktop's does: restore-stream saves each stream's volume and target sink
# (in $XDG_RUNTIME_DIR/state/wireplumber/restore-stream, a key file) for the
# next stream of the same media role, application id or name, and a second
# null sink, "other", is there to move a stream to; ready once both sinks'
# monitor ports are there.
#
# It also unsets PULSE_SERVER, PULSE_RUNTIME_PATH, PIPEWIRE_REMOTE and
# PIPEWIRE_RUNTIME_DIR in the calling shell: any of them left over from a
# desktop session would lead the test's clients to that session's server
# instead of this one.
start_pipewire() {
    local sink=${1:-sink} run=$XDG_RUNTIME_DIR
    local conf=$run/pipewire-conf logs=$run/pipewire-logs
    unset PULSE_SERVER PULSE_RUNTIME_PATH PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
    # A survivor of the last start, as when a test killed one daemon to take
    # the server away, would hold the socket or the lock a new one needs.
    stop_pipewire
    # What a killed daemon left: its socket and the lock on it.
    rm -f "$run/pipewire-0" "$run/pipewire-0.lock" "$run/pipewire-0-manager" "$run/pipewire-0-manager.lock"
    mkdir -p "$logs" "$run/state"
    write_pipewire_config "$conf" "$sink"

    # The bus address leads nowhere, in case some library asks for D-Bus
    # although support.dbus is off.
    local -a env=(
        env PIPEWIRE_RUNTIME_DIR="$run" XDG_STATE_HOME="$run/state" PIPEWIRE_STATE_DIR="$run/state"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$run/no-bus"
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/no-bus"
        setpriv --pdeathsig TERM
    )
    PIPEWIRE_CONFIG_DIR="$conf/pipewire" "${env[@]}" \
        pipewire </dev/null >"$logs/pipewire.log" 2>&1 &
    pipewire_pids=$!

    # Both clients give up at once if the daemon does not answer on its
    # socket yet: wait until a client's connection is taken. The socket
    # alone proves nothing, as a killed daemon leaves its socket behind.
    daemon_answers() {
        PIPEWIRE_RUNTIME_DIR=$run pw-cli -r pipewire-0 info 0 >/dev/null 2>&1
    }
    wait_until 10 daemon_answers
    WIREPLUMBER_CONFIG_DIR="$conf/wireplumber" WIREPLUMBER_DATA_DIR=/usr/share/wireplumber \
        "${env[@]}" wireplumber </dev/null >"$logs/wireplumber.log" 2>&1 &
    pipewire_pids="$pipewire_pids $!"
    if [ "$sink" != no-sink ]; then
        PIPEWIRE_CONFIG_DIR="$conf/pipewire" "${env[@]}" \
            pipewire-pulse </dev/null >"$logs/pipewire-pulse.log" 2>&1 &
        pipewire_pids="$pipewire_pids $!"
    fi

    # PULSE_SERVER is named: with no server to answer yet, libpulse would
    # otherwise spawn a PulseAudio of its own (for users other than root).
    # Without wireplumber, pipewire-pulse already calls "rec" the default;
    # only the monitor port shows that wireplumber has taken the sink up.
    local server=unix:$run/pulse/native pid why="it was not ready after 10 s"
    local deadline=$((${EPOCHREALTIME/[.,]/} + 10000000))
    while ((${EPOCHREALTIME/[.,]/} < deadline)); do
        if [ "$sink" = no-sink ]; then
            PIPEWIRE_RUNTIME_DIR=$run pw-metadata -n default 2>/dev/null | grep -q "^Found" &&
                return 0
        elif PULSE_SERVER=$server pactl get-default-sink 2>/dev/null | grep -qx rec &&
            pw-link -o 2>/dev/null | grep -qx 'rec:monitor_MONO' &&
            { [ "$sink" != restore ] || pw-link -o 2>/dev/null | grep -qx 'other:monitor_MONO'; }; then
            return 0
        fi
        for pid in $pipewire_pids; do
            if ! kill -0 "$pid" 2>/dev/null; then
                why="process $pid of \"$pipewire_pids\" (pipewire wireplumber pipewire-pulse) ended"
                break 2
            fi
        done
        sleep 0.05
    done
    echo "the private PipeWire did not come up: $why; its logs:" >&2
    local log
    for log in "$logs"/*.log; do
        echo "== $log" >&2
        cat "$log" >&2
    done
    stop_pipewire
    return 1
}

# Ends everything start_pipewire started and waits until it is gone; SIGKILL
# for what is still there after 3 s.
stop_pipewire() {
    local pid _
    [ -n "${pipewire_pids:-}" ] || return 0
    # shellcheck disable=SC2086
    kill $pipewire_pids 2>/dev/null || true
    for pid in $pipewire_pids; do
        for _ in $(seq 30); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pipewire_pids=
}
