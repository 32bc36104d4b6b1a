#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program as a screen reader sees and works it: through AT-SPI, on a
# private session bus and accessibility bus, with its sound recorded from a
# PulseAudio null sink. atspi_probe.py (beside this script, run with the
# system Python, where Debian's pyatspi is) dumps the accessible tree into the
# artifacts, checks the controls' roles, names, values and actions, and works
# the metronome and the tuner by their actions as a screen reader's user
# would; the recording must hold what they sound.
# usage: accessibility.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"

# The accessibility bus is found through the session bus: the run gets a
# session bus of its own, so that nothing of the desktop it was started from
# (a screen reader, another program's tree) comes into it.
if [ "${PENDULIX_E2E_SESSION_BUS:-}" != 1 ]; then
    export PENDULIX_E2E_SESSION_BUS=1
    exec dbus-run-session -- "$0" "$@"
fi

launcher=/usr/libexec/at-spi-bus-launcher
registryd=/usr/libexec/at-spi2-registryd
[ -x "$launcher" ] && [ -x "$registryd" ] || fail "AT-SPI is not installed (at-spi2-core)"
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pyatspi' ||
    fail "pyatspi is not installed for /usr/bin/python3 (python3-pyatspi)"

# Whether a name on a bus ($1: dbus-send's choice of bus) has an owner; asking
# does not start the name's service.
has_owner() {
    dbus-send "$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q true
}

bus_pids=
buses=$(mktemp -d)
stop_buses() {
    [ -n "$bus_pids" ] && kill $bus_pids 2>/dev/null
    bus_pids=
    rm -rf "$buses"
}
trap stop_buses EXIT

# The launcher starts the accessibility bus's own daemon (its socket in a
# folder of the run's) and answers for org.a11y.Bus on the session bus; the
# registry then joins the accessibility bus. Both are started here rather
# than left to D-Bus activation, so that one that cannot start fails the run
# here, and the run ends them.
XDG_RUNTIME_DIR=$buses "$launcher" --launch-immediately --a11y=1 &
bus_pids=$!
for _ in $(seq 100); do
    has_owner --session org.a11y.Bus && break
    sleep 0.1
done
a11y_address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
[ -n "$a11y_address" ] || fail "the accessibility bus did not start"
echo "accessibility bus: $a11y_address"
AT_SPI_BUS_ADDRESS=$a11y_address "$registryd" &
bus_pids="$bus_pids $!"
for _ in $(seq 100); do
    has_owner --bus="$a11y_address" org.a11y.atspi.Registry && break
    sleep 0.1
done
has_owner --bus="$a11y_address" org.a11y.atspi.Registry ||
    fail "the accessibility registry did not start"

# Qt's bridge otherwise waits for the desktop to say that a screen reader
# runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
start_recorded_program "$program" "$artifacts/accessibility.raw"
trap 'kill $app_pid $rec_pid 2>/dev/null; stop_server; stop_buses; rm -rf "$session"' EXIT
sleep 2.5 # a new stream on a null sink is held back for about 1.5 s

/usr/bin/python3 "$here/atspi_probe.py" "$app_pid" "$analyzer" "$recording" "$artifacts"
probe=$?
# The probe leaves by File > Exit, through the menu item's action.
if ! wait_for_exit "$app_pid" 10; then
    echo "FAIL: File > Exit, by its action, did not end the program"
    probe=1
fi
sleep 0.3
kill "$rec_pid"
wait "$rec_pid" 2>/dev/null
"$analyzer" "$recording" >"$artifacts/accessibility-tones.txt"
[ "$probe" -eq 0 ] || fail "the accessible program is not as a screen reader needs it (above)"
echo "1 passed, 0 failed"
