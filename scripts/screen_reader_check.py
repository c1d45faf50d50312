"""What a screen reader finds in the running client, through AT-SPI (run by
scripts/screen-reader-check, which starts the display, the buses and the client).

Signs in through the key field's and the button's accessible interfaces, an
unknown key first (its alert is heard) and then the demo key, prints the main screen's accessible tree, presses the orb's action
and prints the events a reader would speak from, then opens the list of
locations with the pill's action and picks the third one."""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

DEMO_KEY = "lumiva-demo-key"
UNKNOWN_KEY = "lumiva-demo-unknown"
heard = []


def pump(seconds):
    """Lets events arrive for a while."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(what, find, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        pump(0.1)
    sys.exit(f"screen-reader-check: {what} never appeared")


def states(node):
    shown = []
    state_set = node.getState()
    for state, word in ((pyatspi.STATE_FOCUSED, "focused"), (pyatspi.STATE_CHECKED, "checked"),
                        (pyatspi.STATE_SELECTED, "selected"), (pyatspi.STATE_CHECKABLE, "checkable"),
                        (pyatspi.STATE_SENSITIVE, None), (pyatspi.STATE_SHOWING, None)):
        if word and state_set.contains(state):
            shown.append(word)
    if not state_set.contains(pyatspi.STATE_SENSITIVE):
        shown.append("disabled")
    if not state_set.contains(pyatspi.STATE_SHOWING):
        shown.append("hidden")
    return shown


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(node):
    line = f"{node.getRoleName()} \"{node.name}\""
    if node.description:
        line += f" — {node.description}"
    extras = states(node) + [f"action:{name}" for name in actions(node) if name != "SetFocus"]
    if extras:
        line += "  [" + ", ".join(extras) + "]"
    return line


def print_tree(node, depth=0, limit=8):
    """The tree as a reader walks it; unnamed panels are passed through, long lists cut."""
    named = bool(node.name) or node.getRoleName() not in ("panel", "filler", "unknown")
    if named:
        print("  " * depth + describe(node))
        depth += 1
    for index, child in enumerate(node):
        if index >= limit and node.getRole() == pyatspi.ROLE_LIST:
            print("  " * depth + f"… {node.childCount - limit} more items")
            break
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            print_tree(child, depth, limit)


def find(root, role, name=None):
    """The first showing node of `role` (and `name`) under `root`."""
    for node in walk(root):
        if node.getRole() == role and (name is None or node.name == name) and \
                node.getState().contains(pyatspi.STATE_SHOWING):
            return node
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def press(node):
    node.queryAction().doAction(0)  # the default action


def client():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "lumiva-vpn" and app.childCount > 0:
            return app[0]
    return None


def listen(event):
    source = event.source
    try:
        who = f"{source.getRoleName()} \"{source.name}\""
    except Exception:  # the source may be gone already
        who = "(gone)"
    if event.type.startswith("object:property-change:accessible-name"):
        heard.append(f"name changed: {who}")
    elif event.type.startswith("object:property-change:accessible-description"):
        heard.append(f"description changed: {who} — {source.description}")
    elif event.type.startswith("object:state-changed:showing") and event.detail1:
        if source.getRole() == pyatspi.ROLE_ALERT:
            heard.append(f"alert shown: {who}")
    elif event.type.startswith("focus:") or (event.type.startswith("object:state-changed:focused")
                                             and event.detail1):
        heard.append(f"focus: {who}")
    elif event.type.startswith("object:state-changed:checked"):
        heard.append(f"checked={event.detail1}: {who}")


def report(title):
    pump(0.5)
    print(f"\n== heard {title}")
    for line in dict.fromkeys(heard):  # in order, each once
        print("  " + line)
    heard.clear()


def main():
    listener = pyatspi.Registry
    for kind in ("object:property-change:accessible-name", "object:property-change:accessible-description",
                 "object:state-changed:showing", "object:state-changed:focused",
                 "object:state-changed:checked", "focus:"):
        listener.registerEventListener(listen, kind)

    window = wait_for("the client's window", client)
    # The window takes the keyboard focus, as it does when a user starts the client.
    subprocess.run(["xdotool", "search", "--sync", "--name", "Lumiva VPN", "windowfocus", "--sync"],
                   check=True, stdout=subprocess.DEVNULL)
    pump(0.5)
    print("== the access-key screen")
    print_tree(window)

    field = wait_for("the key field", lambda: find(window, pyatspi.ROLE_TEXT, "Ключ доступа"))
    button = wait_for("the sign-in button", lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, "Войти"))
    pump(0.5)
    heard.clear()

    print(f"\n== an unknown key ({UNKNOWN_KEY}) and the button's action")
    field.queryEditableText().setTextContents(UNKNOWN_KEY)
    press(button)
    wait_for("the alert", lambda: find(window, pyatspi.ROLE_ALERT))
    report("after the refusal")
    print(f"field: {describe(field)}")

    field.queryEditableText().setTextContents(DEMO_KEY)
    press(button)
    orb = wait_for("the orb", lambda: find(client(), pyatspi.ROLE_PUSH_BUTTON, "Подключить"))
    pump(1.0)
    heard.clear()

    window = client()
    print("\n== the main screen after signing in with the demo key")
    print_tree(window)

    print("\n== pressing the orb's action")
    press(orb)
    wait_for("the connected state", lambda: find(client(), pyatspi.ROLE_LABEL, "Защищено"))
    report("while it connected")
    status = find(client(), pyatspi.ROLE_LABEL, "Защищено")
    print(f"\norb: {describe(orb)}")
    print(f"status: {describe(status)}")

    print("\n== the pill's action opens the list of locations")
    pill = next(node for node in walk(client()) if node.getRole() == pyatspi.ROLE_PUSH_BUTTON
                and node.name.endswith("открыть список локаций"))
    press(pill)
    locations = wait_for("the list", lambda: find(client(), pyatspi.ROLE_LIST, "Локации"))
    pump(0.5)
    print_tree(locations, limit=8)
    third = locations[2]
    print(f"\npressing: {describe(third)}")
    press(third)
    wait_for("the list to close", lambda: find(client(), pyatspi.ROLE_LIST, "Локации") is None)
    pump(0.5)
    pill = next(node for node in walk(client()) if node.getRole() == pyatspi.ROLE_PUSH_BUTTON
                and node.name.endswith("открыть список локаций"))
    print(f"pill now: {describe(pill)}")
    report("since the list opened")


if __name__ == "__main__":
    main()
