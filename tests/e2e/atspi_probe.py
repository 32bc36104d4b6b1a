# SPDX-License-Identifier: MIT
"""The running program as a screen reader reads it, through pyatspi.

usage: /usr/bin/python3 atspi_probe.py PID ANALYZER RECORDING ARTIFACT_DIR

Finds the application of process PID on the accessibility bus, writes its
whole accessible tree to ARTIFACT_DIR/accessible-tree.txt, checks the roles,
names, values and actions of its controls and that nothing is read twice,
then works the metronome and the tuner through their actions alone and opens
the about box to read its description. What they sound is read from RECORDING (the
null sink's raw 32-bit float mono at 48 kHz, still being written) with
ANALYZER. Every check prints one line, "ok: ..." or "FAIL: ..." with what was
found; a failed check does not stop the ones after it (a missing control only
skips what needs it). Exits 1 when any check failed.
"""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Atspi

RATE = 48000
BYTES_PER_SAMPLE = 4
# How far the recording file trails the sound: its record latency (lib.sh's
# start_recording) and a margin for the server's own buffering.
RECORDING_CATCH_UP_S = 0.6

failures = []

# A button that stays down, as Qt's bridge shows every such button (it has no
# toggle-button role): checked while down, with a Toggle action.
TOGGLE = "check box"


def check(ok, what, found="", say_found=False):
    """One line for one check; `found` is what was read, said on a failure
    (and on a success too with say_found, for a measurement)."""
    if ok:
        print(f"ok: {what}" + (f" ({found})" if say_found and found else ""))
    else:
        print(f"FAIL: {what}" + (f" (found {found})" if found else ""))
        failures.append(what)
    sys.stdout.flush()
    return ok


# ---------------------------------------------------------------- the tree

class Node:
    """What a screen reader reads of one accessible object, read once."""

    def __init__(self, acc, path, parent):
        self.acc = acc
        self.path = path
        self.parent = parent
        self.role = safe(acc.getRoleName, "?")
        self.name = safe(lambda: acc.name, "") or ""
        self.description = safe(lambda: acc.description, "") or ""
        self.states = state_names(acc)
        self.actions = action_names(acc)
        self.value = value_of(acc)
        self.extents = extents_of(acc)
        self.children = []

    def line(self):
        parts = [f'{self.role} "{self.name}"']
        if self.description:
            parts.append(f'description="{self.description}"')
        parts.append("states=[" + ",".join(sorted(self.states)) + "]")
        if self.actions:
            parts.append("actions=[" + ",".join(self.actions) + "]")
        if self.value is not None:
            parts.append("value=%g (min %g, max %g)" % self.value)
        if self.extents is not None:
            parts.append("extents=(%d,%d %dx%d)" % self.extents)
        return " ".join(parts)


def safe(read, fallback):
    try:
        return read()
    except Exception:  # a gone object or a D-Bus error reads as nothing
        return fallback


def state_names(acc):
    states = safe(lambda: acc.getState().getStates(), [])
    return {Atspi.StateType(s).value_nick for s in states}


def action_names(acc):
    action = safe(acc.queryAction, None)
    if action is None:
        return []
    return [safe(lambda i=i: action.getName(i), "") for i in range(action.nActions)]


def value_of(acc):
    value = safe(acc.queryValue, None)
    if value is None:
        return None
    return safe(lambda: (value.currentValue, value.minimumValue, value.maximumValue), None)


def extents_of(acc):
    component = safe(acc.queryComponent, None)
    if component is None:
        return None
    box = safe(lambda: component.getExtents(pyatspi.DESKTOP_COORDS), None)
    return None if box is None else (box.x, box.y, box.width, box.height)


def read_tree(acc, path="0", parent=None, depth=0):
    node = Node(acc, path, parent)
    # A guard against a cycle or a runaway tree, far beyond this program's.
    if depth < 40:
        for i in range(safe(lambda: acc.childCount, 0)):
            child = safe(lambda i=i: acc.getChildAtIndex(i), None)
            if child is not None:
                node.children.append(read_tree(child, f"{path}.{i}", node, depth + 1))
    return node


def walk(node):
    yield node
    for child in node.children:
        yield from walk(child)


