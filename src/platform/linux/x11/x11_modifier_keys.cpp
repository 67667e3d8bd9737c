// SPDX-License-Identifier: MIT
#include "platform/linux/x11/x11_modifier_keys.h"

#include <array>
#include <map>
#include <set>
#include <vector>

#include <QSocketNotifier>

// X11 last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace veskaro {

namespace {

// The keysyms a key's keycode is looked up by: its own, and for the right
// Alt the AltGr keysym that layouts with AltGr put there instead.
std::array<KeySym, 2> keySymsOf(PushToTalkKey key)
{
    constexpr KeySym kIsoLevel3Shift = 0xfe03;
    return {PushToTalkKeys::keySym(key), key == PushToTalkKey::RightAlt ? kIsoLevel3Shift : 0};
}

std::uint64_t familyFlag(PushToTalkKey key)
{
    switch (PushToTalkKeys::modifier(key)) {
    case HotkeyModifier::super: return ModifierFlags::super;
    case HotkeyModifier::alt: return ModifierFlags::alt;
    case HotkeyModifier::control: return ModifierFlags::control;
    case HotkeyModifier::shift: return ModifierFlags::shift;
    default: return 0;
    }
}

int ignoreIoError(Display*) { return 0; }
void ignoreIoErrorExit(Display*, void*) {}

} // namespace

struct X11ModifierKeys::Impl {
    Display* display = nullptr;
    bool connectTried = false;
    int xiOpcode = -1;
    bool rawKeysSelected = false;
    std::map<PushToTalkKey, KeyCode> keycodes;
    std::set<KeyCode> modifierCodes;
    std::unique_ptr<QSocketNotifier> notifier;
    SubscriberSlot<const Event&> slot;
    std::set<PushToTalkKey> down; // from the events, for the flags an event carries

    ~Impl()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }

    // Only push-to-talk reads these keys, and it may be off: the connection
    // is opened with the first reading or watch, not at the start.
    void connect()
    {
        if (connectTried)
            return;
        connectTried = true;
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        // A lost X server must not end the program from inside Xlib.
        XSetIOErrorHandler(ignoreIoError);
        XSetIOErrorExitHandler(display, ignoreIoErrorExit, nullptr);
        readKeyboardMap();
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 0;
        if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error)
            || XIQueryVersion(display, &major, &minor) != Success)
            xiOpcode = -1;
        notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { drain(); });
    }

    // The desktop's raw key events come only once someone watches: until
    // then no key press anywhere wakes the program.
    void selectRawKeys()
    {
        if (rawKeysSelected || !display || xiOpcode < 0)
            return;
        rawKeysSelected = true;
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        XISetMask(bits.data(), XI_RawKeyPress);
        XISetMask(bits.data(), XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, int(bits.size()), bits.data()};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XFlush(display);
    }

    void readKeyboardMap()
    {
        keycodes.clear();
        for (PushToTalkKey key : kAllPushToTalkKeys)
            for (KeySym sym : keySymsOf(key))
                if (sym != 0 && !keycodes.count(key))
                    if (const KeyCode code = XKeysymToKeycode(display, sym))
                        keycodes[key] = code;
        modifierCodes.clear();
        if (XModifierKeymap* map = XGetModifierMapping(display)) {
            for (int i = 0; i < 8 * map->max_keypermod; ++i)
                if (map->modifiermap[i] != 0)
                    modifierCodes.insert(map->modifiermap[i]);
            XFreeModifiermap(map);
        }
    }

    void drain()
    {
        while (display && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                readKeyboardMap();
                continue;
            }
            if (event.type != GenericEvent || event.xcookie.extension != xiOpcode)
                continue;
            if (!XGetEventData(display, &event.xcookie))
                continue;
            const int type = event.xcookie.evtype;
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            const KeyCode code = KeyCode(raw->detail);
            const bool repeat = (raw->flags & XIKeyRepeat) != 0;
            XFreeEventData(display, &event.xcookie);
            dispatch(type == XI_RawKeyPress, code, repeat);
        }
    }

    void dispatch(bool press, KeyCode code, bool repeat)
    {
        std::optional<PushToTalkKey> key;
        for (const auto& [candidate, candidateCode] : keycodes)
            if (candidateCode == code)
                key = candidate;
        Event event;
        if (key) {
            if (press)
                down.insert(*key);
            else
                down.erase(*key);
            event.kind = Event::Kind::ModifierChanged;
            event.key = key;
            for (PushToTalkKey held : down)
                event.flags |= familyFlag(held);
        } else if (press && !repeat && !modifierCodes.count(code)) {
            // Another key: only the fact that one went down leaves this function.
            event.kind = Event::Kind::OtherKeyDown;
        } else {
            return;
        }
        slot.notify(event);
    }
};

X11ModifierKeys::X11ModifierKeys() : d(std::make_shared<Impl>()) {}

X11ModifierKeys::~X11ModifierKeys() = default;

bool X11ModifierKeys::isConnected() const
{
    d->connect();
    return d->display != nullptr;
}

bool X11ModifierKeys::deliversEvents() const
{
    d->connect();
    return d->display && d->xiOpcode >= 0;
}

bool X11ModifierKeys::canRead(PushToTalkKey key) const
{
    return key != PushToTalkKey::FnKey;
}

bool X11ModifierKeys::isKeyDown(PushToTalkKey key)
{
    d->connect();
    if (!d->display)
        return false;
    char keys[32] = {};
    XQueryKeymap(d->display, keys);
    // The round trip may have read events: hand them on now. A new key map
    // among them is read again there, so the key's code is looked up after.
    d->drain();
    const auto it = d->keycodes.find(key);
    if (it == d->keycodes.end())
        return false;
    const KeyCode code = it->second;
    return (keys[code / 8] & (1 << (code % 8))) != 0;
}

std::uint32_t X11ModifierKeys::nativeModifierState()
{
    d->connect();
    if (!d->display)
        return 0;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    XQueryPointer(d->display, DefaultRootWindow(d->display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    d->drain();
    return mask;
}

std::uint64_t X11ModifierKeys::modifierFlags()
{
    const std::uint32_t state = nativeModifierState();
    std::uint64_t flags = 0;
    if (state & ShiftMask)
        flags |= ModifierFlags::shift;
    if (state & ControlMask)
        flags |= ModifierFlags::control;
    if (state & Mod1Mask)
        flags |= ModifierFlags::alt;
    if (state & Mod4Mask)
        flags |= ModifierFlags::super;
    return flags;
}

std::unique_ptr<Subscription> X11ModifierKeys::watch(std::function<void(const Event&)> onEvent)
{
    if (!deliversEvents())
        return nullptr;
    d->selectRawKeys();
    return d->slot.subscribe(std::move(onEvent));
}

std::optional<PushToTalkKey> X11ModifierKeys::keyForNativeKey(std::uint32_t nativeVirtualKey) const
{
    return PushToTalkKeys::fromKeySym(nativeVirtualKey);
}

} // namespace veskaro
