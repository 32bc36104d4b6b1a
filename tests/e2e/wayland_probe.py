# SPDX-License-Identifier: MIT
"""The program on a Wayland desktop worked through AT-SPI, one step a run.

usage: /usr/bin/python3 wayland_probe.py PID ANALYZER RECORDING tone
       /usr/bin/python3 wayland_probe.py PID ANALYZER RECORDING beats COUNT OUTPUT
       /usr/bin/python3 wayland_probe.py PID ANALYZER RECORDING dialogs
       /usr/bin/python3 wayland_probe.py PID ANALYZER RECORDING press NAME
       /usr/bin/python3 wayland_probe.py PID ANALYZER RECORDING exit
       /usr/bin/python3 wayland_probe.py PID ANALYZER RECORDING run COUNT
       /usr/bin/python3 wayland_probe.py PID ANALYZER RECORDING tempo set VALUE
       /usr/bin/python3 wayland_probe.py PID ANALYZER RECORDING tempo step

xdotool cannot reach a Wayland client's window (nor can any other client), so
the controls are worked by their accessible actions, as atspi_probe.py works
them. "tone" presses "Test first beat" and waits until RECORDING holds the
tone whole. "beats" starts the metronome, waits until RECORDING holds COUNT
beats whole, writes the recording up to halfway between the last of them and
the next to OUTPUT (so it holds exactly those), and stops the metronome.
"dialogs" opens the about box by Help > About... and closes it by its OK
button, then opens the help window by the toolbar's help button and closes
it by its Close button. "press" presses the menu item NAME and returns once
the program has answered: the about box runs a loop of its own inside that
press, so "dialogs" presses About... from a second run of this script.
"exit" leaves by File > Exit. "run" starts the metronome and leaves it
running once RECORDING holds COUNT beats whole. "tempo set" gives the Tempo
field VALUE through its Value interface, as a commit leaves it; "tempo step"
does the field's "Increase" action, which takes the focus there and leaves
the stepped text as typed; either waits until the field reads the new value.
Each check prints one line, "ok: ..." or "FAIL: ..."; exits 1 when one
failed.
"""

import subprocess
import sys
import time

from atspi_probe import (BYTES_PER_SAMPLE, RATE, TOGGLE, Recording, Tree, check, describe,
                         do_action, failures, find_application, has_action, leave, pick,
                         reread, safe, show)

# Generous for a loaded two-core machine: every wait ends as soon as what it
# waits for is there.
TIMEOUT_S = 60


def wait_for_tones(recording, count, margin_ms):
    """The first `count` tones, once the recording runs `margin_ms` past the
    end of the last of them (so that none was cut off by the reading); what
    was found so far if that does not come within the timeout."""
    end = time.monotonic() + TIMEOUT_S
    found = []
    while time.monotonic() < end:
        found = recording.tones()
        if len(found) >= count:
            onset, length, _ = found[count - 1]
            if recording.read_ms >= onset + length + margin_ms:
                return found[:count], True
    return found, False


def press_test(tree, recording):
    button = pick(tree, "Test first beat", "push button", "Press")
    if not check(button is not None and has_action(button, "Press"),
                 '"Test first beat" offers "Press"', describe(tree.named("Test first beat"))):
        return
    check(do_action(button, "Press"), '"Press" on "Test first beat" is done')
    found, whole = wait_for_tones(recording, 1, 200)
    check(whole, "the test tone is recorded", show(found), True)


def run_beats(tree, recording, count, output):
    start = pick(tree, "start", TOGGLE, "Toggle")
    if not check(start is not None and has_action(start, "Toggle"),
                 'the "start" button offers "Toggle"', describe(tree.named("start"))):
        return
    check(do_action(start, "Toggle"), '"Toggle" on "start" is done')
    found, whole = wait_for_tones(recording, count + 1, 0)
    if check(whole, f"{count} beats are recorded", f"{len(found)}: " + show(found[:3])):
        last_onset, last_length, _ = found[count - 1]
        next_onset = found[count][0]
        cut_ms = (last_onset + last_length + next_onset) / 2
        size = int(cut_ms * RATE / 1000) * BYTES_PER_SAMPLE
        with open(recording.path, "rb") as src, open(output, "wb") as dst:
            dst.write(src.read(size))
        print(f"ok: the first {count} beats, to {cut_ms:.1f} ms, are in {output}")
    stop = reread(tree, start)
    if check(stop is not None and stop.name == "stop", 'the running metronome\'s button is "stop"',
             describe([stop] if stop else [])):
        check(do_action(stop, "Toggle"), '"Toggle" on "stop" is done')


