#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program as a screen reader sees and works it: through AT-SPI, on a
# private session bus and accessibility bus, with its sound recorded from a
# PulseAudio null sink. atspi_probe.py (beside this script, run with the
# system Python, where Debian's pyatspi is) dumps the accessible tree into the
# artifacts, checks the controls' roles, names, values and actions, and works
# the metronome and the tuner by their actions as a screen reader's user
# would, and opens the about box to read its description; the recording must
# hold what they sound.
# usage: accessibility.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"

# The accessibility bus is found through the session bus: the run gets a
# session bus of its own.
in_session_bus "$0" "$@"
trap stop_atspi EXIT
start_atspi
start_recorded_program "$program" "$artifacts/accessibility.raw"
trap 'close_recorded_session $?; stop_atspi' EXIT
wait_for_pull 10 || fail "the sink did not take the program's stream"

/usr/bin/python3 "$here/atspi_probe.py" "$app_pid" "$analyzer" "$recording" "$artifacts"
probe=$?
# The probe leaves by File > Exit, through the menu item's action.
if ! wait_for_exit "$app_pid" 10; then
    echo "FAIL: File > Exit, by its action, did not end the program"
    probe=1
fi
wait_for_recorded "$recording" 300 || fail "the recording stopped"
kill "$rec_pid"
wait "$rec_pid" 2>/dev/null
"$analyzer" "$recording" >"$artifacts/accessibility-tones.txt"
[ "$probe" -eq 0 ] || fail "the accessible program is not as a screen reader needs it (above)"
echo "1 passed, 0 failed"
