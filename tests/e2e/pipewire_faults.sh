#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# PipeWire refuses the program's calls on its own stream: one libpipewire
# function at a time fails, every time it is called (pipewire_fault_shim.cpp,
# preloaded, fails it as libpipewire does), while a tone sounds, while the
# metronome runs and while the stream rests. The calls made on connecting
# (the properties, the connection, the stream) come only with a new
# connection: for them the sound server is killed and started again while
# they fail. The calls made only as the program starts (the probe that
# chooses PipeWire's own library, the sound thread) fail from its start.
#
# In each case the program must run on; once the call works again, a Test
# click is heard in a recording as one whole tone at its pitch; and File >
# Exit, the failures on again, must end it with exit code 0 and nothing
# asserted. A case in which the function was never called while it failed
# proves nothing, and fails. Each case is a run of the program of its own.
# usage: pipewire_faults.sh PENDULIX FAULT_SHIM ANALYZER ARTIFACT_DIR
# (PENDULIX_E2E_CASES, an extended regular expression, runs only the cases
# whose "function situation" it matches.)
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/faults.sh"
in_xvfb "$0" "$@"

program=$1 shim=$2 analyzer=$3 artifacts=$(test_artifacts "$4")
rm -rf "$artifacts"
mkdir -p "$artifacts"
[ -f "$shim" ] || fail "no fault shim at $shim"
[ "${PENDULIX_E2E_SERVER:-}" = pipewire ] ||
    fail "PENDULIX_E2E_SERVER=pipewire: the calls are PipeWire's own library's"

# The cases: a function, how it is reached, and the situations it fails in.
# "stream" calls come while the stream plays, rests and wakes (its latency
# changes only as a run starts or ends, with the metronome); "connect" calls
# only when the program connects again, after the server has gone and come
# back; "start" calls only as the program starts. The probe's failures
# leave the program on libpulse, which must play (through pipewire-pulse).
# A sound thread that cannot be made or started leaves the program silent,
# as it says, until one can: it is tried again every second.
cases=(
    "pw_stream_set_active stream rest tone metronome"
    "pw_stream_get_time_n stream rest tone metronome"
    "pw_stream_dequeue_buffer stream rest tone metronome"
    "pw_stream_queue_buffer stream rest tone metronome"
    "pw_stream_update_properties stream metronome"
    "pw_properties_new connect rest tone metronome"
    "pw_context_connect connect rest tone metronome"
    "pw_stream_new connect rest tone metronome"
    "pw_stream_connect connect rest tone metronome"
    "pw_main_loop_new start start"
    "pw_context_new start start"
    "pw_thread_loop_new start start"
    "pw_thread_loop_start start start"
)

passed=0 failed=0
results=()
app_pid='' rec_pid='' session=''
trap 'kill $app_pid $rec_pid 2>/dev/null; stop_server; rm -rf "$session"' EXIT

# Starts the program in a private session and sound server, the shim
# preloaded to fail $1 while $trigger exists, from the start if $2 is
# "start". Sets app_pid and window.
start_faulted() {
    isolate_session
    trigger=$session/fail-now
    running=0
    start_server || { why="no sound server"; return 1; }
    [ "$2" = start ] && fail_on start
    # What it says goes to the test's output too. Under AddressSanitizer its
    # runtime would want to be loaded before the shim.
    LD_PRELOAD="$shim${LD_PRELOAD:+ $LD_PRELOAD}" PENDULIX_PW_FAIL=$1 PENDULIX_PW_FAIL_FILE=$trigger \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        "$program" 2> >(tee "$session/stderr" >&2) &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || { why="the main window did not map"; return 1; }
}

# Ends what start_faulted started; keeps the program's stderr as $1.
stop_faulted() {
    # shellcheck disable=SC2086
    kill $app_pid $rec_pid 2>/dev/null
    # shellcheck disable=SC2086
    wait $app_pid $rec_pid 2>/dev/null
    app_pid='' rec_pid=''
    stop_server
    [ -f "$session/stderr" ] && cp "$session/stderr" "$1"
    rm -rf "$session"
    session=''
}

