# SPDX-License-Identifier: MIT
# Helpers for the end-to-end tests: run inside an X server (xvfb-run).

# Runs the calling script again inside a fresh virtual X server, once.
# usage: in_xvfb "$0" "$@"
in_xvfb() {
    if [ "${PENDULIX_E2E_NESTED:-}" != 1 ]; then
        export PENDULIX_E2E_NESTED=1
        exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
    fi
}

# Runs the calling script again on a D-Bus session bus of its own, once, so
# that nothing of the desktop it was started from (a screen reader, another
# program's accessible tree) comes into the run.
# usage: in_session_bus "$0" "$@"
in_session_bus() {
    if [ "${PENDULIX_E2E_SESSION_BUS:-}" != 1 ]; then
        export PENDULIX_E2E_SESSION_BUS=1
        exec dbus-run-session -- "$@"
    fi
}

# Whether a name on a bus ($1: dbus-send's choice of bus) has an owner; asking
# does not start the name's service.
has_owner() {
    dbus-send "$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q true
}

# AT-SPI on the session bus (in_session_bus): the accessibility bus and its
# registry, found by a screen reader and by pyatspi as on a desktop. Sets
# atspi_pids; stop_atspi ends them. Fails the run if AT-SPI or pyatspi (for
# the system Python, where Debian's is) is not installed or does not start.
#
# The launcher starts the accessibility bus's own daemon (its socket in a
# folder of the run's) and answers for org.a11y.Bus on the session bus; the
# registry then joins the accessibility bus. Both are started here rather
# than left to D-Bus activation, so that one that cannot start fails the run
# here, and the run ends them.
start_atspi() {
    local launcher=/usr/libexec/at-spi-bus-launcher registryd=/usr/libexec/at-spi2-registryd
    local address _
    [ -x "$launcher" ] && [ -x "$registryd" ] || fail "AT-SPI is not installed (at-spi2-core)"
    [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pyatspi' ||
        fail "pyatspi is not installed for /usr/bin/python3 (python3-pyatspi)"
    atspi_dir=$(mktemp -d)
    XDG_RUNTIME_DIR=$atspi_dir "$launcher" --launch-immediately --a11y=1 &
    atspi_pids=$!
    for _ in $(seq 100); do
        has_owner --session org.a11y.Bus && break
        sleep 0.1
    done
    address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [ -n "$address" ] || fail "the accessibility bus did not start"
    echo "accessibility bus: $address"
    AT_SPI_BUS_ADDRESS=$address "$registryd" &
    atspi_pids="$atspi_pids $!"
    for _ in $(seq 100); do
        has_owner --bus="$address" org.a11y.atspi.Registry && break
        sleep 0.1
    done
    has_owner --bus="$address" org.a11y.atspi.Registry ||
        fail "the accessibility registry did not start"
    # Qt's bridge otherwise waits for the desktop to say that a screen reader
    # runs.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
}

stop_atspi() {
    # shellcheck disable=SC2086
    [ -n "${atspi_pids:-}" ] && kill $atspi_pids 2>/dev/null
    atspi_pids=
    [ -n "${atspi_dir:-}" ] && rm -rf "$atspi_dir"
    atspi_dir=
}

# Waits up to $2 seconds for a window named exactly $1; prints its id.
wait_for_window() {
    local name=$1 timeout=${2:-20} id
    for _ in $(seq $((timeout * 10))); do
        id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits up to $2 seconds for process $1 to end; its exit code in $exit_code.
wait_for_exit() {
    local pid=$1 timeout=${2:-10}
    for _ in $(seq $((timeout * 10))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            exit_code=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A private PulseAudio server with one null sink, "rec", paced by the system
# clock; its monitor can be recorded. Sets pulse_pid; needs XDG_RUNTIME_DIR.
# Shared memory is off (the tests' clients then all speak over the socket)
# unless PENDULIX_PULSE_SHM=yes, as a desktop's server runs.
start_pulse() {
    unset PULSE_SERVER PULSE_RUNTIME_PATH
    local disable_shm=yes
    [ "${PENDULIX_PULSE_SHM:-no}" = yes ] && disable_shm=no
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=$disable_shm \
        -L "module-null-sink sink_name=rec rate=48000 channels=1" \
        -L "module-native-protocol-unix" >"$XDG_RUNTIME_DIR/pulse.log" 2>&1 &
    pulse_pid=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    cat "$XDG_RUNTIME_DIR/pulse.log" >&2
    return 1
}

# Records the null sink to $1 as raw 32-bit float mono at 48 kHz; sets rec_pid.
# $2: the record latency in ms, which is also how late the file learns of a
# sound (250 unless given).
start_recording() {
    # A generous record buffer: a loaded machine must not make it overrun and
    # drop a stretch of the recording.
    parec -d rec.monitor --format=float32le --rate=48000 --channels=1 --raw \
        --latency-msec="${2:-250}" >"$1" &
    rec_pid=$!
}

. "$(dirname "${BASH_SOURCE[0]}")/pipewire.sh"

# The sound server of the run: PulseAudio, or PipeWire with pipewire-pulse
# when PENDULIX_E2E_SERVER=pipewire. Both serve libpulse clients the same
# null sink "rec". Sets server_pids (the processes that hang or die in the
# fault tests).
start_server() {
    if [ "${PENDULIX_E2E_SERVER:-pulseaudio}" = pipewire ]; then
        start_pipewire || return 1
        server_pids=$pipewire_pids
    else
        start_pulse || return 1
        server_pids=$pulse_pid
    fi
}

stop_server() {
    if [ "${PENDULIX_E2E_SERVER:-pulseaudio}" = pipewire ]; then
        stop_pipewire
    else
        kill "$pulse_pid" 2>/dev/null
        wait "$pulse_pid" 2>/dev/null
    fi
}

# Sends a signal to every process of the sound server.
signal_server() {
    local pid
    for pid in $server_pids; do
        kill "-$1" "$pid" 2>/dev/null
    done
}

# A private home, configuration and runtime folder for one run.
isolate_session() {
    session=$(mktemp -d)
    export HOME=$session XDG_CONFIG_HOME=$session/.config XDG_RUNTIME_DIR=$session/run
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Clicks at (x, y) of the main window's client area below the menu bar; the
# pages' contents are placed from the window's bottom edge (pages are 320
# high, the toolbar 30).
click_page() {
    local window=$1 x=$2 y=$3
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + x)) $((Y + HEIGHT - 320 + y)) click 1
}

# As click_page, with the time (in seconds, $EPOCHREALTIME) just before the
# click in clicked_at. The pointer is moved there a moment before: a button
# the pointer has just entered redraws first, which would hold up a click
# that came with the move by some 16 ms.
click_page_timed() {
    local window=$1 x=$2 y=$3
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + x)) $((Y + HEIGHT - 320 + y))
    sleep 0.1
    clicked_at=$EPOCHREALTIME
    xdotool click 1
}

# Checks that a recording holds exactly one tone, 3001 iterations of 25 us
# long (to 0.1 ms: the recording's edges blur a sample or two where the
# switch-off meets an edge of the wave), at frequency $3 Hz (to 0.1 Hz).
# usage: expect_one_tone ANALYZER RECORDING FREQUENCY
expect_one_tone() {
    local tones len f
    tones=$("$1" "$2")
    echo "tones (onset ms, length ms, frequency Hz, peak):"
    echo "$tones"
    [ "$(echo "$tones" | grep -c .)" -eq 1 ] || fail "expected one tone"
    read -r _ len f _ <<<"$tones"
    near "$len" 75.025 0.1 || fail "the tone lasts $len ms"
    near "$f" "$3" 0.1 || fail "the tone is at $f Hz"
}

# Checks that a recording's beats lie on their grid: at least $4 of them,
# every onset (estimated between samples) within 1 us RMS of a straight grid
# whose interval is the nominal one for $3 bpm (60000 / tempo, in whole
# milliseconds) to 0.1 ppm. The beats are counted in the output's frames, so
# the only stray left is the timer chip's own clock, on which each edge falls
# (0.84 us).
# usage: expect_grid ANALYZER RECORDING TEMPO MIN_COUNT
expect_grid() {
    local count interval rms max nominal=$((60000 / $3)) ppm
    read -r count interval rms max <<<"$("$1" --grid "$2")"
    ppm=$(awk -v i="$interval" -v n="$nominal" 'BEGIN { printf "%.3f", (i / n - 1) * 1e6 }')
    echo "$3 bpm: $count beats, grid $interval ms ($ppm ppm), $rms us RMS, at most $max us"
    [ "$count" -ge "$4" ] || fail "$3 bpm: $count beats"
    near "$ppm" 0 0.1 || fail "$3 bpm: the grid is $ppm ppm off"
    near "$rms" 0 1 || fail "$3 bpm: the beats stray $rms us RMS from their grid"
}

# Checks that a number lies within a tolerance of the expected value.
near() {
    awk -v v="$1" -v e="$2" -v t="$3" 'BEGIN { d = v - e; if (d < 0) d = -d; exit !(d <= t) }'
}

# The opening of a test of the program's sound, run as SCRIPT PROGRAM
# ANALYZER ARTIFACTS: the script runs again inside its own X server, then sets
# program, analyzer and artifacts from its arguments and makes the artifacts
# folder.
# usage: open_sound_test "$@"
open_sound_test() {
    in_xvfb "$0" "$@"
    program=$1 analyzer=$2 artifacts=$3
    mkdir -p "$artifacts"
}

# The opening of a test that records no sound: its own X server, the program
# from the arguments, a private session that the script's exit clears away
# (the program, $app_pid, killed; the session's folder removed).
# usage: open_silent_test "$@" (PROGRAM)
open_silent_test() {
    in_xvfb "$0" "$@"
    program=$1
    isolate_session
    app_pid=
    trap 'kill $app_pid 2>/dev/null; rm -rf "$session"' EXIT
}

# A private session (isolate_session) that the script's exit clears away: the
# program ($app_pid) and the recording ($rec_pid) killed, the sound server
# stopped, the session's folder removed.
open_recorded_session() {
    isolate_session
    trap 'kill $app_pid $rec_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT
}

# Starts the program in a private session whose sound goes to a recorded null
# sink; sets app_pid, window and recording (the raw recording's path).
# usage: start_recorded_program PROGRAM RECORDING
start_recorded_program() {
    open_recorded_session
    start_server || fail "no sound server"
    recording=$2
    start_recording "$recording"
    wait_for_recording "$recording"
    # What it says goes to the test's output too.
    "$1" 2> >(tee "$session/stderr" >&2) &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
}

# Waits until a recording has begun to receive samples: the server holds a
# new recording stream back for a while, and what is played before that is
# not recorded.
wait_for_recording() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    fail "the recording did not start"
}

# Waits up to $1 seconds until the server's list of streams shows $2.
wait_for_stream_line() {
    for _ in $(seq $(($1 * 10))); do
        pactl list sink-inputs 2>/dev/null | grep -q "$2" && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to $1 seconds until the program's stream is corked (resting).
wait_for_cork() {
    wait_for_stream_line "$1" "Corked: yes"
}

# Waits up to $1 seconds until the program's stream is on the server.
wait_for_stream() {
    wait_for_stream_line "$1" 'application.name = "Pendulix"'
}

# Leaves the program by File > Exit, then ends the recording.
exit_and_stop_recording() {
    xdotool key --window "$window" alt+f x
    wait_for_exit "$app_pid" 10 || fail "did not exit"
    sleep 0.3
    kill "$rec_pid"
    wait "$rec_pid" 2>/dev/null
}
