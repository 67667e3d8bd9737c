#!/usr/bin/env python3
# The user's side of a headless KDE Plasma 6 session, for kde_session.sh:
#   kde_desktop.py consent COUNT SECONDS   answers KDE's "Remote control
#       requested" dialog as a user does, through its accessibility: leaves
#       "Allow restoring on future sessions" on and presses Share; prints one
#       line per dialog (with whom it names) and ends once COUNT were
#       answered or SECONDS have passed (then it fails).
#   kde_desktop.py no-dialog SECONDS   fails if such a dialog shows within SECONDS.
#   kde_desktop.py hands FIFO   the user's keyboard and pointer for the whole
#       session: a remote desktop session of the test's own through the
#       desktop's portal, whose keys enter KWin as a keyboard's do (its fake
#       input device), so they reach global shortcuts and the focused window
#       alike. Takes commands from FIFO ("chord KEYSYM...", "hold SECONDS
#       KEYSYM...", "click X Y"); each one done is appended to FIFO.done.
#   kde_desktop.py field PREFIX   a native Wayland window (Qt 6) with one
#       text field: its text goes to PREFIX.text at every change and whether
#       it has the keyboard to PREFIX.active; F5 puts a text in two types on
#       the clipboard (PREFIX.given), F6 reads those types back
#       (PREFIX.clipboard), one line per type, "type base64".
#   kde_desktop.py store-key SERVICE ACCOUNT SECRET   stores a key in KDE's
#       wallet where QtKeychain looks for it on Plasma 6.
import os
import sys
import time

import gnome_desktop  # the same user's other desktop: its hands' commands, the clipboard's texts
from gnome_desktop import CLIPBOARD, lines, write
from gi.repository import Atspi, Gio, GLib  # noqa: E402 - gnome_desktop chose the versions

# The dialog's texts (the session speaks English).
SHARE = {"Share"}
RESTORE = {"Allow restoring on future sessions"}


# ---- The consent dialog, through its accessibility ----

def walk(node, depth=0):
    """Every showing node below node, depth first."""
    if depth > 40 or node is None:
        return
    try:
        if not node.get_state_set().contains(Atspi.StateType.SHOWING) and depth > 1:
            return
        yield node
        for i in range(node.get_child_count()):
            yield from walk(node.get_child_at_index(i), depth + 1)
    except GLib.Error:
        return


def remote_control_dialogs():
    """(share button, restore check box or None, the dialog's texts) for each
    remote control dialog on screen now."""
    desktop = Atspi.get_desktop(0)
    found = []
    for a in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(a)
        if not app:
            continue
        try:
            windows = [app.get_child_at_index(w) for w in range(app.get_child_count())]
        except GLib.Error:
            continue
        for window in windows:
            share = restore = None
            texts = []
            for node in walk(window):
                try:
                    role, name = node.get_role_name(), node.get_name() or ""
                except GLib.Error:
                    continue
                if role in ("push button", "button") and name in SHARE:
                    share = node
                elif role in ("check box", "checkbox") and name in RESTORE:
                    restore = node
                elif role in ("label", "static", "text") and name:
                    texts.append(name)
            if share:
                found.append((share, restore, " ".join(texts).replace("\n", " ")))
    return found


def press(node):
    try:
        action = node.get_action_iface()
        if action and action.get_n_actions() > 0:
            return action.do_action(0)
    except GLib.Error:
        pass
    return False


def consent(count, seconds):
    answered = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end and answered < count:
        for share, restore, text in remote_control_dialogs():
            kept = bool(restore) and restore.get_state_set().contains(Atspi.StateType.CHECKED)
            if restore and not kept:
                press(restore)
                kept = restore.get_state_set().contains(Atspi.StateType.CHECKED)
            if press(share):
                answered += 1
                print(f"answered: remote control ({text}; restoring on future sessions: {'on' if kept else 'not offered'})",
                      flush=True)
                time.sleep(0.5)
        time.sleep(0.2)
    if answered < count:
        print(f"FAIL: {answered} of {count} remote control dialogs answered in {seconds} s", file=sys.stderr)
        return 1
    return 0