# Brings the program into a situation, the failures still off.
enter() {
    case $1 in
    start) return 0 ;;
    rest)
        # Just started, it rests two seconds after it has connected.
        wait_for_cork 15 || { why="the stream did not rest before the failures"; return 1; }
        return 0
        ;;
    esac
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
# that goes and comes back; or, for those made as it starts, its start.
work() {
    local fn=$1 kind=$2 sit=$3
    case $kind in
    start)
        wait_for_failure "$fn" "$sit" 10
        case $fn in
        pw_thread_loop_*)
            wait_for_line "$session/stderr" "no sound device \(no sound thread could be started\)" 10 ||
                { why="the program did not say that it runs silently"; return 1; }
            ;;
        *)
            # PipeWire's own library did not answer the probe: libpulse plays.
            wait_for_stream 10 || { why="no stream through libpulse"; return 1; }
            pactl list sink-inputs 2>/dev/null | grep -q 'client.api = "pipewire-pulse"' ||
                { why="the stream is not libpulse's"; return 1; }
            test_tone
            sleep 0.5
            ;;
        esac
        return 0
        ;;
    connect)
        restart_server || { why="the sound server did not start again"; return 1; }
        # Looked for again within a second, then connected anew.
        wait_for_failure "$fn" "$sit" 5
        test_tone
        [ "$running" = 1 ] && run_button # stop, so the click sounds
        test_tone
        sleep 0.5
        return 0
        ;;
    esac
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
    # It rests, and wakes again: the metronome starts again.
    wait_for_rest "$fn" "$sit"
    if [ "$sit" = metronome ]; then run_button; else test_tone; fi
    sleep 0.5
}

# The call works again: a Test click, once the program's stream is back on
# the server, is heard as one whole tone (3001 iterations of 25 us, 75.025
# ms to 0.1 ms, at 1193181.67 / 1193 Hz to 0.1 Hz). Sets why when it is not.
# The recording is kept as $1.
sound_comes_back() {
    local recording=$1 tones count len f
    rm -f "$trigger"
    [ "$running" = 1 ] && run_button # stop, so the click sounds
    # A stream that was lost is looked for again within a second.
    sleep 1.2
    wait_for_stream 10 && wait_for_pull 10 ||
        { why="the program's stream did not come back after $fn worked again"; return 1; }
    start_recording "$recording"
    wait_for_recording "$recording"
    test_tone
    wait_for_tones "$analyzer" "$recording" 1 10 ||
        { why="a Test click was not heard after $fn worked again"; return 1; }
    # Nothing else sounds after it.
    wait_for_recorded "$recording" 300
    kill "$rec_pid"
    wait "$rec_pid" 2>/dev/null
    rec_pid=''
    tones=$("$analyzer" "$recording")
    echo "tones after $fn worked again (onset ms, length ms, frequency Hz, peak):"
    echo "$tones"
    count=$(echo "$tones" | grep -c .)
    [ "$count" -eq 1 ] || { why="$count tones where one Test click was heard"; return 1; }
    read -r _ len f _ <<<"$tones"
    near "$len" 75.025 0.1 || { why="the tone after $fn worked again lasts $len ms"; return 1; }
    near "$f" 1000.15 0.1 || { why="the tone after $fn worked again is at $f Hz"; return 1; }
}

# Whether the program has gone; sets why with what it said.
died() {
    kill -0 "$app_pid" 2>/dev/null && return 1
    local code said
    wait "$app_pid"
    code=$?
    why="the program died (exit code $code)"
    said=$(grep -m 1 -iE "assertion|abort|' failed at " "$session/stderr")
    [ -z "$said" ] || why="$why: $said"
    return 0
}

# One case: the program in situation $3 while $1 fails, from its start to
# its exit. Sets why when it fails.
run_case() {
    local fn=$1 kind=$2 sit=$3 reached
    why=
    start_faulted "$fn" "$sit" || return 1
    enter "$sit" || return 1
    [ "$kind" = start ] || fail_on "$sit"
    work "$fn" "$kind" "$sit" || return 1
    wait_for_failure "$fn" "$sit" 3
    reached=$?
    ! died || return 1
    [ "$reached" -eq 0 ] || { why="$fn was never called while it failed: nothing was proved"; return 1; }
    # (A sound thread refused at the start is tried again every second.)
    sound_comes_back "$artifacts/$fn-$sit.raw" || return 1
    ! died || return 1
    # File > Exit, the failures on again.
    fail_on exit
    menu_exit || { why="File > Exit did not end the program"; return 1; }
    [ "$exit_code" -eq 0 ] || { why="File > Exit ended the program with exit code $exit_code"; return 1; }
    if grep -qiE "assertion|abort|' failed at " "$session/stderr"; then
        why="an assertion or abort on stderr: $(grep -m 1 -iE "assertion|abort|' failed at " "$session/stderr")"
        return 1
    fi
}

began=$SECONDS
for entry in "${cases[@]}"; do
    read -r fn kind situations <<<"$entry"
    for sit in $situations; do
        [[ "$fn $sit" =~ ${PENDULIX_E2E_CASES:-.} ]] || continue
        echo "== $fn, $sit"
        case_began=$SECONDS
        if run_case "$fn" "$kind" "$sit"; then
            passed=$((passed + 1))
            results+=("PASS  $fn  $sit  ($((SECONDS - case_began)) s)")
        else
            failed=$((failed + 1))
            results+=("FAIL  $fn  $sit: $why")
        fi
        echo "${results[-1]}"
        stop_faulted "$artifacts/$fn-$sit.stderr"
    done
done

echo
echo "== pipewire, $((SECONDS - began)) s:"
printf '%s\n' "${results[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
