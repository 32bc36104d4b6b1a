#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# With no display to open (none set, or one that is not there) the program
# says so in one line on stderr and exits with code 1, rather than aborting
# with the window system's paragraph.
# usage: no_display.sh PENDULIX
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

program=$1
isolate_session
trap 'rm -rf "$session"' EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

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
check "no display set" "DISPLAY is not set" -u DISPLAY
check "a display that is not there" "DISPLAY=:77" DISPLAY=:77
echo "2 passed, 0 failed"