def write_tree(root, path):
    with open(path, "w", encoding="utf-8") as out:
        for node in walk(root):
            depth = node.path.count(".")
            out.write("  " * depth + f"[{node.path}] {node.line()}\n")


def find_application(pid, timeout_s=20):
    """The program's application object, once its frame is on the bus."""
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(safe(lambda: desktop.childCount, 0)):
            app = safe(lambda i=i: desktop.getChildAtIndex(i), None)
            if app is None or safe(app.get_process_id, -1) != pid:
                continue
            if safe(lambda: app.childCount, 0) > 0:
                return app
        time.sleep(0.2)
    return None


class Tree:
    """The application's tree, read again whenever the program has acted."""

    def __init__(self, app, artifacts):
        self.app = app
        self.artifacts = artifacts
        # Every read goes to the program: a cached name or state would hide
        # the change an action made.
        safe(lambda: app.set_cache_mask(Atspi.Cache.NONE), None)
        self.refresh()

    def refresh(self):
        safe(self.app.clear_cache, None)
        self.root = read_tree(self.app)
        self.nodes = list(walk(self.root))

    def named(self, name):
        return [n for n in self.nodes if n.name == name]

    def dump(self, file_name):
        path = os.path.join(self.artifacts, file_name)
        write_tree(self.root, path)
        return path


def has_action(node, wanted):
    return any(a.lower() == wanted.lower() for a in node.actions)


def describe(nodes):
    return "; ".join(f"[{n.path}] {n.line()}" for n in nodes) or "nothing"


def pick(tree, name, role, action=None):
    """The object named `name` a screen reader would take for a `role`: of
    that role if there is one, else the first of the name (its role then
    fails the check that reads it)."""
    candidates = tree.named(name)
    for node in candidates:
        if node.role == role and (action is None or has_action(node, action)):
            return node
    for node in candidates:
        if action is None or has_action(node, action):
            return node
    return candidates[0] if candidates else None


# ---------------------------------------------------------- what is expected

SPIN_FIELDS = [
    ("Tempo (beats per minute)", 120),
    ("Beats per bar", 4),
    ("Beep length", 3),
    ("Beep first beat (Hz)", 1000),
    ("Beep other beats (Hz)", 300),
    ("Frequency (Hz)", 440),
]
KEYS = ["C", "C sharp", "D", "D sharp", "E", "F", "F sharp", "G", "G sharp", "A",
        "A sharp", "B"]
STRINGS = ["low E string", "A string", "D string", "G string", "B string", "high E string"]
# name, checked at start-up
TOOLBAR_TOGGLES = [("start", False), ("sound", True), ("setup", True), ("visual", False),
                   ("tuner", False)]
# Each begins with the caption a sighted helper reads out.
OCTAVES = [
    ("C'-B', C2 to B2, two octaves down", False),
    ("C-B, C3 to B3, one octave down", False),
    ("c-b, C4 to B4, middle octave", True),
    ("c'-b', C5 to B5, one octave up", False),
    ("c''-b'', C6 to B6, two octaves up", False),
]
# The about box's lines, as its labels show them.
ABOUT_LINES = ["Pendulix v1.01", "by the Pendulix authors", "December 2026",
               "Free to copy and pass on.", "MIT licence", "Help: press F1"]
# name, role, action: the buttons that are pressed
PUSH_BUTTONS = ([("Test first beat", "push button", "Press"),
                 ("Test other beats", "push button", "Press"),
                 ("Frequency:", "push button", "Press"),
                 ("help", "push button", "Press")]
                + [(key, "push button", "Press") for key in KEYS]
                + [(string, "push button", "Press") for string in STRINGS])
PAGE_BUTTONS = ["setup", "visual", "tuner"]
# The tuner's button and field: each one object of its kind.
TUNER_NAMES = ["Frequency:", "Frequency (Hz)"]


def check_spin_fields(tree):
    for name, want in SPIN_FIELDS:
        node = pick(tree, name, "spin button")
        if not check(node is not None, f'an object named "{name}"', "no object of that name"):
            continue
        check(node.role == "spin button", f'"{name}" is a spin button (a number field)',
              node.role)
        value = None if node.value is None else node.value[0]
        check(value == want, f'"{name}" has the value {want}',
              "no Value interface" if node.value is None else f"{value:g}")
        # A review of the screen reads the field's text: the number, not the
        # name again after its label.
        text = safe(node.acc.queryText, None)
        shown = None if text is None else safe(lambda: text.getText(0, -1), None)
        check(shown == str(want), f'"{name}" reads as its text "{want}"',
              "no Text interface" if text is None else f'"{shown}"')


