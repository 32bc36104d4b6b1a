#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command against a private PulseAudio server with a null sink (paced
# by the system clock, like a real card), in a private runtime folder.
# usage: with_null_sink.sh COMMAND [ARG...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
isolate_session
trap 'kill $pulse_pid 2>/dev/null; rm -rf "$session"' EXIT
start_pulse || fail "no sound server"
"$@"
