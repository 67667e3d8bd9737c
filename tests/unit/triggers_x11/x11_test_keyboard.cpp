// SPDX-License-Identifier: MIT
#include "x11_test_keyboard.h"

// X11 last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/dpms.h>

namespace veskaro::test {

namespace {
// Xlib hands a refused request to a process-wide handler that takes no user data, so the outcome
// travels through this global: grab() clears it first and reads it after the round trip.
bool g_grabFailed = false;
int recordError(Display*, XErrorEvent* error)
{
    // The server answers XGrabKey with BadAccess when another client already grabs the same key
    // and modifiers.
    if (error->error_code == BadAccess)
        g_grabFailed = true;
    return 0;
}
} // namespace

struct X11TestKeyboard::Impl {
    Display* display = nullptr;
};

X11TestKeyboard::X11TestKeyboard() : d(std::make_unique<Impl>())
{
    d->display = XOpenDisplay(nullptr);
}

X11TestKeyboard::~X11TestKeyboard()
{
    // Null when no display could be opened; the key methods do not check, so callers ask isOpen()
    // first.
    if (d->display) {
        ungrabAll();
        XCloseDisplay(d->display);
    }
}

bool X11TestKeyboard::isOpen() const
{
    return d->display != nullptr;
}

void X11TestKeyboard::ensureKeySym(std::uint32_t keysym)
{
    if (XKeysymToKeycode(d->display, keysym) != 0)
        return;
    int first = 0;
    int last = 0;
    XDisplayKeycodes(d->display, &first, &last);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(d->display, KeyCode(first), last - first + 1, &perCode);
    for (int code = last; code >= first; --code) {
        bool empty = true;
        // Each code owns perCode entries in a row: with first 8 and perCode 7, code 10 starts at
        // (10 - 8) * 7 = 14. One symbol in any of them makes the code count as used.
        for (int i = 0; i < perCode; ++i)
            if (map[(code - first) * perCode + i] != NoSymbol)
                empty = false;
        if (empty) {
            KeySym sym = keysym;
            XChangeKeyboardMapping(d->display, code, 1, &sym, 1);
            break;
        }
    }
    XFree(map);
    XSync(d->display, False);
}

void X11TestKeyboard::removeKeySym(std::uint32_t keysym)
{
    // Key code 0 means the symbol is on no key, so there is nothing to clear.
    if (const KeyCode code = XKeysymToKeycode(d->display, keysym)) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(d->display, code, 1, &none, 1);
        XSync(d->display, False);
    }
}

void X11TestKeyboard::press(std::uint32_t keysym)
{
    XTestFakeKeyEvent(d->display, XKeysymToKeycode(d->display, keysym), True, CurrentTime);
    XFlush(d->display);
}

void X11TestKeyboard::release(std::uint32_t keysym)
{
    XTestFakeKeyEvent(d->display, XKeysymToKeycode(d->display, keysym), False, CurrentTime);
    XFlush(d->display);
}

void X11TestKeyboard::chord(const std::vector<std::uint32_t>& keysyms)
{
    for (std::uint32_t sym : keysyms)
        XTestFakeKeyEvent(d->display, XKeysymToKeycode(d->display, sym), True, CurrentTime);
    // For Ctrl, Shift, Space the releases go Space, Shift, Ctrl, so the modifiers stay down until
    // the last key is up.
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        XTestFakeKeyEvent(d->display, XKeysymToKeycode(d->display, *it), False, CurrentTime);
    XFlush(d->display);
}

bool X11TestKeyboard::grab(std::uint32_t keysym, unsigned modifiers)
{
    g_grabFailed = false;
    auto* previous = XSetErrorHandler(recordError);
    XGrabKey(d->display, XKeysymToKeycode(d->display, keysym), modifiers, DefaultRootWindow(d->display), True,
             GrabModeAsync, GrabModeAsync);
    // XGrabKey has no reply and its error comes later. This round trip brings it in while
    // recordError is still installed; Xlib's default handler would end the process.
    XSync(d->display, False);
    XSetErrorHandler(previous);
    return !g_grabFailed;
}

void X11TestKeyboard::ungrabAll()
{
    // Frees only this connection's grabs; those of other clients stay.
    XUngrabKey(d->display, AnyKey, AnyModifier, DefaultRootWindow(d->display));
    XSync(d->display, False);
}

void X11TestKeyboard::sync()
{
    XSync(d->display, False);
}

void X11TestKeyboard::forceScreenSaver(bool on)
{
    XForceScreenSaver(d->display, on ? ScreenSaverActive : ScreenSaverReset);
    XSync(d->display, False);
}

void X11TestKeyboard::forceMonitorsSaving(bool saving)
{
    // The server refuses to force a level while DPMS is disabled.
    DPMSEnable(d->display);
    DPMSForceLevel(d->display, saving ? DPMSModeOff : DPMSModeOn);
    XSync(d->display, False);
}

} // namespace veskaro::test