def no_dialog(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        shown = remote_control_dialogs()
        if shown:
            print(f"FAIL: the desktop asked again: {shown[0][2]}", file=sys.stderr)
            return 1
        time.sleep(0.2)
    return 0


# ---- The user's hands: the portal's remote desktop ----

class Hands(gnome_desktop.Hands):
    """One remote desktop session for the whole test, as a real keyboard is
    one device: KDE's portal feeds its keys to KWin's fake input device,
    which goes through KWin's input handling as a keyboard's keys do."""

    IFACE = "org.freedesktop.portal.RemoteDesktop"

    def __init__(self):  # pylint: disable=super-init-not-called - another desktop's session
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        self.tokens = 0
        results = self.request("CreateSession", lambda token: GLib.Variant(
            "(a{sv})", ({"handle_token": GLib.Variant("s", token),
                         "session_handle_token": GLib.Variant("s", "hands")},)))
        self.session = results["session_handle"]
        self.request("SelectDevices", lambda token: GLib.Variant(
            "(oa{sv})", (self.session, {"handle_token": GLib.Variant("s", token),
                                        "types": GLib.Variant("u", 1 | 2)})))
        # KDE asks the user here; the consent answers.
        self.request("Start", lambda token: GLib.Variant(
            "(osa{sv})", (self.session, "", {"handle_token": GLib.Variant("s", token)})), timeout=60)

    def request(self, method, args, timeout=10):
        """A portal request: the call, then its Response signal."""
        self.tokens += 1
        token = f"hands{self.tokens}"
        path = f"/org/freedesktop/portal/desktop/request/{self.sender}/{token}"
        answer = {}

        def response(_bus, _sender, _path, _iface, _signal, params):
            answer["code"], answer["results"] = params.unpack()

        sub = self.bus.signal_subscribe("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request",
                                        "Response", path, None, Gio.DBusSignalFlags.NONE, response)
        self.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", self.IFACE, method,
                           args(token), GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None)
        context = GLib.MainContext.default()
        end = time.monotonic() + timeout
        while "code" not in answer and time.monotonic() < end:
            context.iteration(False) or time.sleep(0.02)
        self.bus.signal_unsubscribe(sub)
        if answer.get("code") != 0:
            raise RuntimeError(f"{method}: the portal answered {answer.get('code', 'nothing')}")
        return answer["results"]

    def notify(self, method, signature, *values):
        self.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", self.IFACE, method,
                           GLib.Variant(signature, (self.session, {}) + values), None,
                           Gio.DBusCallFlags.NONE, 5000, None)

    def key(self, keysym, pressed):
        self.notify("NotifyKeyboardKeysym", "(oa{sv}iu)", keysym, 1 if pressed else 0)

    def click(self, x, y):
        """The left button at (x, y): the pointer goes to the top left corner first."""
        for dx, dy in ((-10000.0, -10000.0), (float(x), float(y))):
            self.notify("NotifyPointerMotion", "(oa{sv}dd)", dx, dy)
            time.sleep(0.1)
        for pressed in (1, 0):
            self.notify("NotifyPointerButton", "(oa{sv}iu)", 0x110, pressed)
            time.sleep(0.05)
        time.sleep(0.2)


def hands(fifo):
    try:
        user = Hands()
    except (RuntimeError, GLib.Error) as error:
        print(f"no keyboard: {error}", file=sys.stderr, flush=True)
        return 1
    return gnome_desktop.hands(fifo, user)


# ---- A native Qt field ----

