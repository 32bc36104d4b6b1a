#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# With no display to open (none set, or an X or Wayland one that is not
# there) the program says so in one line on stderr and exits with code 1,
# rather than aborting with the window system's paragraph; the Wayland
# plugin's own complaint on the way is not a second line.
# usage: no_display.sh PENDULIX
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

program=$1
isolate_session
trap 'rm -rf "$session"' EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE

check() {
    local what=$1 expected=$2 code
    shift 2
    env "$@" "$program" 2>"$session/stderr" >/dev/null
    code=$?
    cat "$session/stderr"
    [ "$code" -eq 1 ] || fail "$what: exit code $code"
    [ "$(wc -l <"$session/stderr")" -eq 1 ] || fail "$what: expected one line on stderr"
    grep -qx "pendulix: no display could be opened ($expected)" "$session/stderr" ||
        fail "$what: not the line expected"
    [ ! -e "$XDG_CONFIG_HOME/PENDULIX.INI" ] || fail "$what: settings were written"
}
# A display number that no X server holds: neither its socket in the file
# system nor the one in the abstract namespace, no lock file, nothing on its
# TCP port. A display that is there would open, and the program would run.
free_display() {
    local n
    for n in $(seq 77 999); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        ss -xlH | awk -v s="@/tmp/.X11-unix/X$n" '$5 == s { found = 1 } END { exit !found }' &&
            continue
        ss -tlnH "sport = :$((6000 + n))" | grep -q . && continue
        echo "$n"
        return 0
    done
    return 1
}
absent=$(free_display) || fail "every display number is taken"

check "no display set" "DISPLAY is not set" -u DISPLAY
check "a display that is not there" "DISPLAY=:$absent" "DISPLAY=:$absent"
# The session's runtime folder is the run's own: no compositor's socket is
# in it.
check "a Wayland display that is not there" "WAYLAND_DISPLAY=wayland-absent" -u DISPLAY \
    WAYLAND_DISPLAY=wayland-absent
check "a Wayland session with no display named" "neither WAYLAND_DISPLAY nor DISPLAY is set" \
    -u DISPLAY XDG_SESSION_TYPE=wayland
echo "4 passed, 0 failed"
