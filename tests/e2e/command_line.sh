#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program takes nothing from its command line, and neither does Qt: for
# each row, the program started with those words still maps its window on
# the X display, says nothing about them, opens no file they name, and leaves
# by File > Exit with exit code 0. Qt's own environment (QT_QPA_PLATFORM=xcb
# here) still counts.
# usage: command_line.sh PENDULIX
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_silent_test "$@"
export QT_QPA_PLATFORM=xcb
# The program runs under strace: LeakSanitizer (in the sanitizer build)
# cannot run under ptrace and would fail the exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# A style sheet that would paint every window red, were it read.
sheet=$session/red.qss
echo '* { background: red; }' >"$sheet"
mkdir "$session/plugins"

# A file of the system's as well, one that no library opens on its own
# (libpipewire reads /etc/passwd for the user's name).
rows=(
    "-stylesheet $sheet"
    "-stylesheet /etc/debian_version"
    "-stylesheet=$sheet"
    "-platform offscreen"
    "-platformpluginpath $session/plugins -platform minimal"
    "-plugin evdevmouse"
    "--help"
    "stray words"
)

for row in "${rows[@]}"; do
    # shellcheck disable=SC2086 # the row is split into its words
    strace -f -qq -e trace=file -o "$session/trace" "$program" $row 2>"$session/stderr" &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 30) || fail "'$row': no window on the display"
    for word in $row; do
        path=${word#*=}
        # The program's own start names the words; nothing after it may.
        case $path in
        /*) ! grep -v execve "$session/trace" | grep -qF "\"$path" || {
            grep -F "\"$path" "$session/trace" >&2
            fail "'$row': $path was opened"
        } ;;
        esac
        ! grep -qF -- "$path" "$session/stderr" || {
            cat "$session/stderr" >&2
            fail "'$row': the program spoke of $path"
        }
    done
    exit_by_menu "'$row': File > Exit did not end the program"
    [ "$exit_code" -eq 0 ] || fail "'$row': exit code $exit_code"
    echo "'$row': ignored"
done
echo "1 passed, 0 failed"