def field(prefix):
    from PyQt6.QtCore import QEvent, QMimeData, QObject, Qt
    from PyQt6.QtWidgets import QApplication, QLineEdit

    app = QApplication(["field"])
    app.setDesktopFileName("field")
    line = QLineEdit()
    line.setWindowTitle("field")
    line.textChanged.connect(lambda text: write(prefix + ".text", text))

    class Keys(QObject):
        def eventFilter(self, _watched, event):
            if event.type() == QEvent.Type.WindowActivate or event.type() == QEvent.Type.WindowDeactivate:
                write(prefix + ".active", str(line.isActiveWindow()))
            if event.type() != QEvent.Type.KeyPress:
                return False
            clipboard = app.clipboard()
            if event.key() == Qt.Key.Key_F5:
                data = QMimeData()
                for mime, bytes_ in CLIPBOARD:
                    data.setData(mime, bytes_)
                clipboard.setMimeData(data)
                write(prefix + ".given", lines(CLIPBOARD))
                return True
            if event.key() == Qt.Key.Key_F6:
                held = clipboard.mimeData()
                # Qt names a Wayland offer's "text/plain;charset=utf-8" plain
                # "text/plain" (and reads those bytes for it).
                named = {"text/plain;charset=utf-8": "text/plain"}
                found = [(mime, bytes(held.data(named.get(mime, mime)))) for mime, _ in CLIPBOARD
                         if held is not None and held.hasFormat(named.get(mime, mime))]
                write(prefix + ".clipboard", lines(found))
                return True
            return False

    keys = Keys()
    line.installEventFilter(keys)
    write(prefix + ".text", "")
    line.showFullScreen()
    return app.exec()


# ---- KDE's wallet ----

def store_key(service, account, secret):
    """As QtKeychain keeps a key in KDE's wallet: the service is the folder,
    the account the entry, the key a password entry of its text."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(method, signature, values, reply):
        return bus.call_sync("org.kde.kwalletd6", "/modules/kwalletd6", "org.kde.KWallet", method,
                             GLib.Variant(signature, values), GLib.VariantType(reply), Gio.DBusCallFlags.NONE,
                             60000, None).unpack()

    app = "veskaro-test"
    wallet = call("networkWallet", "()", (), "(s)")[0]
    # What KDE's PAM module does at a Plasma login: the wallet made or opened
    # with a key derived from the login password, so that no dialog asks.
    bus.call_sync("org.kde.kwalletd6", "/modules/kwalletd6", "org.kde.KWallet", "pamOpen",
                  GLib.Variant("(sayi)", (wallet, os.urandom(56), 0)), None, Gio.DBusCallFlags.NONE, 60000, None)
    handle = call("open", "(sxs)", (wallet, 0, app), "(i)")[0]
    if handle < 0:
        print(f"the wallet {wallet} did not open", file=sys.stderr)
        return 1
    if not call("hasFolder", "(iss)", (handle, service, app), "(b)")[0]:
        call("createFolder", "(iss)", (handle, service, app), "(b)")
    code = call("writePassword", "(issss)", (handle, service, account, secret, app), "(i)")[0]
    call("sync", "(is)", (handle, app), "()")
    return 0 if code == 0 else 1


def main(argv):
    if len(argv) == 4 and argv[1] == "consent":
        return consent(int(argv[2]), float(argv[3]))
    if len(argv) == 3 and argv[1] == "no-dialog":
        return no_dialog(float(argv[2]))
    if len(argv) == 3 and argv[1] == "hands":
        return hands(argv[2])
    if len(argv) == 3 and argv[1] == "field":
        return field(argv[2])
    if len(argv) == 5 and argv[1] == "store-key":
        return store_key(argv[2], argv[3], argv[4])
    print(__doc__ or "usage: kde_desktop.py consent|no-dialog|hands|field|store-key ...", file=sys.stderr)
    return 2


if __name__ == "__main__":
    if sys.argv[1:2] in (["consent"], ["no-dialog"]):
        Atspi.init()
    sys.exit(main(sys.argv))
