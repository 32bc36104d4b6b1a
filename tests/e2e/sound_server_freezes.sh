#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sound server freezes (SIGSTOP) for SECONDS (3 unless given) while the
# program sounds, and goes on (SIGCONT). What the server held when it froze
# may play when it goes on; nothing else that fell due meanwhile may.
#  1. A tuner tone (375 ms) sounding at the freeze: no more of it sounds than
#     its own 375 ms, and after the freeze no more than the server held; a
#     tuner A clicked after the resume is one whole tone at its pitch, and so
#     is a Test click after it, and nothing of the first is heard in them.
#     (A recording can hold cycles of silence inside the tone as the
#     server's daemons stop one after the other, so the tone's pieces may lie
#     past onset + 375 ms in it: what counts is how much of the tone is
#     heard, not where its last piece lies. The short pieces do not show
#     their pitch.)
#  2. The metronome at 400 bpm, beep length 2: the beats before the freeze
#     lie on one grid, and what the server held of them is nothing but
#     beats at the run's pitches; from the first beat wholly after that (the
#     first the program's stream plays after the resume) to the stop, every
#     beat is whole, at the pitch of its place in the bar, and on one 150 ms
#     grid to 0.1 ms, the first among them; no beat that fell due during the
#     freeze is heard.
# The recordings keep the freeze differently: PulseAudio's as silence made up
# after the resume, PipeWire's losing some or all of it. So the freeze is
# placed in a recording by the recorder's own count (it stands still while
# the server does).
# usage: sound_server_freezes.sh PENDULIX ANALYZER ARTIFACT_DIR [SECONDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
freeze_s=${4:-3}
# A freeze of another length keeps its recordings apart from the 3 s one's,
# which may run beside it.
[ "$freeze_s" = 3 ] || test_variant=${freeze_s}s
open_sound_test "$@"
server=${PENDULIX_E2E_SERVER:-pulseaudio}
# How far past the recorder's count at the freeze the recording may hold what
# the sink played before it, or held and plays as it goes on: the record
# latency (what the sink had played that the recorder had not been given
# yet) and a cycle or two of the sink's (measured: 60 to 90 ms past it on
# PipeWire); through libpulse, also what the program wrote ahead into the
# server's queue (measured: 260 to 340 ms past it on PulseAudio).
held_ms=300
[ "$server" = pipewire ] || held_ms=500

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

# Freezes the server for $freeze_s seconds; sets frozen (the time it froze),
# resumed (the time it went on) and frozen_at_ms, where the freeze lies in
# the recording by the recorder's own count: the recorder is the frozen
# server's client too, so the recording stands still, and what it holds
# before that was played before the freeze.
freeze_server() {
    frozen=$EPOCHREALTIME
    signal_server STOP
    sleep "$freeze_s"
    frozen_at_ms=$(recorded_ms "$recording")
    resumed=$EPOCHREALTIME
    signal_server CONT
}