def check_buttons(tree):
    for name, role, action in PUSH_BUTTONS:
        node = pick(tree, name, role, action)
        if not check(node is not None, f'an object named "{name}"', "no object of that name"):
            continue
        check(node.role == role, f'"{name}" is a {role}', node.role)
        check(has_action(node, action), f'"{name}" has the action "{action}"',
              f"actions {node.actions}")


def check_toggles(tree, toggles, what, action):
    for name, down in toggles:
        node = pick(tree, name, TOGGLE, action)
        if not check(node is not None, f'an object named "{name}"', "no object of that name"):
            continue
        check(node.role == TOGGLE, f'"{name}" is {what} button that stays down ({TOGGLE})',
              node.role)
        if action:
            check(has_action(node, action), f'"{name}" has the action "{action}"',
                  f"actions {node.actions}")
        checked = "checked" in node.states
        check(checked == down, f'"{name}" is {"" if down else "not "}checked',
              f"states {sorted(node.states)}")


def lies_over(label, other):
    """Whether the middle of the label lies on the other object's extents."""
    if label.extents is None or other.extents is None:
        return False
    x, y = label.extents[0] + label.extents[2] / 2, label.extents[1] + label.extents[3] / 2
    ox, oy, width, height = other.extents
    return ox <= x < ox + width and oy <= y < oy + height


def check_read_once(tree, when):
    """What a screen reader would read twice: a name that is its role's word,
    a description that is the name again, a child that says its parent's
    name, a label lying over a sibling whose name already says it (only
    objects that show have extents to compare)."""
    twice = [n for n in tree.nodes if n.name and (
        n.name.replace(" ", "").lower() == n.role.replace(" ", "").lower()
        or n.description == n.name
        or any(c.name == n.name for c in n.children))]
    for node in tree.nodes:
        for label in (c for c in node.children if c.role == "label" and c.name):
            twice += [o for o in node.children
                      if o is not label and label.name in o.name and lies_over(label, o)]
    check(not twice, f"{when}, no object says again what its role, description, child or "
          "label says", describe(twice))


def check_names(tree):
    unnamed = [n for n in tree.nodes if n.actions and not n.name.strip()]
    check(not unnamed, "every object that offers an action is named",
          f"{len(unnamed)} unnamed: " + describe(unnamed))
    check_read_once(tree, "at start")
    for name in TUNER_NAMES:
        by_role = {}
        for node in tree.named(name):
            by_role.setdefault(node.role, []).append(node)
        for role, nodes in sorted(by_role.items()):
            check(len(nodes) == 1, f'one {role} named "{name}"',
                  f"{len(nodes)}: " + describe(nodes))


# ------------------------------------------------------------------ the sound

class Recording:
    """The null sink's recording, read while it is being written."""

    def __init__(self, path, analyzer):
        self.path = path
        self.analyzer = analyzer
        self.read_ms = 0.0

    def now_ms(self):
        """How much of the recording the file holds now, in ms: a sound made
        after this moment begins later in the recording."""
        return os.path.getsize(self.path) // BYTES_PER_SAMPLE * 1000.0 / RATE

    def tones(self):
        """The tones recorded so far: (onset ms, length ms, Hz). How much of
        the recording they were found in, in ms, is left in `read_ms`: a tone
        that ends near it may have been cut off by the reading."""
        time.sleep(RECORDING_CATCH_UP_S)
        # A copy cut to whole samples: the file grows while it is read.
        size = os.path.getsize(self.path) // BYTES_PER_SAMPLE * BYTES_PER_SAMPLE
        self.read_ms = size // BYTES_PER_SAMPLE * 1000.0 / RATE
        with open(self.path, "rb") as src, tempfile.NamedTemporaryFile(suffix=".raw") as copy:
            copy.write(src.read(size))
            copy.flush()
            out = subprocess.run([self.analyzer, copy.name], check=True, capture_output=True,
                                 text=True).stdout
        found = []
        for line in out.splitlines():
            onset, length, frequency, _ = line.split()
            found.append((float(onset), float(length), float(frequency)))
        return found


