#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sound server refuses the program's calls: one libpulse function at a
# time fails, every time it is called (pulse_fault_shim.cpp, preloaded, fails
# it as libpulse does), while a tone sounds, while the metronome runs and
# while the stream rests. The program is worked a few seconds each time and
# must run on, and File > Exit must end it with exit code 0 and no libpulse
# assertion. The calls made on connecting (the context, the server's name,
# the stream) come only with a new connection: for them the sound server is
# killed and started again while they fail. A case in which the function was
# never called while it failed proves nothing, and fails.
#
# Each of the 21 cases has a run of the program of its own, from start to
# exit, the exit taken with the failures still on.
# usage: pulse_faults.sh PENDULIX FAULT_SHIM ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/faults.sh"
in_xvfb "$0" "$@"

program=$1 shim=$2 artifacts=$(test_artifacts "$3")
mkdir -p "$artifacts"
[ -f "$shim" ] || fail "no fault shim at $shim"
server=${PENDULIX_E2E_SERVER:-pulseaudio}

# The functions, and how each is reached: "stream" calls come while the
# stream plays, rests and wakes; "connect" calls only when the program
# connects again, after the server has gone and come back.
functions=(
    "pa_stream_write stream"
    "pa_stream_cork stream"
    "pa_stream_flush stream"
    "pa_stream_update_timing_info stream"
    "pa_context_get_server_info connect"
    "pa_stream_new connect"
    "pa_context_new_with_proplist connect"
)
situations=(rest tone metronome)

passed=0 failed=0
results=()
app_pid='' session=''
trap 'kill $app_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT

# Starts the program in a private session and sound server, the shim
# preloaded to fail $1 once $trigger is written. Sets app_pid and window.
start_faulted() {
    isolate_session
    trigger=$session/fail-now
    start_server || { why="no sound server"; return 1; }
    # What it says goes to the test's output too. Under AddressSanitizer its
    # runtime would want to be loaded before the shim.
    LD_PRELOAD="$shim${LD_PRELOAD:+ $LD_PRELOAD}" PENDULIX_PA_FAIL=$1 PENDULIX_PA_FAIL_FILE=$trigger \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        "$program" 2> >(tee "$session/stderr" >&2) &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || { why="the main window did not map"; return 1; }
}

# Ends what start_faulted started; keeps the program's stderr as $1.
stop_faulted() {
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=''
    stop_server
    [ -f "$session/stderr" ] && cp "$session/stderr" "$1"
    rm -rf "$session"
    session=''
}

# Brings the program into a situation, the failures still off.
enter() {
    if [ "$1" = rest ]; then
        # Just started, it rests two seconds after it has connected.
        wait_for_cork 15 || { why="the stream did not rest before the failures"; return 1; }
        return 0
    fi
    wait_for_stream 10 || { why="the stream did not connect before the failures"; return 1; }
    case $1 in
    tone) tuner_tone ;;
    metronome)
        run_button
        sleep 1
        ;;
    esac
}

# Works the program while the calls fail: every way the stream plays,
# rests and wakes again; or, for the calls made on connecting, a server
# that goes and comes back.
work() {
    local fn=$1 kind=$2 sit=$3
    if [ "$kind" = connect ]; then
        restart_server || { why="the sound server did not start again"; return 1; }
        # Looked for again within a second, then connected anew.
        wait_for_failure "$fn" "$sit" 5
        test_tone
        [ "$sit" = metronome ] && run_button # stop, so the click sounds
        test_tone
        sleep 0.5
        return 0
    fi
    case $sit in
    rest)
        test_tone # wakes the stream
        sleep 0.5
        ;;
    tone)
        sleep 0.1
        tuner_tone # a tone over one still sounding
        test_tone
        ;;
    metronome)
        sleep 1.5
        run_button # stop
        ;;
    esac
    # It rests, and wakes again: the metronome runs on to the exit.
    wait_for_rest "$fn" "$sit"
    if [ "$sit" = metronome ]; then run_button; else test_tone; fi
    sleep 0.5
}

# One case: the program in situation $3 while $1 fails, from its start to
# its exit. Sets why when it fails.
run_case() {
    local fn=$1 kind=$2 sit=$3 reached code
    why=
    start_faulted "$fn" || return 1
    enter "$sit" || return 1
    fail_on "$sit"
    work "$fn" "$kind" "$sit" || return 1
    wait_for_failure "$fn" "$sit" 3
    reached=$?
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid"
        code=$?
        why="the program died (exit code $code)"
        local said
        said=$(grep -m 1 -iE "assertion|abort" "$session/stderr")
        [ -z "$said" ] || why="$why: $said"
        return 1
    fi
    # File > Exit, the failures still on.
    menu_exit || { why="File > Exit did not end the program"; return 1; }
    [ "$exit_code" -eq 0 ] || { why="File > Exit ended the program with exit code $exit_code"; return 1; }
    if grep -qiE "assertion|abort" "$session/stderr"; then
        why="an assertion or abort on stderr: $(grep -m 1 -iE "assertion|abort" "$session/stderr")"
        return 1
    fi
    [ "$reached" -eq 0 ] || { why="$fn was never called while it failed: nothing was proved"; return 1; }
}

mkdir -p "$artifacts/pulse-faults-$server"
began=$SECONDS
for entry in "${functions[@]}"; do
    read -r fn kind <<<"$entry"
    for sit in "${situations[@]}"; do
        echo "== $fn, $sit"
        if run_case "$fn" "$kind" "$sit"; then
            passed=$((passed + 1))
            results+=("PASS  $fn  $sit")
        else
            failed=$((failed + 1))
            results+=("FAIL  $fn  $sit: $why")
        fi
        echo "${results[-1]}"
        stop_faulted "$artifacts/pulse-faults-$server/$fn-$sit.stderr"
    done
done

echo
echo "== $server, $((SECONDS - began)) s:"
printf '%s\n' "${results[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