def wait_for_window(tree, name, shown=True):
    """Whether a window named `name` (a child of the application) is showing
    (or, shown False, is not: a hidden window may stay in the tree) within the
    timeout; the tree is read afresh meanwhile."""
    end = time.monotonic() + TIMEOUT_S
    while time.monotonic() < end:
        tree.refresh()
        if any(n.path.count(".") == 1 and "showing" in n.states
               for n in tree.named(name)) == shown:
            return True
        time.sleep(0.1)
    return False


def press_menu_item(tree, name):
    item = pick(tree, name, "menu item", "Press")
    if check(item is not None and has_action(item, "Press"),
             f'the menu item "{name}" offers "Press"', describe(tree.named(name))):
        check(do_action(item, "Press"), f'"Press" on "{name}" is done')


def press_button(tree, name):
    button = pick(tree, name, "push button", "Press")
    if check(button is not None and has_action(button, "Press"),
             f'"{name}" offers "Press"', describe(tree.named(name))):
        check(do_action(button, "Press"), f'"Press" on "{name}" is done')


def open_dialogs(tree):
    press = subprocess.Popen([sys.executable, __file__, *sys.argv[1:4], "press", "About..."])
    if check(wait_for_window(tree, "About"), "the about box is shown"):
        press_button(tree, "OK")
        check(wait_for_window(tree, "About", shown=False), "OK closed the about box")
    try:
        check(press.wait(TIMEOUT_S) == 0, '"About..." was pressed (above)')
    except subprocess.TimeoutExpired:
        press.kill()
        check(False, 'the press on "About..." returned', "it did not")
    press_button(tree, "help")
    if check(wait_for_window(tree, "Pendulix Help"), "the help window is shown"):
        press_button(tree, "Close")
        check(wait_for_window(tree, "Pendulix Help", shown=False), "Close closed the help window")


def start_run(tree, recording, count):
    start = pick(tree, "start", TOGGLE, "Toggle")
    if not check(start is not None and has_action(start, "Toggle"),
                 'the "start" button offers "Toggle"', describe(tree.named("start"))):
        return
    check(do_action(start, "Toggle"), '"Toggle" on "start" is done')
    found, whole = wait_for_tones(recording, count, 30)
    check(whole, f"{count} beats are recorded", f"{len(found)}: " + show(found[:3]))


def set_value(node, value):
    """Sets the object's value through its Value interface; False if it has
    none or the call fails."""
    interface = safe(node.acc.queryValue, None)
    if interface is None:
        return False
    try:
        interface.currentValue = value
    except Exception:  # a gone object or a D-Bus error: not set
        return False
    return True


def enter_tempo(tree, how, value):
    field = pick(tree, "Tempo (beats per minute)", "spin button")
    if not check(field is not None and field.value is not None,
                 "the Tempo field has a Value interface",
                 describe(tree.named("Tempo (beats per minute)"))):
        return
    before = field.value[0]
    if how == "set":
        check(set_value(field, value), f"Tempo is set to {value:g}")
        want = value
    else:
        check(do_action(field, "Increase"), '"Increase" on Tempo is done')
        want = before + 1
    end = time.monotonic() + TIMEOUT_S
    now = before
    while time.monotonic() < end:
        again = reread(tree, field)
        now = again.value[0] if again is not None and again.value is not None else None
        if now == want:
            break
        time.sleep(0.1)
    check(now == want, f"the Tempo field reads {want:g}", f"{now}")


def main():
    steps = {"tone": 5, "beats": 7, "dialogs": 5, "press": 6, "exit": 5, "run": 6, "tempo": None}
    if len(sys.argv) < 5 or sys.argv[4] not in steps or (
            steps[sys.argv[4]] is not None and len(sys.argv) != steps[sys.argv[4]]) or (
            sys.argv[4] == "tempo" and sys.argv[5:] != ["step"] and (
                len(sys.argv) != 7 or sys.argv[5] != "set")):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    pid, analyzer, recording_path, step = int(sys.argv[1]), *sys.argv[2:5]
    app = find_application(pid, TIMEOUT_S)
    if not check(app is not None, f"the program (process {pid}) is on the accessibility bus",
                 "no application of that process"):
        return 1
    tree = Tree(app, "")
    recording = Recording(recording_path, analyzer)
    if step == "tone":
        press_test(tree, recording)
    elif step == "beats":
        run_beats(tree, recording, int(sys.argv[5]), sys.argv[6])
    elif step == "dialogs":
        open_dialogs(tree)
    elif step == "press":
        press_menu_item(tree, sys.argv[5])
    elif step == "run":
        start_run(tree, recording, int(sys.argv[5]))
    elif step == "tempo":
        enter_tempo(tree, sys.argv[5], float(sys.argv[6]) if sys.argv[5] == "set" else None)
    else:
        leave(tree)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
