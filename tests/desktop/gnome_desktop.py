#!/usr/bin/env python3
# The user's side of a headless GNOME session, for gnome_session.sh:
#   gnome_desktop.py consent SECONDS   answers the desktop's consent dialogs
#       as a user does, through their accessibility: the global shortcuts
#       dialog (Add) and the remote desktop dialog (Allow Remote Interaction
#       on, then Share); prints one line per dialog answered and ends once
#       both were answered or SECONDS have passed.
#   gnome_desktop.py no-dialog SECONDS fails if either dialog shows within SECONDS.
#   gnome_desktop.py chord KEYSYM...   presses the keys in order and releases
#       them in reverse on a keyboard of the compositor's own (Mutter's remote
#       desktop), as a user's hands would.
#   gnome_desktop.py hands FIFO        the user's keyboard and pointer for the
#       whole session, taking commands from FIFO (see hands()).
#   gnome_desktop.py field PREFIX      a native Wayland window (GTK 4) with
#       one text field: its text goes to PREFIX.text at every change; F5 puts
#       a text in two types on the clipboard from it (PREFIX.given: one line
#       per type, "type base64"), F6 reads what the clipboard holds in those
#       types into PREFIX.clipboard, in the same form.
#   gnome_desktop.py bind APP_ID SHORTCUT_ID ACCELERATOR   gives an
#       application's shortcut a key where GNOME's settings keep it ("F8",
#       "<Control>space"), as the user does there for a shortcut the
#       portal's dialog left without one.
#   gnome_desktop.py store-key SERVICE ACCOUNT SECRET   stores a key in the
#       session's key ring where QtKeychain looks for it.
#   gnome_desktop.py dictation-setup SETTINGS PORT WAV   the program's settings
#       (the file SETTINGS) for dictations on the stand-in at PORT, and two
#       seconds of a voice-like tone for the microphone in WAV.
#   gnome_desktop.py cloud PREFIX TRANSCRIPT   a stand-in for the speech-to-text
#       service on 127.0.0.1: its port goes to PREFIX.port, one line per
#       request to PREFIX.requests ("POST PATH KEY"), and every transcription
#       answers TRANSCRIPT.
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


class Hands:
    """The user's keyboard and pointer: one device of the compositor's own
    (Mutter's remote desktop) for the whole session, as a real keyboard is.
    A device that comes and goes is not what users have, and the first key
    after one went away is lost."""

    IFACE = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.session = self.call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                 "CreateSession", reply="(o)").unpack()[0]
        self.call(self.session, self.IFACE, "Start")
        # The first keys after a session starts may be lost: a Shift tap first.
        time.sleep(0.3)
        self.key(0xffe1, True)
        self.key(0xffe1, False)
        time.sleep(0.3)

    def call(self, path, interface, method, args=None, reply="()"):
        return self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args,
                                  GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None)

    def key(self, keysym, pressed):
        self.call(self.session, self.IFACE, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))

    def chord(self, keysyms, held=0.0):
        for keysym in keysyms:
            self.key(keysym, True)
            time.sleep(0.05)
        time.sleep(held)
        for keysym in reversed(keysyms):
            self.key(keysym, False)
            time.sleep(0.05)
        time.sleep(0.2)

    def press(self, keysyms):
        """Keys pressed and left held, as a push-to-talk key is."""
        for keysym in keysyms:
            self.key(keysym, True)
            time.sleep(0.05)

    def release(self, keysyms):
        for keysym in reversed(keysyms):
            self.key(keysym, False)
            time.sleep(0.05)
        time.sleep(0.2)

    def click(self, x, y):
        """The left button at (x, y): the pointer goes to the top left corner first."""
        for dx, dy in ((-10000.0, -10000.0), (float(x), float(y))):
            self.call(self.session, self.IFACE, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)))
            time.sleep(0.1)
        for pressed in (True, False):
            self.call(self.session, self.IFACE, "NotifyPointerButton", GLib.Variant("(ib)", (0x110, pressed)))
            time.sleep(0.05)
        time.sleep(0.2)

    def stop(self):
        self.call(self.session, self.IFACE, "Stop")


def chord(keysyms):
    hands = Hands()
    hands.chord(keysyms)
    hands.stop()
    return 0


