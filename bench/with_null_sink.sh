#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command against a private sound server with a null sink (paced by
# the system clock, like a real card), in a private runtime folder:
# PulseAudio, or PipeWire with pipewire-pulse and wireplumber when
# PENDULIX_E2E_SERVER=pipewire.
# usage: [PENDULIX_E2E_SERVER=pipewire] with_null_sink.sh COMMAND [ARG...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/lib.sh"
isolate_session
trap 'stop_server; rm -rf "$session"' EXIT
start_server || fail "no sound server"
"$@"
