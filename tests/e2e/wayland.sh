#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program on a Wayland desktop: a headless weston of the run's own, with
# no Xwayland and no X display anywhere in the program's reach, and the
# program started as a Wayland session starts it (XDG_SESSION_TYPE=wayland and
# WAYLAND_DISPLAY set, QT_QPA_PLATFORM and DISPLAY not), its sound going to a
# recorded null sink. Qt must choose its Wayland plugin by itself: the program
# loads it and not xcb, speaks the Wayland protocol to the compositor, maps
# its window and gives it the desktop entry's id as its app_id. Worked through
# AT-SPI (xdotool cannot reach a Wayland window), "Test first beat" sounds its
# tone at its pitch and length, and the metronome's beats, accented by the
# bar, lie on their grid (expect_one_tone, expect_grid); the about box and the
# help window, opened and closed, each ask xdg_toplevel.set_parent with the
# main window's toplevel (as the protocol log shows); File > Exit ends the
# program with exit code 0 and the settings file holds the five defaults. A
# screenshot of the desktop goes to the artifacts. Last, a copy of the
# program that Qt's Wayland plugin is kept from, started against the same
# compositor, says in one line that the plugin is not installed.
# usage: wayland.sh PENDULIX ANALYZER ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
program=$1 analyzer=$2 artifacts=$(test_artifacts "$3")
mkdir -p "$artifacts"
in_session_bus "$0" "$@"
command -v weston >/dev/null || fail "weston is not installed"
command -v weston-screenshooter >/dev/null || fail "weston-screenshooter is not installed"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE
server=${PENDULIX_E2E_SERVER:-pulseaudio}
socket=pendulix-wayland
beats=24 tempo=120

isolate_session
app_pid= rec_pid= weston_pid= weston_children=
# shellcheck disable=SC2064
trap 'kill $app_pid $rec_pid 2>/dev/null; stop_weston; stop_server; stop_atspi; rm -rf "$session"' EXIT

# A headless weston in the session's runtime folder, rendering with pixman so
# that a screenshot shows the desktop. No configuration file is read, so no
# Xwayland is loaded (that takes --xwayland or the file's xwayland=true);
# --debug lets weston-screenshooter take its picture. Tied to this shell
# (SIGTERM when it dies), as the sound servers are. Sets weston_pid and
# weston_children (the shell's panel and the on-screen keyboard it starts).
start_weston() {
    local _
    setpriv --pdeathsig TERM weston --backend=headless-backend.so --socket="$socket" \
        --width=1024 --height=768 --use-pixman --no-config --idle-time=0 --debug \
        --log="$session/weston.log" </dev/null >/dev/null 2>&1 &
    weston_pid=$!
    for _ in $(seq 300); do
        [ -S "$XDG_RUNTIME_DIR/$socket" ] && grep -q "launching '.*weston-desktop-shell'" \
            "$session/weston.log" 2>/dev/null && break
        kill -0 "$weston_pid" 2>/dev/null || break
        sleep 0.1
    done
    weston_children=$(pgrep -P "$weston_pid" | tr '\n' ' ')
    [ -S "$XDG_RUNTIME_DIR/$socket" ] || { cat "$session/weston.log" >&2; fail "weston did not start"; }
}

# Ends weston, then whatever it started (they leave once their connection
# ends); SIGKILL for what is still there after 3 s.
stop_weston() {
    local pid _
    [ -n "$weston_pid" ] || return 0
    weston_children="$weston_children $(pgrep -P "$weston_pid" | tr '\n' ' ')"
    for pid in $weston_pid $weston_children; do
        kill "$pid" 2>/dev/null
        for _ in $(seq 30); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
    done
    wait "$weston_pid" 2>/dev/null
    weston_pid= weston_children=
}