def hands(fifo, user=None):
    """Serves the commands written to FIFO, one a line ("chord KEYSYM...",
    "hold SECONDS KEYSYM...", "press KEYSYM...", "release KEYSYM...",
    "click X Y"), with these hands (Mutter's unless given); each done is
    appended to FIFO.done."""
    user = user or Hands()
    with open(fifo + ".done", "w", encoding="utf-8"):
        pass
    while True:
        with open(fifo, encoding="utf-8") as commands:
            for line in commands:
                words = line.split()
                if not words:
                    continue
                if words[0] == "chord":
                    user.chord([int(k, 0) for k in words[1:]])
                elif words[0] == "hold":
                    user.chord([int(k, 0) for k in words[2:]], held=float(words[1]))
                elif words[0] == "press":
                    user.press([int(k, 0) for k in words[1:]])
                elif words[0] == "release":
                    user.release([int(k, 0) for k in words[1:]])
                elif words[0] == "click":
                    user.click(int(words[1]), int(words[2]))
                with open(fifo + ".done", "a", encoding="utf-8") as done:
                    done.write(line)


# What the field's window puts on the clipboard before a dictation: what the
# program borrows the clipboard from and must give back as it was.
CLIPBOARD = [("text/plain;charset=utf-8", "元の文章".encode()), ("text/html", "<i>元の</i>文章".encode())]


def write(path, text):
    """path's new text, whole or not at all for a reader."""
    import os
    with open(path + ".new", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".new", path)


def lines(pairs):
    """Clipboard contents as the fields write them: one "type base64" a line."""
    import base64
    return "".join(f"{mime} {base64.b64encode(data).decode()}\n" for mime, data in pairs)


def field(prefix):
    gi.require_version("Gtk", "4.0")
    gi.require_version("Gdk", "4.0")
    from gi.repository import Gdk, Gtk

    loop = GLib.MainLoop()
    window = Gtk.Window(title="field")
    window.set_default_size(600, 120)
    entry = Gtk.Entry()
    window.set_child(entry)
    entry.connect("changed", lambda e: write(prefix + ".text", e.get_text()))
    window.connect("close-request", lambda w: loop.quit() or False)
    window.connect("notify::is-active", lambda w, _: write(prefix + ".active", str(w.is_active())))

    def read_back(clipboard):
        found = []

        def next_type(index):
            if index == len(CLIPBOARD):
                write(prefix + ".clipboard", lines(found))
                return
            mime = CLIPBOARD[index][0]
            if not clipboard.get_formats().contain_mime_type(mime):
                next_type(index + 1)
                return

            def opened(source, result):
                try:
                    stream, _ = source.read_finish(result)
                    data = b""
                    while True:
                        chunk = stream.read_bytes(65536, None).get_data()
                        if not chunk:
                            break
                        data += chunk
                    found.append((mime, data))
                except GLib.Error as error:
                    print(f"field: {mime} unreadable: {error.message}", file=sys.stderr, flush=True)
                next_type(index + 1)

            clipboard.read_async([mime], GLib.PRIORITY_DEFAULT, None, opened)

        next_type(0)

    def key(controller, keyval, keycode, state):
        clipboard = window.get_clipboard()
        if keyval == Gdk.KEY_F5:
            providers = [Gdk.ContentProvider.new_for_bytes(mime, GLib.Bytes.new(data)) for mime, data in CLIPBOARD]
            clipboard.set_content(Gdk.ContentProvider.new_union(providers))
            write(prefix + ".given", lines(CLIPBOARD))
            return True
        if keyval == Gdk.KEY_F6:
            read_back(clipboard)
            return True
        return False

    keys = Gtk.EventControllerKey()
    keys.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
    keys.connect("key-pressed", key)
    window.add_controller(keys)
    window.fullscreen()
    window.present()
    write(prefix + ".text", "")
    loop.run()
    return 0


def bind(app_id, shortcut_id, accelerator):
    settings = Gio.Settings.new_with_path("org.gnome.settings-daemon.global-shortcuts.application",
                                          f"/org/gnome/settings-daemon/global-shortcuts/{app_id}/")
    stored = settings.get_value("shortcuts")
    keys = GLib.Variant("as", [accelerator])
    entries = []
    for i in range(stored.n_children()):
        entry = stored.get_child_value(i)
        name = entry.get_child_value(0).get_string()
        # Every other property as GNOME stored it, with its own type.
        properties = {}
        dictionary = entry.get_child_value(1)
        for j in range(dictionary.n_children()):
            pair = dictionary.get_child_value(j)
            properties[pair.get_child_value(0).get_string()] = pair.get_child_value(1).get_variant()
        if name == shortcut_id:
            properties["shortcuts"] = keys
        entries.append((name, properties))
    if shortcut_id not in [name for name, _ in entries]:
        entries.append((shortcut_id, {"shortcuts": keys, "description": GLib.Variant("s", shortcut_id)}))
    settings.set_value("shortcuts", GLib.Variant("a(sa{sv})", entries))
    Gio.Settings.sync()
    print(f"bound: {shortcut_id} to {accelerator} (stored before: {stored.print_(False)})", flush=True)
    return 0


