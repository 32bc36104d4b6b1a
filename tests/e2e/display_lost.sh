#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The display connection breaks while the metronome runs and a tempo has just
# been entered: the program stores the settings as a close does, lets its
# last tone end, and ends as Qt's platform plugin ends it there, with exit
# code 1. One case a line of the table: the display the program runs on (an
# Xvfb or a headless weston of the case's own, killed), how the tempo is
# entered and what the file must then say. On X the tempo is typed, then Tab
# (committed), or only typed (the field keeps the focus and the text as
# typed), the last also with Qt's warnings turned off by its logging rules
# (the program then learns of the loss at exit, from xcb). On Wayland no
# client can type into another's window, so AT-SPI enters it: the Value
# interface sets it (as a commit leaves it), or the field's "Increase"
# action steps it and the field keeps the focus. Each case: the file holds
# the value, the program has gone within 5 s with exit code 1, having said
# Qt's line (unless turned off), and every tone recorded, the last one too,
# is whole (75.025 ms to 0.1 ms), only silence after the last.
# usage: display_lost.sh PENDULIX ANALYZER ARTIFACT_DIR [CASE...]
#   CASE: run only the cases of these names
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
in_session_bus "$0" "$@"
program=$1 analyzer=$2 artifacts=$(test_artifacts "$3")
shift 3
wanted=("$@")
rm -rf "$artifacts"
mkdir -p "$artifacts"
command -v weston >/dev/null || fail "weston is not installed"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE QT_LOGGING_RULES
socket=pendulix-display-lost

# name          display  entry     warnings  stored
cases=(
    "x11-tab      x11      type-tab  on        150"
    "x11-typed    x11      type      on        96"
    "x11-quiet    x11      type      off       96"
    "wayland-set  wayland  set       on        150"
    "wayland-step wayland  step      on        241"
)
# Tempo 240 (a beat every 250 ms), beep length 3 (75.025 ms).
settings=$'[Config]\nTempo=240\nBeats=4\nBeepLength=3\nBeepFirst=1000\nBeepOther=300\n'

isolate_session
ini=$XDG_CONFIG_HOME/PENDULIX.INI
errors=$session/stderr
app_pid= rec_pid= xvfb_pid= weston_pid=
# Ends what the case started: the program, the recording, the display
# server (weston's clients leave with it).
end_case() {
    local pids="$app_pid $rec_pid $xvfb_pid $weston_pid"
    [ -n "${pids// /}" ] || return 0
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null
    # shellcheck disable=SC2086
    wait $pids 2>/dev/null
    app_pid= rec_pid= xvfb_pid= weston_pid=
}
trap 'status=$?; keep_logs_on_failure $status; end_case; stop_server; stop_atspi; rm -rf "$session"' EXIT

# An X server of the case's own (as in_xvfb starts one); sets xvfb_pid and
# DISPLAY.
start_xvfb() {
    local dir=$session/xvfb display= _
    mkdir -p "$dir"
    setpriv --pdeathsig TERM Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 \
        3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 400); do
        display=$(head -n 1 "$dir/display" 2>/dev/null)
        [ -n "$display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$display" ] || { cat "$dir/xvfb.log" >&2; fail "Xvfb did not start"; }
    export DISPLAY=:$display
}

# A headless weston of the case's own, as wayland.sh starts one; sets
# weston_pid.
start_weston() {
    local _
    rm -f "$session/weston.log"
    setpriv --pdeathsig TERM weston --backend=headless-backend.so --socket="$socket" \
        --width=1024 --height=768 --use-pixman --no-config --idle-time=0 \
        --log="$session/weston.log" </dev/null >/dev/null 2>&1 &
    weston_pid=$!
    for _ in $(seq 300); do
        [ -S "$XDG_RUNTIME_DIR/$socket" ] && grep -q "launching '.*weston-desktop-shell'" \
            "$session/weston.log" 2>/dev/null && break
        kill -0 "$weston_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/$socket" ] || { cat "$session/weston.log" >&2; fail "weston did not start"; }
}

probe() {
    /usr/bin/python3 "$here/wayland_probe.py" "$app_pid" "$analyzer" "$recording" "$@"
}

