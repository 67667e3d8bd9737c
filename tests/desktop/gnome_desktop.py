#!/usr/bin/env python3
# The user's side of a headless GNOME session, for gnome_session.sh:
#   gnome_desktop.py consent SECONDS   answers the desktop's consent dialogs
#       as a user does, through their accessibility: the global shortcuts
#       dialog (Add) and the remote desktop dialog (Allow Remote Interaction
#       on, then Share); prints one line per dialog answered and ends once
#       both were answered or SECONDS have passed.
#   gnome_desktop.py no-dialog SECONDS fails if either dialog shows within SECONDS.
#   gnome_desktop.py chord KEYSYM...   presses the keys in order and releases
#       them in reverse on the compositor's own keyboard (Mutter's remote
#       desktop), as a user's hands would.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# The dialogs' texts in English and Japanese, whichever the session speaks.
ADD = {"Add", "追加"}
ALLOW = {"Allow Remote Interaction", "リモート操作を許可"}
SHARE = {"Share", "共有"}


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except GLib.Error:
        return False


def find(node, roles, names, depth=0):
    """The first showing control with one of these roles and names, depth first."""
    if depth > 40 or not showing(node):
        return None
    try:
        if (roles is None or node.get_role_name() in roles) and (node.get_name() or "") in names:
            return node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            found = child and find(child, roles, names, depth + 1)
            if found:
                return found
    except GLib.Error:
        return None
    return None


def below(node, roles, depth=0):
    """The first descendant with one of these roles, depth first."""
    if depth > 10:
        return None
    try:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if not child:
                continue
            if child.get_role_name() in roles:
                return child
            found = below(child, roles, depth + 1)
            if found:
                return found
    except GLib.Error:
        return None
    return None


def windows():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if not app:
            continue
        try:
            for w in range(app.get_child_count()):
                window = app.get_child_at_index(w)
                if window and showing(window):
                    yield app.get_name() or "", window
        except GLib.Error:
            continue


def press(control):
    """Its default action; a control that offers none (GTK 4's switch) takes
    the focus and a Space from the keyboard, as a user's would."""
    try:
        action = control.get_action_iface()
        if action and action.get_n_actions() > 0:
            return action.do_action(0)
    except GLib.Error:
        pass
    try:
        component = control.get_component_iface()
        if not component or not component.grab_focus():
            return False
    except GLib.Error:
        return False
    for _ in range(20):
        if control.get_state_set().contains(Atspi.StateType.FOCUSED):
            break
        time.sleep(0.05)
    chord([0x20])
    return True


def dialogs(answer):
    """The dialogs on screen now: "shortcuts" and "remote desktop"; answered when asked."""
    seen = []
    for app, window in windows():
        add = find(window, {"button", "push button"}, ADD)
        if add:
            seen.append("shortcuts")
            if answer:
                press(add)
                print(f"answered: shortcuts ({app})", flush=True)
            continue
        # A switch row: the switch inside it (the row offers no action), or the row.
        allow = find(window, None, ALLOW)
        allow = allow and (below(allow, {"switch", "toggle button", "check box"}) or allow)
        share = find(window, {"button", "push button"}, SHARE)
        if allow and share:
            seen.append("remote desktop")
            if answer:
                if not allow.get_state_set().contains(Atspi.StateType.CHECKED):
                    press(allow)
                # The button stays insensitive until the switch is on.
                for _ in range(50):
                    if share.get_state_set().contains(Atspi.StateType.SENSITIVE):
                        break
                    time.sleep(0.1)
                press(share)
                print(f"answered: remote desktop ({app})", flush=True)
    return seen


def consent(seconds):
    answered = set()
    end = time.monotonic() + seconds
    while time.monotonic() < end and answered != {"shortcuts", "remote desktop"}:
        answered.update(dialogs(answer=True))
        time.sleep(0.2)
    return 0


def no_dialog(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        seen = dialogs(answer=False)
        if seen:
            print(f"FAIL: the desktop asked again: {', '.join(seen)}", file=sys.stderr)
            return 1
        time.sleep(0.2)
    return 0


def chord(keysyms):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, args=None, reply="()"):
        return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args,
                             GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession",
                   reply="(o)").unpack()[0]
    iface = "org.gnome.Mutter.RemoteDesktop.Session"
    call(session, iface, "Start")

    def key(keysym, pressed):
        call(session, iface, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))

    # The first keys after a session starts may be lost: a Shift tap first.
    time.sleep(0.3)
    key(0xffe1, True)
    key(0xffe1, False)
    time.sleep(0.3)
    for keysym in keysyms:
        key(keysym, True)
        time.sleep(0.05)
    for keysym in reversed(keysyms):
        key(keysym, False)
        time.sleep(0.05)
    time.sleep(0.3)
    call(session, iface, "Stop")
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "consent":
        return consent(float(argv[2]))
    if len(argv) >= 3 and argv[1] == "no-dialog":
        return no_dialog(float(argv[2]))
    if len(argv) >= 3 and argv[1] == "chord":
        return chord([int(k, 0) for k in argv[2:]])
    print(__doc__ or "usage: gnome_desktop.py consent|no-dialog SECONDS | chord KEYSYM...", file=sys.stderr)
    return 2


if __name__ == "__main__":
    Atspi.init()
    sys.exit(main(sys.argv))