def show(found):
    return ", ".join("%.1f ms %.3f ms %.3f Hz" % t for t in found) or "no tone"


def do_action(node, wanted):
    """Does the object's action of that name (in any case); False if it has
    none or the call fails."""
    action = safe(node.acc.queryAction, None)
    if action is None:
        return False
    for i in range(action.nActions):
        if safe(lambda i=i: action.getName(i), "").lower() == wanted.lower():
            return bool(safe(lambda i=i: action.doAction(i), False))
    return False


def reread(tree, node):
    """The same object read afresh: its name may have changed, so it is
    found by its place in the tree."""
    tree.refresh()
    for other in tree.nodes:
        if other.path == node.path:
            return other
    return None


def work_metronome(tree, recording):
    start = pick(tree, "start", TOGGLE, "Toggle")
    if not check(start is not None and has_action(start, "Toggle"),
                 'the "start" button offers "Toggle"',
                 describe(tree.named("start"))):
        return
    mark = recording.now_ms()
    check(do_action(start, "Toggle"), '"Toggle" on "start" is done')
    time.sleep(2.6)
    now = reread(tree, start)
    if check(now is not None, "the start button is still in the tree", "it is gone"):
        check(now.name == "stop", 'the running metronome\'s button is named "stop"',
              f'"{now.name}"')
        check("checked" in now.states, "the running metronome's button is checked",
              f"states {sorted(now.states)}")
    found = [t for t in recording.tones() if mark <= t[0] <= mark + 2600]
    check(len(found) >= 2, "beats are heard within 2.6 s of the start", show(found), True)

    button = now or start
    mark = recording.now_ms()
    check(do_action(button, "Toggle"), f'"Toggle" on "{button.name}" is done')
    time.sleep(1.5)
    again = reread(tree, start)
    if again is not None:
        check(again.name == "start", 'the stopped metronome\'s button is named "start"',
              f'"{again.name}"')
        check("checked" not in again.states, "the stopped metronome's button is not checked",
              f"states {sorted(again.states)}")
    # 500 ms: one beat at 120 beats a minute.
    late = [t for t in recording.tones() if t[0] > mark + 500]
    check(not late, "no beat begins more than one beat after the stop", show(late))


def work_tuner_page(tree):
    tuner = pick(tree, "tuner", TOGGLE, "Toggle")
    if not check(tuner is not None and has_action(tuner, "Toggle"),
                 'the "tuner" button offers "Toggle"', describe(tree.named("tuner"))):
        return
    check(do_action(tuner, "Toggle"), '"Toggle" on "tuner" is done')
    time.sleep(0.5)
    tree.refresh()
    for key in KEYS:
        node = pick(tree, key, "push button", "Press")
        if node is None:
            check(False, f'the key "{key}" shows with the tuner', "no object of that name")
            continue
        check({"showing", "visible"} <= node.states, f'the key "{key}" shows with the tuner',
              f"states {sorted(node.states)}")
    checked = []
    for name in PAGE_BUTTONS:
        node = pick(tree, name, TOGGLE, "Toggle")
        if node is not None and "checked" in node.states:
            checked.append(name)
    check(checked == ["tuner"], 'of the page buttons only "tuner" is checked',
          f"checked: {checked}")
    check_read_once(tree, "with the tuner page shown")


