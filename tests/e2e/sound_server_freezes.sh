#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sound server freezes (SIGSTOP) for 3 s while the program sounds, and
# goes on (SIGCONT). What the server held when it froze may play when it goes
# on; nothing else that fell due meanwhile may.
#  1. A tuner tone (375 ms) sounding at the freeze: no more of it sounds than
#     its own 375 ms, none of it once a Test click after the resume sounds,
#     and that click is one whole tone at its pitch. (A recording can hold
#     cycles of silence inside the tone as the server's daemons stop one
#     after the other, so the tone's pieces may lie past onset + 375 ms in
#     it: what counts is how much of the tone is heard, not where its last
#     piece lies. The pieces are too short to show their pitch.)
#  2. The metronome at 400 bpm, beep length 2: from half a second after the
#     resume (what the server held plays before that) to the stop every beat
#     is whole, at the pitch of its place in the bar, and the beats lie on
#     one 150 ms grid.
# The recordings keep the freeze differently: PulseAudio's as silence made up
# after the resume, PipeWire's losing some or all of it. So the freeze is
# placed in a recording by the recorder's own count (it stands still while
# the server does), and the metronome's resume by the stop, made a known time
# after it.
# usage: sound_server_freezes.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
open_sound_test "$@"
server=${PENDULIX_E2E_SERVER:-pulseaudio}

finish() {
    exit_and_stop_recording
    [ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
    trap - EXIT
    stop_server
    rm -rf "$session"
}

ms_between() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) * 1000 }'
}

freeze_tuner() {
    start_recorded_program "$program" "$artifacts/freeze-tuner.raw"
    wait_for_pull 10 || fail "the sink did not take the program's stream"
    wait_for_redraw "$window" 'click_page "$window" 183 -15' 10 || fail "btTune did not show the tuner" # btTune
    click_page_timed "$window" 296 222 # panA
    local clicked=$clicked_at
    sleep 0.1 # into the tone
    local frozen=$EPOCHREALTIME
    signal_server STOP
    sleep 3 # the freeze
    # Where the freeze lies in the recording, by the recorder's own count:
    # the recorder is the frozen server's client too, so the recording
    # stands still, and what it holds now was played before the freeze.
    local frozen_at_ms
    frozen_at_ms=$(recorded_ms "$recording")
    local resumed=$EPOCHREALTIME
    signal_server CONT
    # A second of the server going on. (Not counted in the recording:
    # PulseAudio's monitor makes up the frozen time at once as it goes on.)
    sleep 1
    click_page "$window" 123 -15 # btSetup
    click_page_timed "$window" 388 220 # btTest1
    local tested=$clicked_at
    wait_for_tones "$analyzer" "$recording" 2 10 || fail "the Test click was not heard"
    finish
    local tones
    tones=$("$analyzer" "$recording")
    echo "tones (onset ms, length ms, frequency Hz, peak):"
    echo "$tones"
    # The tuner tone is heard from its onset for at most its length in all:
    # what the server held at the freeze may play as it goes on, in place of
    # the rest of the tone, never beside it; and nothing of it is left to
    # sound after the Test tone begins. (Where the resume lies in the
    # recording is not fixed: PulseAudio's monitor makes up the frozen time
    # with silence after it, PipeWire's some of it or none.)
    echo "$tones" | awk -v into="$(ms_between "$clicked" "$frozen")" \
        -v after="$(ms_between "$resumed" "$tested")" -v frozen_at="$frozen_at_ms" '
        function abs(x) { return x < 0 ? -x : x }
        { onset[NR] = $1; len[NR] = $2; freq[NR] = $3 }
        END {
            bad = 0
            printf "frozen %.1f ms after the click, clicked Test %.1f ms after the resume\n", into, after
            if (into > 300) { print "the freeze came too late to catch the tone"; bad = 1 }
            if (NR < 2) { print "expected the tuner tone and the Test tone"; exit 1 }
            if (abs(freq[1] - 440.13) > 0.5) { print "the first sound is not the tuner tone"; bad = 1 }
            heard = 0
            later = 0
            # (A piece a cycle or two long, or two pieces taken for one, does
            # not show its pitch: only the first, whole one is held to it.)
            for (i = 1; i < NR; i++) {
                heard += len[i]
                if (onset[i] + len[i] > frozen_at)
                    later += onset[i] + len[i] - (onset[i] > frozen_at ? onset[i] : frozen_at)
                if (onset[i] + len[i] > onset[NR]) {
                    printf "the tuner tone still sounds at %.3f ms, in the Test tone\n", onset[i] + len[i]
                    bad = 1
                }
            }
            printf "%.3f ms of the tuner tone heard in %d pieces, %.3f ms of it after the freeze (at %d ms)\n",
                heard, NR - 1, later, frozen_at
            if (heard > 375.025 + 0.2) {
                print "more of the tuner tone sounded than its own length"
                bad = 1
            }
            # 3001 iterations of 25 us at 1193181.67 / 1193 Hz.
            if (abs(len[NR] - 75.025) > 0.1 || abs(freq[NR] - 1000.15) > 0.1) {
                print "the Test tone is not whole at its pitch"
                bad = 1
            }
            exit bad
        }'
}