# The program as a Wayland session starts it.
on_wayland=(env -u DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$socket")

probe() {
    /usr/bin/python3 "$here/wayland_probe.py" "$app_pid" "$analyzer" "$recording" "$@"
}

# The toplevels of the protocol log $1, one line each in the order they were
# made: "number title parent", parent the number of the toplevel its last
# set_parent named ("none" for none, "-" when it asked none). An object's id
# is used again once the object is destroyed, so each get_toplevel begins a
# toplevel of its own for that id.
toplevels() {
    awk '
        # The id of the last toplevel the text names; of the first, the one
        # asked, with first set.
        function id(text, first) {
            if (first) sub(/\(.*$/, "", text)
            sub(/^.*xdg_toplevel@/, "", text); sub(/[^0-9].*$/, "", text); return text
        }
        / -> xdg_surface@[0-9]+\.get_toplevel\(new id xdg_toplevel@[0-9]+\)/ {
            made = $0; sub(/^.*new id /, "", made); live[id(made)] = ++n; parent[n] = "-"; next
        }
        / -> xdg_toplevel@[0-9]+\.set_title\("/ {
            t = $0; sub(/^[^"]*"/, "", t); sub(/"\)[^)]*$/, "", t); title[live[id($0, 1)]] = t; next
        }
        / -> xdg_toplevel@[0-9]+\.set_parent\(/ {
            p = $0; sub(/^.*set_parent\(/, "", p)
            parent[live[id($0, 1)]] = p ~ /^xdg_toplevel@/ ? live[id(p)] : "none"
        }
        END { for (k = 1; k <= n; k++) printf "%d %s\t%s\n", k, parent[k], title[k] }' "$1"
}

start_atspi
start_server || fail "no sound server"
start_weston
echo "weston $weston_pid on $XDG_RUNTIME_DIR/$socket, its clients: $weston_children"
grep -qi "xwayland" "$session/weston.log" && fail "weston loaded Xwayland"
for pid in $weston_children; do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != Xwayland ] || fail "weston started Xwayland"
done

recording=$artifacts/wayland-tone-$server.raw
start_recording "$recording"
wait_for_recording "$recording"
# WAYLAND_DEBUG=client: the Wayland client library writes the protocol it
# speaks to stderr.
"${on_wayland[@]}" WAYLAND_DEBUG=client "$program" 2>"$session/stderr" &
app_pid=$!

# Mapped: the compositor has configured the toplevel, the program has
# answered and committed a buffer to its surface.
wait_for_line "$session/stderr" '-> xdg_toplevel@[0-9]+\.set_title\("Pendulix v1\.01"\)' 60 ||
    fail "no toplevel window titled Pendulix v1.01"
wait_for_line "$session/stderr" '-> xdg_surface@[0-9]+\.ack_configure' 60 ||
    fail "the program did not take the compositor's configuration of its window"
wait_for_line "$session/stderr" '-> wl_surface@[0-9]+\.attach\(wl_buffer@' 60 ||
    fail "the program drew no buffer for its window"
grep -Eq -- '-> xdg_toplevel@[0-9]+\.set_app_id\("arpa\.home\.pendulix"\)' "$session/stderr" ||
    fail "the window's app_id is not arpa.home.pendulix: $(grep -o 'set_app_id([^)]*)' "$session/stderr")"
echo "ok: the window is mapped on Wayland, app_id arpa.home.pendulix"

# Qt chose its Wayland plugin, and nothing of X is there to fall back to.
maps=$(cat "/proc/$app_pid/maps")
wayland_plugin=$(grep -o '/[^ ]*/platforms/libqwayland-[a-z]*\.so' <<<"$maps" | head -n 1)
[ -n "$wayland_plugin" ] || fail "Qt's Wayland platform plugin is not loaded"
grep -q '/platforms/libqxcb\.so' <<<"$maps" && fail "Qt's xcb platform plugin is loaded"
tr '\0' '\n' <"/proc/$app_pid/environ" | grep -q '^DISPLAY=' && fail "the program has DISPLAY set"
echo "ok: Qt runs on $wayland_plugin"

wait_for_stream 60 || fail "the program's stream did not reach the sound server"
# Corked: the server has run the new stream, and the program has gone to rest.
wait_for_cork 60 || fail "the program's stream did not rest"

probe tone || fail "the test tone (above)"
kill "$rec_pid"
wait "$rec_pid" 2>/dev/null
rec_pid=
expect_one_tone "$analyzer" "$recording" 1000.15 # 1193181.67 / 1193

recording=$artifacts/wayland-metronome-$server.raw
beats_recording=$artifacts/wayland-beats-$server.raw
start_recording "$recording"
wait_for_recording "$recording"
probe beats "$beats" "$beats_recording" || fail "the metronome (above)"

# The desktop with the window, as the compositor composes it.
mkdir -p "$session/shot"
(cd "$session/shot" && WAYLAND_DISPLAY=$socket timeout 60 weston-screenshooter) ||
    fail "weston-screenshooter took no screenshot"
mv "$session/shot"/*.png "$artifacts/wayland-window.png" || fail "no screenshot was written"
echo "screenshot: $artifacts/wayland-window.png"

probe dialogs || fail "the about box and the help window (above)"

probe exit || fail "File > Exit (above)"
wait_for_exit "$app_pid" 20 || fail "File > Exit did not end the program"
app_pid=
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
kill "$rec_pid"
wait "$rec_pid" 2>/dev/null
rec_pid=
grep -v '^\[' "$session/stderr" >&2 # what the program said, the protocol left out

# The about box and the help window belong to the main window: each toplevel
# made for them names the main window's toplevel in set_parent (Qt asks it as
# it makes the toplevel, so a parent given later would come too late); the
# main window itself has none.
grep -E -- '-> xdg_(surface|toplevel)@' "$session/stderr" >"$artifacts/wayland-xdg-$server.log"
made=$(toplevels "$session/stderr")
main=$(awk -F '\t' '$2 == "Pendulix v1.01" { split($1, f, " "); print f[1] }' <<<"$made")
[ "$(wc -w <<<"$main")" -eq 1 ] || fail "not one toplevel for the main window: $made"
awk -F '\t' -v main="$main" '$2 == "Pendulix v1.01" { split($1, f, " "); exit f[2] != "-" && f[2] != "none" }' \
    <<<"$made" || fail "the main window asked for a parent: $made"
for title in "About" "Pendulix Help"; do
    parents=$(awk -F '\t' -v t="$title" '$2 == t { split($1, f, " "); print f[2] }' <<<"$made")
    [ -n "$parents" ] || fail "no toplevel titled $title: $made"
    for parent in $parents; do
        [ "$parent" = "$main" ] ||
            fail "a toplevel titled $title has parent '$parent', not the main window's ($main): $made"
    done
    echo "ok: each toplevel titled $title ($(wc -w <<<"$parents")) has the main window's as its parent"
done

# Beep length 3: 3001 iterations of 25 us; 1193181.67 / 1193 and / 3977.
tones=$("$analyzer" "$beats_recording")
echo "$tones" >"$artifacts/wayland-beats-$server.txt"
[ "$(grep -c . <<<"$tones")" -eq "$beats" ] || fail "expected $beats beats: $tones"
awk '
    function abs(x) { return x < 0 ? -x : x }
    {
        want = (NR % 4 == 1) ? 1000.15 : 300.02
        if (abs($3 - want) > 0.2) { print "beat " NR ": " $3 " Hz, want " want; bad = 1 }
        if (abs($2 - 75.025) > 0.1) { print "beat " NR ": lasts " $2 " ms"; bad = 1 }
    }
    END { exit bad }' <<<"$tones" || fail "the beats are not as set"
expect_grid "$analyzer" "$beats_recording" "$tempo" "$beats"

ini=$XDG_CONFIG_HOME/PENDULIX.INI
expected=$'[Config]\nTempo=120\nBeats=4\nBeepLength=3\nBeepFirst=1000\nBeepOther=300'
[ "$(cat "$ini")" = "$expected" ] || { cat "$ini"; fail "unexpected settings file"; }

# A Wayland desktop whose Qt lacks its Wayland plugin: a copy of the program
# beside a qt.conf that points Qt at a plugin folder like the system's but
# for the Wayland platform plugins.
plugins=$(dirname "$(dirname "$wayland_plugin")")
hidden=$session/no-wayland-plugin
mkdir -p "$hidden/plugins/platforms"
for dir in "$plugins"/*; do
    [ "$(basename "$dir")" = platforms ] || ln -s "$dir" "$hidden/plugins/"
done
for plugin in "$plugins"/platforms/*; do
    case $(basename "$plugin") in
    libqwayland-*) ;;
    *) ln -s "$plugin" "$hidden/plugins/platforms/" ;;
    esac
done
printf '[Paths]\nPlugins=%s\n' "$hidden/plugins" >"$hidden/qt.conf"
cp "$program" "$hidden/pendulix"
"${on_wayland[@]}" "$hidden/pendulix" 2>"$session/stderr" >/dev/null
code=$?
cat "$session/stderr"
[ "$code" -eq 1 ] || fail "without the Wayland plugin: exit code $code"
[ "$(wc -l <"$session/stderr")" -eq 1 ] || fail "without the Wayland plugin: not one line on stderr"
grep -qx "pendulix: Qt's \"wayland\" platform plugin is not installed (Debian package qt6-wayland)" \
    "$session/stderr" || fail "without the Wayland plugin: not the line expected"
[ "$(cat "$ini")" = "$expected" ] || fail "without the Wayland plugin: the settings changed"
echo "1 passed, 0 failed"
