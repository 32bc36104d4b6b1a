# SPDX-License-Identifier: MIT
# What the fault tests (pulse_faults.sh, pipewire_faults.sh) share: the
# program's controls, the failures' trigger, the server's restart and the
# waits on the shim's words. Source it after lib.sh; the test sets app_pid,
# window, session, trigger and server_pids.

# The program's controls, on the toolbar and its pages.
click() {
    # The program may have died: then there is nothing to click.
    kill -0 "$app_pid" 2>/dev/null || return 0
    (click_page "$window" "$1" "$2") >/dev/null 2>&1
}
test_tone() { click 123 -15 && click 388 220; }  # btSetup, btTest1: 75 ms
tuner_tone() { click 183 -15 && click 296 222; } # btTune, panA: 375 ms
# btRun: start or stop; running says which.
running=0
run_button() {
    click 23 -15
    running=$((1 - running))
}

# The failures on, the situation named in the shim's lines.
fail_on() {
    printf '%s\n' "$1" >"$trigger.new" && mv "$trigger.new" "$trigger"
}

# The sound server goes away and comes back.
restart_server() {
    local pid
    signal_server KILL
    for pid in $server_pids; do
        wait "$pid" 2>/dev/null
    done
    # A click while there is no server: the program plays to none.
    test_tone
    sleep 0.3
    start_server
}

# Whether the shim has failed $1 in situation $2, waiting up to $3 s.
wait_for_failure() {
    local line="pendulix-fault-shim: failing $1 ($2)"
    for _ in $(seq $(($3 * 10))); do
        grep -qxF "$line" "$session/stderr" && return 0
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -qxF "$line" "$session/stderr"
}

# The stream rests two seconds after the last sound: waits until the server
# has it playing (the last sound woke it), then up to 5 s until the server has
# it at rest or $1 has failed in situation $2 (a refused call may leave it
# playing, or lose it, and a new one plays first).
wait_for_rest() {
    stream_plays() { pactl list sink-inputs 2>/dev/null | grep -q "Corked: no"; }
    rested_or_failed() {
        pactl list sink-inputs 2>/dev/null | grep -q "Corked: yes" ||
            grep -qxF "pendulix-fault-shim: failing $1 ($2)" "$session/stderr"
    }
    wait_until 2 stream_plays
    wait_until 5 rested_or_failed "$1" "$2"
}