def store_key(service, account, secret):
    import base64
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, args, reply):
        return bus.call_sync("org.freedesktop.secrets", path, interface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()

    _, session = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                      GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), "(vo)")
    # QtKeychain's own schema: the account as "user", the service as
    # "server", and binary data kept as base64.
    attributes = {"xdg:schema": "org.qt.keychain", "user": account, "server": service, "type": "base64"}
    properties = {"org.freedesktop.Secret.Item.Label": GLib.Variant("s", service),
                  "org.freedesktop.Secret.Item.Attributes": GLib.Variant("a{ss}", attributes)}
    value = base64.b64encode(secret.encode())
    item, prompt = call("/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection", "CreateItem",
                        GLib.Variant("(a{sv}(oayays)b)", (properties, (session, b"", value, "text/plain"), True)),
                        "(oo)")
    return 0 if prompt == "/" else 1


def cloud(prefix, transcript):
    import http.server
    import json

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            self.rfile.read(length)
            with open(prefix + ".requests", "a", encoding="utf-8") as out:
                out.write(f"POST {self.path} {self.headers.get('xi-api-key', '')}\n")
            if self.path != "/v1/speech-to-text":
                self.send_error(404)
                return
            words = [{"text": c, "start": 0.12 + 0.1 * i, "end": 0.22 + 0.1 * i, "type": "word",
                      "speaker_id": "speaker_0", "logprob": -0.05} for i, c in enumerate(transcript)]
            body = json.dumps({"language_code": "jpn", "language_probability": 0.98, "text": transcript,
                               "words": words}, ensure_ascii=False).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(prefix + ".port", "w", encoding="utf-8") as out:
        out.write(str(server.server_address[1]))
    server.serve_forever()
    return 0


def dictation_setup(settings_path, port, speech):
    """The program's settings for dictations on the cloud stand-in at port
    (kept settings stay), and two seconds of a voice-like tone in speech."""
    import json
    import math
    import os
    import struct
    import wave
    settings = json.load(open(settings_path, encoding="utf-8")) if os.path.exists(settings_path) else {}
    for key, kind, value in (("engineKind", "string", "elevenlabs"),
                             ("elevenLabsBaseURL", "string", f"http://127.0.0.1:{port}"),
                             ("formatterEnabled", "bool", False), ("autoModeMigratedToFormatMode", "bool", True),
                             ("fullyOnDevice", "bool", False), ("firstRunSetup.suppressAutoShow", "bool", True)):
        settings[key] = {"type": kind, "value": value}
    os.makedirs(os.path.dirname(settings_path), exist_ok=True)
    with open(settings_path, "w", encoding="utf-8") as out:
        json.dump(settings, out, ensure_ascii=False, indent=2)
    with wave.open(speech, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(i * 0.12) * (0.6 + 0.4 * math.sin(i / 900))))
                               for i in range(32000)))
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "consent":
        return consent(float(argv[2]))
    if len(argv) >= 3 and argv[1] == "no-dialog":
        return no_dialog(float(argv[2]))
    if len(argv) >= 3 and argv[1] == "chord":
        return chord([int(k, 0) for k in argv[2:]])
    if len(argv) == 3 and argv[1] == "hands":
        return hands(argv[2])
    if len(argv) == 3 and argv[1] == "field":
        return field(argv[2])
    if len(argv) == 5 and argv[1] == "bind":
        return bind(argv[2], argv[3], argv[4])
    if len(argv) == 5 and argv[1] == "store-key":
        return store_key(argv[2], argv[3], argv[4])
    if len(argv) == 5 and argv[1] == "dictation-setup":
        return dictation_setup(argv[2], argv[3], argv[4])
    if len(argv) == 4 and argv[1] == "cloud":
        return cloud(argv[2], argv[3])
    print(__doc__ or "usage: gnome_desktop.py consent|no-dialog SECONDS | chord KEYSYM...", file=sys.stderr)
    return 2


if __name__ == "__main__":
    if sys.argv[1:2] in (["consent"], ["no-dialog"]):
        Atspi.init()
    sys.exit(main(sys.argv))