def work_tuner(tree, recording):
    tree.refresh()
    middle = pick(tree, OCTAVES[2][0], TOGGLE)
    check(middle is not None and "checked" in middle.states,
          "the middle octave is chosen for the key", describe([middle] if middle else []))
    # The frequency field's own pitch (440 Hz at start-up), the key A in the
    # middle octave, and a string, which sounds its own pitch whatever the
    # octave.
    wanted = [("Frequency:", 440.0), ("A", 440.0), ("low E string", 164.81)]
    # (mark, what, Hz): each press and the one tone it must sound.
    presses = []
    for name, want in wanted:
        node = pick(tree, name, "push button", "Press")
        if not check(node is not None and has_action(node, "Press"),
                     f'"{name}" offers "Press"', describe(tree.named(name))):
            continue
        mark = recording.now_ms()
        check(do_action(node, "Press"), f'"Press" on "{name}" is done')
        presses.append((mark, name, want))
        time.sleep(0.8)  # the tone is 375 ms long
    if not presses:
        return
    heard = recording.tones()
    for i, (mark, name, want) in enumerate(presses):
        end = presses[i + 1][0] if i + 1 < len(presses) else float("inf")
        found = [t for t in heard if mark <= t[0] < end]
        if not check(len(found) == 1, f'"Press" on "{name}" sounds one tone', show(found),
                     True):
            continue
        _, length, frequency = found[0]
        # 15001 iterations of 25 us.
        check(abs(length - 375.025) <= 0.1, f'the tone of "{name}" lasts 375.025 ms',
              "%.3f ms" % length)
        check(abs(frequency - want) <= 0.5, f'the tone of "{name}" is at {want} Hz',
              "%.3f Hz" % frequency)


def wait_for(tree, found, timeout_s=10):
    """Reads the tree again until found(tree) gives something."""
    end = time.monotonic() + timeout_s
    while True:
        tree.refresh()
        result = found(tree)
        if result or time.monotonic() >= end:
            return result
        time.sleep(0.2)


def about_dialog(tree):
    for node in tree.nodes:
        if node.role == "dialog" and node.name == "About" and "showing" in node.states:
            return node
    return None


def check_about(tree):
    """Help > About... by its action: the dialog's description, which a
    screen reader reads when it opens, holds every line its labels show."""
    item = pick(tree, "About...", "menu item", "Press")
    if not check(item is not None and has_action(item, "Press"),
                 'the menu item "About..." offers "Press"', describe(tree.named("About..."))):
        return
    # The dialog runs modally inside the action: its answer may come late.
    do_action(item, "Press")
    dialog = wait_for(tree, about_dialog)
    if not check(dialog is not None, 'the "About" dialog shows',
                 describe([n for n in tree.nodes if n.role == "dialog"])):
        return
    labels = [n.name for n in walk(dialog) if n.role == "label"]
    check(sorted(labels) == sorted(ABOUT_LINES), "the about box shows its lines",
          f"labels {labels}")
    for line in labels:
        check(line in dialog.description, f'the about box\'s description holds "{line}"',
              f'"{dialog.description}"')
    ok = pick(tree, "OK", "push button", "Press")
    if check(ok is not None and has_action(ok, "Press"), 'the about box\'s "OK" offers "Press"',
             describe(tree.named("OK"))):
        do_action(ok, "Press")
        closed = wait_for(tree, lambda t: about_dialog(t) is None)
        check(closed, 'the "About" dialog closes by "Press" on "OK"')


def leave(tree):
    """File > Exit by the menu item's action, as a screen reader's user
    leaves; the script then waits for the program to end."""
    exit_item = pick(tree, "Exit", "menu item", "Press")
    if check(exit_item is not None and has_action(exit_item, "Press"),
             'the menu item "Exit" offers "Press"', describe(tree.named("Exit"))):
        # The program may end before it answers.
        do_action(exit_item, "Press")


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    pid, analyzer, recording_path, artifacts = int(sys.argv[1]), *sys.argv[2:]
    recording = Recording(recording_path, analyzer)
    app = find_application(pid)
    if not check(app is not None, f"the program (process {pid}) is on the accessibility bus",
                 "no application of that process"):
        return 1
    tree = Tree(app, artifacts)
    path = tree.dump("accessible-tree.txt")
    check(len(tree.nodes) > 1, f"the accessible tree is dumped to {path}",
          f"{len(tree.nodes)} object")
    check_spin_fields(tree)
    check_buttons(tree)
    check_toggles(tree, TOOLBAR_TOGGLES, "a toolbar", "Toggle")
    check_toggles(tree, OCTAVES, "an octave", None)
    check_names(tree)
    work_metronome(tree, recording)
    work_tuner_page(tree)
    work_tuner(tree, recording)
    check_about(tree)
    tree.refresh()
    tree.dump("accessible-tree-after.txt")
    leave(tree)
    print(f"{len(failures)} check(s) failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