freeze_metronome() {
    start_recorded_program "$program" "$artifacts/freeze-metronome.raw"
    local field
    # Tempo 400, beep length 2 (50.025 ms tones), typed as a user would.
    for field in "69 400" "181 2"; do
        click_page "$window" 300 "${field% *}"
        xdotool key ctrl+a
        xdotool type "${field#* }"
    done
    xdotool key Tab
    click_page_timed "$window" 23 -15 # btRun: start
    local started=$clicked_at
    wait_for_tones "$analyzer" "$recording" 8 10 || fail "the metronome was not heard"
    local frozen=$EPOCHREALTIME
    signal_server STOP
    sleep 3 # the freeze
    local resumed=$EPOCHREALTIME
    signal_server CONT
    sleep 3 # of running after the resume (by the clock, as above)
    click_page_timed "$window" 23 -15 # stop
    local stopped=$clicked_at
    finish

    local tones
    tones=$("$analyzer" "$recording")
    echo "$tones" >"$artifacts/freeze-metronome-tones.txt"
    # The last beat sounds no more than an interval before the stop (and a
    # lead after its tick): put the stop's distance from the resume before
    # it, and the resume in the recording comes out early by up to an
    # interval (a stop that the busy machine took late only puts it later).
    # The beats are judged from half a second after that: what the server
    # held plays before that.
    echo "$tones" | awk -v before="$(ms_between "$started" "$frozen")" \
        -v after="$(ms_between "$resumed" "$stopped")" '
        function abs(x) { return x < 0 ? -x : x }
        { onset[NR] = $1; len[NR] = $2; freq[NR] = $3 }
        END {
            bad = 0
            # Nearly every beat of the run is heard, but for those that fell
            # due during the freeze.
            if (NR < (before + after) / 150 - 4) {
                printf "%d tones in all for %.0f ms of running\n", NR, before + after
                exit 1
            }
            from = onset[NR] - after + 500
            n = 0
            for (i = 1; i <= NR; i++) {
                if (onset[i] < from) continue
                n++; t[n] = onset[i]; l[n] = len[i]; f[n] = freq[i]
            }
            printf "%d tones in all; %d from %.3f ms, half a second after the resume\n", NR, n, from
            if (n < (after - 700) / 150) { print "too few beats after the resume"; exit 1 }
            for (i = 1; i <= n; i++) {
                k[i] = int((t[i] - t[1]) / 150 + 0.5)
                if (k[i] != i - 1) {
                    printf "the tone at %.3f ms is beat %d of the grid, not %d\n", t[i], k[i] + 1, i
                    bad = 1
                }
                # 2001 iterations of 25 us; 1193181.67 / 1193 and / 3977 Hz.
                if (abs(l[i] - 50.025) > 0.1) {
                    printf "the tone at %.3f ms lasts %.3f ms\n", t[i], l[i]
                    bad = 1
                }
                accent = abs(f[i] - 1000.15) <= 0.2
                if (!accent && abs(f[i] - 300.02) > 0.2) {
                    printf "the tone at %.3f ms is at %.3f Hz\n", t[i], f[i]
                    bad = 1
                }
                if (accent && bar == "") bar = k[i] % 4
                is[i] = accent
            }
            # Four beats a bar: the accent on one place of it, every time.
            if (bar == "") { print "no accent after the resume"; bad = 1 }
            for (i = 1; i <= n && bar != ""; i++)
                if (is[i] != (k[i] % 4 == bar)) {
                    printf "the tone at %.3f ms is %s\n", t[i], is[i] ? "an accent off the bar" : "not the accent"
                    bad = 1
                }
            # The beats are counted in frames of the output, 7200 to a beat:
            # the grid is the nominal one, its phase that of the median beat.
            for (i = 1; i <= n; i++) phase[i] = t[i] - 150 * k[i]
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && phase[j - 1] > phase[j]; j--) {
                    p = phase[j]; phase[j] = phase[j - 1]; phase[j - 1] = p
                }
            base = phase[int((n + 1) / 2)]
            worst = 0
            for (i = 1; i <= n; i++) {
                d = t[i] - base - 150 * k[i]
                if (abs(d) > worst) worst = abs(d)
                if (abs(d) > 1) {
                    printf "the beat at %.3f ms lies %.3f ms off the grid\n", t[i], d
                    bad = 1
                }
            }
            printf "worst onset %.3f ms off the grid\n", worst
            exit bad
        }' || {
        echo "tones (onset ms, length ms, frequency Hz, peak):" >&2
        echo "$tones" >&2
        return 1
    }
}

passed=0 failed=0
for case in tuner metronome; do
    echo "== $case"
    if "freeze_$case"; then
        passed=$((passed + 1))
    else
        echo "FAIL: $case" >&2
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