freeze_tuner() {
    start_recorded_program "$program" "$artifacts/freeze-tuner.raw"
    wait_for_pull 10 || fail "the sink did not take the program's stream"
    wait_for_redraw "$window" 'click_page "$window" 183 -15' 10 || fail "btTune did not show the tuner" # btTune
    click_page_timed "$window" 296 222 # panA
    local clicked=$clicked_at
    sleep 0.1 # into the tone
    freeze_server
    # A second of the server going on, by the clock (PulseAudio's monitor
    # makes up the frozen time at once as it goes on): what it held has
    # played, and the recorder has it.
    sleep 1
    local pieces
    pieces=$("$analyzer" "$recording" | grep -c .)
    click_page_timed "$window" 296 222 # panA again
    local again=$clicked_at
    wait_for_tones "$analyzer" "$recording" $((pieces + 1)) 10 || fail "panA after the resume was not heard"
    click_page "$window" 123 -15 # btSetup
    click_page "$window" 388 220 # btTest1
    wait_for_tones "$analyzer" "$recording" $((pieces + 2)) 10 || fail "the Test click was not heard"
    finish
    local tones
    tones=$("$analyzer" "$recording")
    echo "tones (onset ms, length ms, frequency Hz, peak):"
    echo "$tones"
    # The tuner tone is heard from its onset for at most its length in all:
    # what the server held at the freeze may play as it goes on, in place of
    # the rest of the tone, never beside it; and nothing of it is left to
    # sound once the next tone begins.
    echo "$tones" | awk -v into="$(ms_between "$clicked" "$frozen")" \
        -v again="$(ms_between "$resumed" "$again")" -v frozen_at="$frozen_at_ms" -v held="$held_ms" '
        function abs(x) { return x < 0 ? -x : x }
        { onset[NR] = $1; len[NR] = $2; freq[NR] = $3 }
        END {
            bad = 0
            printf "frozen %.1f ms after the click, clicked A again %.1f ms after the resume\n", into, again
            if (into > 300) { print "the freeze came too late to catch the tone"; bad = 1 }
            if (NR < 3) { print "expected the tuner tone, and the A and Test tones after the resume"; exit 1 }
            if (abs(freq[1] - 440.13) > 0.5) { print "the first sound is not the tuner tone"; bad = 1 }
            heard = 0
            later = 0
            last = 0
            # The pieces of the first tone: all but the last two tones. (A
            # piece a cycle or two long, or two pieces taken for one, does
            # not show its pitch: only the first, whole one is held to it.)
            for (i = 1; i < NR - 1; i++) {
                heard += len[i]
                if (onset[i] + len[i] > frozen_at)
                    later += onset[i] + len[i] - (onset[i] > frozen_at ? onset[i] : frozen_at)
                if (onset[i] + len[i] > last) last = onset[i] + len[i]
            }
            printf "%.3f ms of the tuner tone heard in %d pieces, %.3f ms of it after the freeze (at %d ms), the last ending %.3f ms after it\n",
                heard, NR - 2, later, frozen_at, last - frozen_at
            if (heard > 375.025 + 0.2) {
                print "more of the tuner tone sounded than its own length"
                bad = 1
            }
            if (last > frozen_at + held) {
                printf "the tuner tone sounds until %.3f ms, past what the server held\n", last
                bad = 1
            }
            # 15001 iterations of 25 us at 1193181.67 / 2711 Hz; 3001 at
            # 1193181.67 / 1193 Hz.
            a = NR - 1
            printf "after the resume: A %.3f ms at %.3f Hz, Test %.3f ms at %.3f Hz\n", len[a], freq[a], len[NR], freq[NR]
            if (abs(len[a] - 375.025) > 0.1 || abs(freq[a] - 440.13) > 0.1) {
                print "the A after the resume is not whole at its pitch"
                bad = 1
            }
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
    wait_for_tones "$analyzer" "$recording" 8 10 || fail "the metronome was not heard"
    freeze_server
    sleep 3 # of running after the resume (by the clock, as above)
    click_page_timed "$window" 23 -15 # stop
    local stopped=$clicked_at
    finish

    local tones
    tones=$("$analyzer" "$recording")
    echo "$tones" >"$artifacts/freeze-metronome-tones.txt"
    # The beats heard before the freeze ("A"), and then what the server held
    # at the freeze, which may play after the resume: within held_ms of the
    # freeze in the recording, the next beats of the grid, or beats cut
    # short (by the freeze, or by what the server made of what it held), at
    # the run's pitches. "B" are all the tones after them: the first is the
    # first beat after the resume that lies wholly after what the server
    # held, the first the program's stream played after it. It and every
    # one after must be a whole beat on the grid of the others, and there
    # are no more of them than fell due from the resume to the stop (and a
    # tick lead, up to 120 ms, after it): none of those that fell due in the
    # freeze plays late. A program that played on from where the freeze
    # stopped it would add those beats to B on B's own grid.
    #
    # Through libpulse, a beat may play off the grid after the resume
    # (measured, on PulseAudio: a whole one 44 and 64 ms off it, some 800 ms
    # before the next; on PipeWire's pulse layer: 29 ms of one, a cycle of
    # 2048 frames before its place): there the run after the resume is
    # judged from half a second after it, where the last beat before the
    # stop puts it (the stop's distance from the resume put before it, early
    # by up to an interval), and before that only the pitch of what sounds.
    local settle=0
    [ "$server" = pipewire ] || settle=500
    local split
    split=$(echo "$tones" | awk -v frozen_at="$frozen_at_ms" -v held="$held_ms" -v settle="$settle" \
        -v after="$(ms_between "$resumed" "$stopped")" '
        function abs(x) { return x < 0 ? -x : x }
        function pitched(f) { return abs(f - 1000.15) <= 0.5 || abs(f - 300.02) <= 0.5 }
        { t[NR] = $1; l[NR] = $2; f[NR] = $3; line[NR] = $0 }
        END {
            for (i = 1; i <= NR && t[i] < frozen_at; i++) a = i
            if (a < 8) { printf "%d tones before the freeze\n", a > "/dev/stderr"; exit 1 }
            last = a
            h = a
            while (h < NR && t[h + 1] < frozen_at + held) {
                d = t[h + 1] - t[last]
                on = abs(d - 150 * int(d / 150 + 0.5)) <= 0.1
                cut = l[h + 1] < 50.025 - 0.1
                if (!on && !cut) break
                if (l[h + 1] >= 20 && !pitched(f[h + 1])) {
                    printf "what the server held holds a tone at %.3f ms at %.3f Hz\n", t[h + 1], f[h + 1] > "/dev/stderr"
                    exit 1
                }
                h++
                if (on) last = h
            }
            b = h
            if (settle > 0)
                while (b < NR && t[b + 1] < t[NR] - after + settle) {
                    b++
                    if (l[b] >= 20 && !pitched(f[b])) {
                        printf "the tone at %.3f ms, after the resume, is at %.3f Hz\n", t[b], f[b] > "/dev/stderr"
                        exit 1
                    }
                    printf "before the run after the resume is judged: %.3f ms at %.3f ms\n", l[b], t[b] > "/dev/stderr"
                }
            for (i = 1; i <= NR; i++) print (i <= a ? "A " : i <= h ? "H " : i <= b ? "S " : "B ") line[i]
            n = NR - b
            printf "%d beats before the freeze, the last ending %.3f ms after it; %d held, ending %.3f ms after it; %d after the resume (%.0f ms to the stop)\n",
                a, t[a] + l[a] - frozen_at, h - a, t[h] + l[h] - frozen_at, n, after > "/dev/stderr"
            if (abs(t[a] - t[a - 1] - 150) > 0.1 || l[a] > 50.025 + 0.1) {
                printf "the last beat before the freeze, at %.3f ms, is not of the run\n", t[a] > "/dev/stderr"
                exit 1
            }
            if (n < (after - 700) / 150) { print "too few beats after the resume" > "/dev/stderr"; exit 1 }
            if (n > int((after + 120) / 150) + 1) { print "more beats after the resume than fell due" > "/dev/stderr"; exit 1 }
        }') || {
        echo "tones (onset ms, length ms, frequency Hz, peak):" >&2
        echo "$tones" >&2
        return 1
    }
    local before after_resume bad=0
    before=$(echo "$split" | awk '$1 == "A" { print $2, $3, $4 }')
    after_resume=$(echo "$split" | awk '$1 == "B" { print $2, $3, $4 }')
    # Before the freeze: one grid; the last beat alone may be cut short.
    echo "$before" | sed '$d' | expect_run_beats "before the freeze" || bad=1
    echo "$after_resume" | expect_run_beats "after the resume" || bad=1
    if [ "$bad" -ne 0 ]; then
        echo "tones (onset ms, length ms, frequency Hz, peak):" >&2
        echo "$tones" >&2
        return 1
    fi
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