# Starts the program on the case's display, the metronome running (three
# beats heard), and enters the tempo; sets app_pid.
run_on_x11() {
    local entry=$1 value=$2 rules=$3 window
    start_xvfb
    env QT_LOGGING_RULES="$rules" "$program" 2>"$errors" &
    app_pid=$!
    window=$(wait_for_window "Pendulix v1.01" 20) || fail "$name: the main window did not map"
    wait_for_pull 10 || fail "$name: the sink did not take the program's stream"
    click_page "$window" 23 -15 # btRun: start
    wait_for_tones "$analyzer" "$recording" 3 20 || fail "$name: the metronome was not heard"
    click_page "$window" 300 69 # Tempo
    xdotool key ctrl+a
    xdotool type "$value"
    wait_for_drawn "$window" 10 || fail "$name: the typed tempo was not drawn"
    if [ "$entry" = type-tab ]; then
        wait_for_redraw "$window" 'xdotool key Tab' 10 || fail "$name: Tab did not move the focus"
    fi
}

run_on_wayland() {
    local entry=$1 value=$2 rules=$3
    start_weston
    env -u DISPLAY QT_LOGGING_RULES="$rules" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$socket" \
        "$program" 2>"$errors" &
    app_pid=$!
    wait_for_stream 60 || fail "$name: the program's stream did not reach the sound server"
    probe run 3 || fail "$name: the metronome (above)"
    if [ "$entry" = set ]; then
        probe tempo set "$value" || fail "$name: setting the tempo (above)"
    else
        probe tempo step || fail "$name: stepping the tempo (above)"
    fi
}

start_atspi
start_server || fail "no sound server"
ran=0
for row in "${cases[@]}"; do
    read -r name display entry warnings stored <<<"$row"
    if [ ${#wanted[@]} -gt 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -qx "$name"; then
        continue
    fi
    rules=
    [ "$warnings" = off ] && rules='*.warning=false'
    printf '%s' "$settings" >"$ini"
    recording=$artifacts/$name.raw
    start_recording "$recording"
    wait_for_recording "$recording"
    "run_on_$display" "$entry" "$stored" "$rules"

    if [ "$display" = x11 ]; then
        kill -KILL "$xvfb_pid"
    else
        kill -KILL "$weston_pid"
    fi
    wait_for_exit "$app_pid" 5 || fail "$name: still running 5 s after the display went"
    app_pid=
    # Whatever sounded until the program went is in the recording.
    wait_for_recorded "$recording" 500 || fail "$name: the recording stopped"
    end_case

    [ "$exit_code" -eq 1 ] || fail "$name: exit code $exit_code"
    grep -qx "Tempo=$stored" "$ini" || { cat "$ini"; fail "$name: the tempo was not stored"; }
    expected=${settings/Tempo=240/Tempo=$stored}
    [ "$(cat "$ini")" = "${expected%$'\n'}" ] || { cat "$ini"; fail "$name: unexpected settings file"; }
    if [ "$warnings" = on ]; then
        grep -q "connection broke" "$errors" || fail "$name: Qt did not say that the display went"
    fi
    ! grep -qv -e "connection broke" -e "^\[" "$errors" || { cat "$errors"; fail "$name: more was said"; }

    tones=$("$analyzer" "$recording")
    echo "$tones" >"$artifacts/$name-tones.txt"
    count=$(grep -c . <<<"$tones")
    ((count >= 3)) || fail "$name: $count tones: $tones"
    awk '
        function abs(x) { return x < 0 ? -x : x }
        { if (abs($2 - 75.025) > 0.1) { print "tone " NR " at " $1 " ms lasts " $2 " ms"; bad = 1 }
          last = $1 + $2 }
        END { printf "%d tones, the last ending at %.3f ms\n", NR, last; exit bad }' <<<"$tones" ||
        fail "$name: a tone was cut"
    # After the last tone, only the speaker's fading tail and then silence:
    # no step between two samples (where the stream was cut) above -60 dBFS.
    end_ms=$(tail -n 1 <<<"$tones" | awk '{ printf "%d", $1 + $2 + 5 }')
    step=$(tail -c +$((end_ms * 192 + 1)) "$recording" | od -An -v -f -w4 |
        awk 'NR > 1 { d = $1 - last; if (d < 0) d = -d; if (d > s) s = d } { last = $1 }
            END { printf "%.6f", s }')
    near "$step" 0 0.001 || fail "$name: a step of $step after the last tone"
    echo "$name: stored Tempo=$stored, exit code $exit_code, $count whole tones," \
        "at most a step of $step after the last"
    ran=$((ran + 1))
done
((ran > 0)) || fail "no case of that name"
echo "$ran passed, 0 failed"
