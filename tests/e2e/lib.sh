# SPDX-License-Identifier: MIT
# Helpers for the end-to-end tests: each runs in an X server of its own (Xvfb).

# Runs the calling script again inside a virtual X server of its own, once,
# and ends the server with it.
# usage: in_xvfb "$0" "$@"
#
# Xvfb picks a free display itself and says which (-displayfd), so tests that
# run side by side never race for one, as xvfb-run -a's guess can. It keeps
# running as its clients come and go (-noreset): a server that resets when
# its last client leaves refuses a program that connects meanwhile. Clients
# reach it by its socket only (no TCP, so no cookie is needed).
in_xvfb() {
    [ "${PENDULIX_E2E_NESTED:-}" != 1 ] || return 0
    export PENDULIX_E2E_NESTED=1
    local dir display= rc _
    dir=$(mktemp -d)
    setpriv --pdeathsig TERM Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 \
        3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
    local xvfb_pid=$!
    for _ in $(seq 400); do
        display=$(head -n 1 "$dir/display" 2>/dev/null)
        [ -n "$display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$display" ]; then
        cat "$dir/xvfb.log" >&2
        kill "$xvfb_pid" 2>/dev/null
        rm -rf "$dir"
        fail "Xvfb did not start"
    fi
    DISPLAY=:$display "$@"
    rc=$?
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -rf "$dir"
    exit $rc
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

# Ends the program $app_pid, if it runs, and waits until it has gone:
# SIGKILL if SIGTERM has not ended it within 5 s.
end_program() {
    [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2>/dev/null || return 0
    kill "$app_pid" 2>/dev/null
    wait_for_exit "$app_pid" 5 || { kill -KILL "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
    return 0
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The time in microseconds since the epoch.
now_us() {
    echo "${EPOCHREALTIME/[.,]/}"
}

# Runs a command every 50 ms until it succeeds, for at most $1 seconds
# (fractions allowed); returns 1 if it never did.
# usage: wait_until SECONDS COMMAND [ARG...]
wait_until() {
    local deadline
    deadline=$(($(now_us) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1e6 }')))
    shift
    while :; do
        "$@" && return 0
        (($(now_us) < deadline)) || return 1
        sleep 0.05
    done
}

# Does what $2 says, then waits up to a second for $3 to hold; again, until
# $1 seconds have passed. For an input that may be lost, as a key sent while
# a window is taking the focus: Qt drops a key that comes before the window
# is ready for it, though the X focus is already there. $2 and $3 are
# evaluated as commands.
# usage: repeat_until SECONDS ACTION CHECK
repeat_until() {
    local deadline
    deadline=$(($(now_us) + $1 * 1000000))
    while :; do
        eval "$2"
        wait_until 1 eval "$3" && return 0
        (($(now_us) < deadline)) || return 1
    done
}

# Whether a window named exactly $1 is shown.
window_shown() {
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# Gives window $1 the keyboard: through the window manager where one runs,
# else directly.
take_focus() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null
}

# Whether one of the program's drop-down menus is open.
menu_open() {
    local id
    for id in $(xdotool search --onlyvisible --class pendulix 2>/dev/null); do
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DROPDOWN_MENU &&
            return 0
    done
    return 1
}

# Leaves the program $app_pid by File > Exit, typed as a user does: the
# menu once it is open takes the keyboard, so its key goes to whatever has
# the focus. Both keys again if the program did not go (a key sent as the
# window took the focus, or before the menu was ready, may be lost). Returns
# 1 if the program is still there after 20 s; sets exit_code.
menu_exit() {
    repeat_until 20 'take_focus "$window"; xdotool key alt+f;
        wait_until 2 menu_open; xdotool key x' '! kill -0 "$app_pid" 2>/dev/null' &&
        wait_for_exit "$app_pid" 20
}

# As menu_exit; fails the test with $1 if the program stays.
exit_by_menu() {
    menu_exit || fail "${1:-File > Exit did not end the program}"
}

# A checksum of what window $1 shows.
window_sum() {
    import -window "$1" rgb:- 2>/dev/null | md5sum
}

# Does what $2 says (evaluated) and waits up to $3 seconds until window $1
# shows something else: the click or key has been taken and drawn.
wait_for_redraw() {
    local before
    before=$(window_sum "$1")
    eval "$2"
    shows_other() { [ "$(window_sum "$1")" != "$2" ]; }
    wait_until "$3" shows_other "$1" "$before"
}

# Waits up to $2 seconds until window $1 has been drawn and stands still:
# two looks at it a moment apart see the same, and more than one colour.
wait_for_drawn() {
    local last=
    drawn_and_still() {
        local now colours
        now=$(window_sum "$1")
        colours=$(import -window "$1" -format %k info: 2>/dev/null)
        [ "$now" = "$last" ] && [ "${colours:-0}" -gt 1 ] && return 0
        last=$now
        return 1
    }
    wait_until "$2" drawn_and_still "$1"
}

# Waits up to $3 seconds until file $1 has a line that matches $2 (grep -E).
wait_for_line() {
    wait_until "$3" grep -qE -e "$2" "$1" 2>/dev/null
}

# A private PulseAudio server with one null sink, "rec", paced by the system
# clock; its monitor can be recorded. Sets pulse_pid; needs XDG_RUNTIME_DIR.
# Shared memory is off (the tests' clients then all speak over the socket)
# unless PENDULIX_PULSE_SHM=yes, as a desktop's server runs.
#
# With $1 "restore", as a desktop's server keeps what its user set: a second
# null sink, "other", and module-stream-restore, which files each stream's
# volume and sink under its media role, else its application id, name... and
# sets them on the next stream filed the same. Its database lies in
# $XDG_RUNTIME_DIR/pulse-state (PULSE_STATE_PATH, also set in the calling
# shell, where a test reads it). "rec" is made the default: the two null
# sinks rank alike.
start_pulse() {
    unset PULSE_SERVER PULSE_RUNTIME_PATH
    local disable_shm=yes
    local -a modules=(-L "module-null-sink sink_name=rec rate=48000 channels=1")
    [ "${PENDULIX_PULSE_SHM:-no}" = yes ] && disable_shm=no
    if [ "${1:-}" = restore ]; then
        export PULSE_STATE_PATH=$XDG_RUNTIME_DIR/pulse-state
        mkdir -p "$PULSE_STATE_PATH"
        modules+=(-L "module-null-sink sink_name=other rate=48000 channels=1"
            -L "module-stream-restore restore_device=true restore_volume=true restore_muted=true")
    fi
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=$disable_shm \
        "${modules[@]}" -L "module-native-protocol-unix" >"$XDG_RUNTIME_DIR/pulse.log" 2>&1 &
    pulse_pid=$!
    for _ in $(seq 100); do
        if pactl info >/dev/null 2>&1; then
            [ "${1:-}" = restore ] || return 0
            pactl set-default-sink rec && return 0
            break
        fi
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

# Whether the run's sound server is PipeWire, reached natively
# (PENDULIX_E2E_SERVER=pipewire) or through its pulse layer alone
# (PENDULIX_E2E_SERVER=pipewire-pulse).
on_pipewire() {
    case "${PENDULIX_E2E_SERVER:-pulseaudio}" in
    pipewire | pipewire-pulse) return 0 ;;
    *) return 1 ;;
    esac
}

# The sound server of the run: PulseAudio, or PipeWire with pipewire-pulse
# (on_pipewire). Both serve libpulse clients the same null sink "rec". With
# PENDULIX_E2E_SERVER=pipewire-pulse PipeWire's own socket is out of the
# program's reach, as in a sandbox that lets only the pulse socket through:
# PIPEWIRE_REMOTE names one that is not there (pipewire_tool reaches the
# real one). Sets server_pids (the processes that hang or die in the fault
# tests). With $1 "restore", a server that keeps each stream's volume and
# sink for the next, with a second sink "other" (start_pulse, start_pipewire).
start_server() {
    if on_pipewire; then
        start_pipewire "$@" || return 1
        server_pids=$pipewire_pids
        if [ "${PENDULIX_E2E_SERVER}" = pipewire-pulse ]; then
            export PIPEWIRE_REMOTE=no-native-socket
        fi
    else
        start_pulse "$@" || return 1
        server_pids=$pulse_pid
    fi
}

# Runs one of PipeWire's own tools on the run's server, whatever the program
# is let reach.
pipewire_tool() {
    env -u PIPEWIRE_REMOTE "$@"
}

stop_server() {
    if on_pipewire; then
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
    # No beat lost between the first and the last.
    local span
    span=$("$1" "$2" | awk -v n="$nominal" 'NR == 1 { first = $1 } { last = $1 }
        END { printf "%d", (last - first) / n + 1.5 }')
    [ "$span" -eq "$count" ] || fail "$3 bpm: $count beats where $span fall due"
    near "$ppm" 0 0.1 || fail "$3 bpm: the grid is $ppm ppm off"
    near "$rms" 0 1 || fail "$3 bpm: the beats stray $rms us RMS from their grid"
}

# Checks the beats of a run at 400 bpm, beep length 2, read as the
# analyser's lines (onset ms, length ms, frequency Hz) from stdin: every one
# whole (2001 iterations of 25 us), at the pitch of its place in the bar (the
# accent 1193181.67 / 1193 Hz, once every four; the others / 3977 Hz), and
# every onset within 0.1 ms of one 150 ms grid, none missing. The beats are
# counted in the output's frames, 7200 to a beat, so the grid is the nominal
# one; its phase is the median beat's, so that a first beat off it shows.
# Prints how far the first beat and the worst lie from it; $1 names the beats
# in what it says.
# usage: expect_run_beats LABEL <TONES
expect_run_beats() {
    awk -v what="$1" '
        function abs(x) { return x < 0 ? -x : x }
        { t[NR] = $1; l[NR] = $2; f[NR] = $3 }
        END {
            n = NR
            bad = 0
            if (n < 2) { printf "%s: %d beats\n", what, n; exit 1 }
            for (i = 1; i <= n; i++) {
                k[i] = int((t[i] - t[1]) / 150 + 0.5)
                if (k[i] != i - 1) {
                    printf "%s: the tone at %.3f ms is beat %d of the grid, not %d\n", what, t[i], k[i] + 1, i
                    bad = 1
                }
                if (abs(l[i] - 50.025) > 0.1) {
                    printf "%s: the tone at %.3f ms lasts %.3f ms\n", what, t[i], l[i]
                    bad = 1
                }
                is[i] = abs(f[i] - 1000.15) <= 0.2
                if (!is[i] && abs(f[i] - 300.02) > 0.2) {
                    printf "%s: the tone at %.3f ms is at %.3f Hz\n", what, t[i], f[i]
                    bad = 1
                }
                if (is[i] && bar == "") bar = k[i] % 4
            }
            if (bar == "" && n >= 4) { printf "%s: no accent\n", what; bad = 1 }
            for (i = 1; i <= n && bar != ""; i++)
                if (is[i] != (k[i] % 4 == bar)) {
                    printf "%s: the tone at %.3f ms is %s\n", what, t[i], is[i] ? "an accent off the bar" : "not the accent"
                    bad = 1
                }
            for (i = 1; i <= n; i++) phase[i] = t[i] - 150 * k[i]
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && phase[j - 1] > phase[j]; j--) {
                    p = phase[j]; phase[j] = phase[j - 1]; phase[j - 1] = p
                }
            base = phase[int((n + 1) / 2)]
            worst = 0
            for (i = 1; i <= n; i++) {
                d = t[i] - base - 150 * k[i]
                if (i == 1) first = d
                if (abs(d) > abs(worst)) worst = d
                if (abs(d) > 0.1) {
                    printf "%s: the beat at %.3f ms lies %.3f ms off the grid\n", what, t[i], d
                    bad = 1
                }
            }
            printf "%s: %d beats from %.3f ms, whole, accent every 4th; the first %+.4f ms off the grid, the worst %+.4f ms\n",
                what, n, t[1], first, worst
            exit bad
        }'
}

# Checks that a number lies within a tolerance of the expected value.
near() {
    awk -v v="$1" -v e="$2" -v t="$3" 'BEGIN { d = v - e; if (d < 0) d = -d; exit !(d <= t) }'
}

# The folder for the artifacts of this test on this sound server, below the
# folder $1 that the test was given: each test and server variant keeps its
# own recordings, so that a failing run's files are not written over by the
# next variant's. A script run in more than one way sets test_variant to
# name the way.
test_artifacts() {
    echo "$1/$(basename "$0" .sh)${test_variant:+-$test_variant}-${PENDULIX_E2E_SERVER:-pulseaudio}"
}

# The opening of a test of the program's sound, run as SCRIPT PROGRAM
# ANALYZER ARTIFACTS: the script runs again inside its own X server, then sets
# program and analyzer from its arguments, and artifacts to the test's own
# folder below ARTIFACTS (test_artifacts), made anew.
# usage: open_sound_test "$@"
open_sound_test() {
    in_xvfb "$0" "$@"
    program=$1 analyzer=$2 artifacts=$(test_artifacts "$3")
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
}

# Called first in a test's exit trap, with the exit status ($?): when the
# test failed, the program's stderr goes to the test's output, and it and
# the sound server's logs are kept in $artifacts/failed (when the test has
# artifacts), before the session's folder is removed.
keep_logs_on_failure() {
    [ "$1" -ne 0 ] && [ -n "${session:-}" ] && [ -d "$session" ] || return 0
    if [ -s "$session/stderr" ]; then
        echo "== the program's stderr:" >&2
        cat "$session/stderr" >&2
    fi
    [ -n "${artifacts:-}" ] || return 0
    local kept=$artifacts/failed
    mkdir -p "$kept"
    cp -r "$session/stderr" "$session/run/pulse.log" "$session/run/pipewire-logs" "$kept/" 2>/dev/null
    echo "logs kept in $kept" >&2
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
    trap 'keep_logs_on_failure $?; end_program; rm -rf "$session"' EXIT
}

# Ends a recorded session (open_recorded_session) at the script's exit, $1
# its exit status.
close_recorded_session() {
    # The program first, so that it neither says that the server went nor
    # writes its settings into the folder as it is removed.
    end_program
    kill $rec_pid 2>/dev/null
    stop_server
    keep_logs_on_failure "$1"
    rm -rf "$session"
}

# A private session (isolate_session) that the script's exit clears away: the
# program ($app_pid) and the recording ($rec_pid) killed, the sound server
# stopped, the logs kept if the test failed, the session's folder removed.
open_recorded_session() {
    isolate_session
    app_pid= rec_pid=
    trap 'close_recorded_session $?' EXIT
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

# How many milliseconds of sound a raw recording (float mono, 48 kHz) holds.
recorded_ms() {
    local bytes
    bytes=$(stat -c %s "$1" 2>/dev/null) || bytes=0
    echo $((bytes / 192))
}

# Waits until the recording $1 has received another $2 ms of sound from now
# on: what the sink played before now has reached the file (the recorder
# gets it a record latency late, and a busy machine may hold it up longer).
# At most $3 seconds (10 unless given).
wait_for_recorded() {
    local until_ms=$(($(recorded_ms "$1") + $2))
    recorded_until() { (($(recorded_ms "$1") >= $2)); }
    wait_until "${3:-10}" recorded_until "$1" "$until_ms"
}

# Waits up to $4 seconds until the recording $2 holds at least $3 whole
# tones, as analyzer $1 finds them: the last one ended at least 30 ms before
# the recording's end.
# usage: wait_for_tones ANALYZER RECORDING COUNT SECONDS
wait_for_tones() {
    holds_tones() {
        # What the recording holds now, looked at as a whole: the recorder
        # may add to the file meanwhile, and a tone cut off at the end of
        # what was read is not yet whole.
        local bytes last count
        bytes=$(stat -c %s "$2" 2>/dev/null) || return 1
        head -c "$bytes" "$2" >"$2.so-far"
        last=$("$1" "$2.so-far" | awk '{ n++; end = $1 + $2 } END { printf "%d %d", n, end }')
        rm -f "$2.so-far"
        read -r count last <<<"$last"
        ((count >= $3)) && ((bytes / 192 >= last + 30))
    }
    wait_until "$4" holds_tones "$1" "$2" "$3"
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

# The program's stream as PulseAudio lists it: "CORKED BUFFER_US", whether
# it is corked and how much of it is queued but not yet played; nothing while
# it is not there.
pulse_stream_state() {
    pactl list sink-inputs 2>/dev/null | awk '
        /^Sink Input #/ { if (mine) print corked, buffered; mine = 0 }
        /^[[:space:]]*Corked:/ { corked = $2 }
        /^[[:space:]]*Buffer Latency:/ { buffered = $3 }
        /application.name = "Pendulix"/ { mine = 1 }
        END { if (mine) print corked, buffered }'
}

# Whether PipeWire runs the program's stream in its graph (the node is
# linked to the sink and the graph asks it for every cycle); that of the
# application named $1, if given.
pipewire_stream_runs() {
    pipewire_tool pw-dump 2>/dev/null | /usr/bin/python3 -c '
import json, sys
nodes = [o for o in json.load(sys.stdin) if o.get("type", "").endswith(":Node")]
sys.exit(not any(n["info"]["props"].get("application.name") == sys.argv[1]
                 and n["info"]["state"] == "running" for n in nodes))' "${1:-Pendulix}"
}

# Waits up to $1 seconds until the sink pulls the program's stream: what is
# played from now on is heard at once. A null sink holds a new stream back
# until its next block, up to a second or two. PulseAudio says so by the
# stream's queue growing shorter (the sink read from it; the program only
# adds or writes over in place); PipeWire by running the stream's node. A
# stream that has rested (corked) counts: a click uncorks it, and the sink
# takes an uncorked stream at once.
wait_for_pull() {
    local deadline corked buffered last=
    deadline=$(($(now_us) + $1 * 1000000))
    while (($(now_us) < deadline)); do
        read -r corked buffered < <(pulse_stream_state)
        [ "${corked:-}" = yes ] && return 0
        if on_pipewire; then
            [ -n "${corked:-}" ] && pipewire_stream_runs && return 0
        elif [ -n "${buffered:-}" ] && [ -n "$last" ] && [ "$buffered" -lt "$last" ]; then
            return 0
        fi
        last=${buffered:-}
        sleep 0.05
    done
    return 1
}

# Leaves the program by File > Exit, then ends the recording.
exit_and_stop_recording() {
    # What was decided before now (a beat of a run just stopped plays its
    # lead, up to 140 ms, after its tick, then its tone) is heard whole
    # before the program and its stream go: the sink has played at least
    # 0.45 s more once 0.7 s more has reached the recording (the recorder
    # gets it in stretches of its 250 ms latency).
    wait_for_recorded "$recording" 700 || fail "the recording stopped"
    exit_by_menu "did not exit"
    # Whatever sounded until the exit is in the recording.
    wait_for_recorded "$recording" 300 || fail "the recording stopped"
    kill "$rec_pid"
    wait "$rec_pid" 2>/dev/null
}
