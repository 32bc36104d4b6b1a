#!/usr/bin/env bash
# With no sound device the program says so once on stderr and runs on: its
# window maps, the Test button still works (silently), and it exits cleanly.
# Twice: with a driver SDL does not have (nothing can be opened at all), and
# with SDL's PulseAudio driver but no sound server running.
# usage: no_sound_device.sh PENDULIX
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
in_xvfb "$0" "$@"

program=$1
isolate_session
trap 'kill $app_pid 2>/dev/null; rm -rf "$session"' EXIT

for driver in none-such pulseaudio; do
    echo "SDL_AUDIODRIVER=$driver"
    # The private runtime folder holds no server's socket.
    SDL_AUDIODRIVER=$driver PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native" \
        "$program" 2>"$session/stderr" &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || fail "the main window did not map"
    click_page "$window" 388 220 # btTest1: a silent tone of the same length
    sleep 0.5
    xdotool key --window "$window" alt+f x
    wait_for_exit "$app_pid" 10 || fail "did not exit"
    [ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
    cat "$session/stderr"
    lines=$(grep -c "no sound device" "$session/stderr")
    [ "$lines" -eq 1 ] || fail "expected one line about the sound device, got $lines"
done
echo "1 passed, 0 failed"
