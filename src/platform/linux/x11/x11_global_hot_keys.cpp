// SPDX-License-Identifier: MIT
#include "platform/linux/x11/x11_global_hot_keys.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>

#include "core/shell/diagnostic_log.h"
#include "platform/linux/x11/x11_keyboard_map.h"

// X11 last: its macros must not reach the headers above.
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace veskaro {

namespace {
constexpr std::uint32_t kSpace = 0x0020;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kLowerV = 0x0076;
constexpr std::uint8_t kBadAccess = 10;

std::uint32_t keySymOf(HotkeyKey key)
{
    switch (key) {
    case HotkeyKey::Space: return kSpace;
    case HotkeyKey::Escape: return kEscape;
    case HotkeyKey::V: return kLowerV;
    }
    return 0;
}

std::uint16_t xModifiersOf(std::uint32_t modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers & HotkeyModifier::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotkeyModifier::control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotkeyModifier::alt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & HotkeyModifier::super)
        mask |= XCB_MOD_MASK_4;
    return mask;
}
} // namespace

struct X11GlobalHotKeys::Impl final : QAbstractNativeEventFilter {
    using Grab = std::pair<xcb_keycode_t, std::uint16_t>;

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::uint16_t numLockMask = XCB_MOD_MASK_2;
    // The live registrations; a press looks its callback up here, so one
    // dropped between the press and the queued call runs nothing.
    std::map<Grab, std::shared_ptr<std::function<void()>>> grabs;

    std::vector<std::uint16_t> lockVariants() const
    {
        return {0, XCB_MOD_MASK_LOCK, numLockMask, std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask)};
    }

    // What the server last said of each grabbed key. A held key repeats,
    // and every repeat reaches the grab: as a further press when this
    // connection has XKB's detectable auto-repeat on, otherwise as a release
    // and a press carrying the same server time. Either way one hold is one
    // press; the user's own release and press are never the same millisecond.
    struct KeyState {
        bool down = false;
        std::optional<xcb_timestamp_t> releasedAt;
    };
    std::map<xcb_keycode_t, KeyState> keys;

    bool grabsKeycode(xcb_keycode_t keycode) const
    {
        const auto it = grabs.lower_bound({keycode, 0});
        return it != grabs.end() && it->first.first == keycode;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (!grabsKeycode(key->detail))
            return false;
        // A release counts whichever of our windows it is for (it goes to
        // our own window when that has the focus), so that none is missed
        // and a later press never taken for a repeat; releases are left for
        // Qt. A press counts only when the grab brought it: the press that
        // starts the grab comes on the root window whichever window has the
        // focus, one of ours included; a press for one of our windows came
        // while the grab was already on (a held key's repeat) or while a
        // menu of ours held the keyboard.
        KeyState& state = keys[key->detail];
        if (type == XCB_KEY_RELEASE) {
            state = {.down = false, .releasedAt = key->time};
            return false;
        }
        if (key->event != root)
            return false;
        const bool repeat = state.down || state.releasedAt == key->time;
        state = {.down = true, .releasedAt = std::nullopt};
        const std::uint16_t relevant = key->state & ~(XCB_MOD_MASK_LOCK | numLockMask)
                                       & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
        const auto it = grabs.find({key->detail, relevant});
        if (it == grabs.end())
            return false;
        if (repeat)
            return true; // ours, and already answered at its first press
        // Run after this dispatch has returned, and not at all once the
        // registration is gone.
        std::weak_ptr<std::function<void()>> callback = it->second;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [callback] {
                if (auto live = callback.lock(); live && *live)
                    (*live)();
            },
            Qt::QueuedConnection);
        return true;
    }

    void drop(const Grab& grab)
    {
        grabs.erase(grab);
        // Once no grab holds the key its release goes to another client:
        // forget its state, or the next press would pass for a repeat.
        if (!grabsKeycode(grab.first))
            keys.erase(grab.first);
        ungrab(grab);
    }

    void ungrab(const Grab& grab)
    {
        for (std::uint16_t variant : lockVariants())
            xcb_ungrab_key(connection, grab.first, root, std::uint16_t(grab.second | variant));
        // A round trip: the key is free for other clients when this returns,
        // not merely once the server gets round to our requests.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

namespace {

class HotKeyRegistration final : public Subscription {
public:
    HotKeyRegistration(std::weak_ptr<X11GlobalHotKeys::Impl> impl, X11GlobalHotKeys::Impl::Grab grab)
        : m_impl(std::move(impl)), m_grab(grab) {}
    ~HotKeyRegistration() override
    {
        if (auto d = m_impl.lock())
            d->drop(m_grab);
    }

private:
    std::weak_ptr<X11GlobalHotKeys::Impl> m_impl;
    X11GlobalHotKeys::Impl::Grab m_grab;
};

} // namespace

X11GlobalHotKeys::X11GlobalHotKeys() : d(std::make_shared<Impl>())
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return; // offscreen or Wayland: every registration reports Unavailable
    d->connection = x11->connection();
    d->root = xcb_setup_roots_iterator(xcb_get_setup(d->connection)).data->root;
    d->numLockMask = X11KeyboardMap::numLockMask(d->connection);
    QCoreApplication::instance()->installNativeEventFilter(d.get());
}

X11GlobalHotKeys::~X11GlobalHotKeys()
{
    if (d->connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(d.get());
    for (const auto& [grab, callback] : d->grabs)
        d->ungrab(grab);
    d->grabs.clear();
}

Expected<std::unique_ptr<Subscription>, GlobalHotKeys::Failure>
X11GlobalHotKeys::registerHotKey(HotkeyKey key, std::uint32_t modifiers, std::function<void()> onPressed)
{
    if (!d->connection)
        return unexpected(Failure::Unavailable);
    const auto keycode = X11KeyboardMap::keycodeFor(d->connection, keySymOf(key));
    if (!keycode)
        return unexpected(Failure::Unavailable);
    const Impl::Grab grab{*keycode, xModifiersOf(modifiers)};
    if (d->grabs.count(grab))
        return unexpected(Failure::Taken);

    // Every lock variant is checked with the server: another client's grab of
    // any of them is a BadAccess error, and the combination counts as taken.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t variant : d->lockVariants())
        cookies.push_back(xcb_grab_key_checked(d->connection, 1, d->root, std::uint16_t(grab.second | variant), grab.first,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    bool failed = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(d->connection, cookie)) {
            (error->error_code == kBadAccess ? taken : failed) = true;
            free(error);
        }
    }
    if (taken || failed) {
        d->ungrab(grab); // releases the variants that did succeed; others' grabs are untouched
        return unexpected(taken ? Failure::Taken : Failure::Unavailable);
    }
    d->grabs.emplace(grab, std::make_shared<std::function<void()>>(std::move(onPressed)));
    return std::unique_ptr<Subscription>(std::make_unique<HotKeyRegistration>(d, grab));
}

} // namespace veskaro
