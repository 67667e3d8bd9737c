// SPDX-License-Identifier: MIT
#include "platform/linux/wayland/wayland_keyboard_output.h"

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <QMetaObject>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/wayland/virtual_keymap.h"
#include "platform/linux/wayland/wayland_client.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace veskaro {

// Turns shortcuts and text into virtual keyboard requests, each sent under a keymap that gives its
// key codes their meaning. The public methods check isAvailable() and post a job; the job picks
// the map, sends the keys and waits for a round trip before reporting. Shortcuts share one full PC
// map, while text goes through VirtualKeymap::plan(), which may split it over several maps.
// sentKeymap remembers the map last sent, so consecutive jobs under the same map send it once. The
// constructor sends the shortcut map as a trial, and an empty sentKeymap afterwards marks the
// keyboard as unusable.
struct WaylandKeyboardOutput::Keyboard {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* context = nullptr;
    QByteArray sentKeymap; // our text (or the rules' name) of the map the compositor holds now
    // Bit masks of the two modifiers in the map last built; send() refreshes them, since a
    // modifier's index belongs to its map.
    std::uint32_t controlMask = 0;
    std::uint32_t shiftMask = 0;

    ~Keyboard()
    {
        // Members stay null when startup ended early, so each is checked. The owner must have
        // stopped the connection's thread, and the connection must still be open, because these
        // calls send requests on it.
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager)
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (context)
            xkb_context_unref(context);
    }

    static std::uint32_t now()
    {
        using namespace std::chrono;
        // Milliseconds cut to the 32 bits the key request takes; the value wraps after about 49.7
        // days.
        return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    // Sends the map unless the compositor holds it already. The map goes out
    // in libxkbcommon's own complete form, so the compositor needs no
    // keyboard data of its own to read it.
    bool useKeymap(const QByteArray& text)
    {
        // The generated text is its own identity. It starts with "xkb_keymap", so it can never
        // equal the short id the shortcut map is stored under.
        if (text == sentKeymap)
            return true;
        return send(text, xkb_keymap_new_from_buffer(context, text.constData(), std::size_t(text.size()),
                                                     XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    // Ctrl+V and Ctrl+Z go out under a whole PC keyboard map: GTK takes a
    // shortcut under a map of a few keys as a key press and never pastes.
    bool useShortcutKeymap()
    {
        static const QByteArray kId = QByteArrayLiteral("evdev/pc105/us");
        if (sentKeymap == kId)
            return true;
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        return send(kId, xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    bool send(const QByteArray& id, xkb_keymap* keymap)
    {
        // Takes over the caller's reference to keymap. Null means libxkbcommon could not build the
        // map; sentKeymap then stays as it was, and a later call tries again.
        if (!keymap)
            return false;
        // Turns a modifier's index into its bit: Control at index 2 gives 4, Shift at index 0
        // gives 1. This has to happen before the map is released below.
        controlMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
        shiftMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        char* full = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        xkb_keymap_unref(keymap);
        if (!full)
            return false;
        // The terminating NUL is written and counted as part of the map.
        const std::size_t size = std::strlen(full) + 1;
        const int fd = memfd_create("veskaro-keymap", MFD_CLOEXEC);
        bool written = fd >= 0;
        // A write may take only part of the text, so the loop continues from where the last one
        // ended. A result of zero or less gives up.
        for (std::size_t done = 0; written && done < size;) {
            const ssize_t n = ::write(fd, full + done, size - done);
            written = n > 0;
            done += written ? std::size_t(n) : 0;
        }
        // libxkbcommon returns the string in malloc'd memory that the caller owns.
        std::free(full);
        if (!written) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        // The request carries a duplicate of the descriptor.
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
        ::close(fd);
        // Recorded only after the request has been issued, so a map that failed to go out is not
        // taken for the current one.
        sentKeymap = id;
        return true;
    }

    void tap(std::uint32_t key)
    {
        // The release follows at once, so a doubled letter such as "aa" reaches the program as two
        // separate presses of one key.
        zwp_virtual_keyboard_v1_key(keyboard, now(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard, now(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
    }

    bool shortcut(Chord chord, std::uint32_t key)
    {
        if (!useShortcutKeymap())
            return false;
        struct Modifier {
            std::uint32_t key, mask;
        };
        // Modifiers in the order they go down. With masks 4 and 1, ControlShift sends the states 4
        // and 5, taps the key, then releases Shift first and sends 4 and 0.
        std::vector<Modifier> held;
        if (chord == Chord::Control || chord == Chord::ControlShift)
            held.push_back({VirtualKeymap::kLeftCtrl, controlMask});
        if (chord == Chord::Shift || chord == Chord::ControlShift)
            held.push_back({VirtualKeymap::kLeftShift, shiftMask});
        std::uint32_t mask = 0;
        for (const Modifier& m : held) {
            zwp_virtual_keyboard_v1_key(keyboard, now(), m.key, WL_KEYBOARD_KEY_STATE_PRESSED);
            mask |= m.mask;
            // The protocol carries the modifier state in a request of its own, so every modifier
            // key event is paired with the new mask.
            zwp_virtual_keyboard_v1_modifiers(keyboard, mask, 0, 0, 0);
        }
        tap(key);
        for (auto m = held.rbegin(); m != held.rend(); ++m) {
            zwp_virtual_keyboard_v1_key(keyboard, now(), m->key, WL_KEYBOARD_KEY_STATE_RELEASED);
            mask &= ~m->mask;
            zwp_virtual_keyboard_v1_modifiers(keyboard, mask, 0, 0, 0);
        }
        return true;
    }
};

WaylandKeyboardOutput::WaylandKeyboardOutput(const QByteArray& socket, QObject* parent)
    : QObject(parent), m_keyboard(std::make_unique<Keyboard>())
{
    Keyboard* k = m_keyboard.get();
    m_client = std::make_unique<WaylandClient>(socket, [k](wl_registry* registry, quint32 name, const char* interface,
                                                           quint32 version) {
        // Keeps the first seat announced and ignores later ones. It is bound at version 1 at most,
        // since it only serves to create the keyboard.
        if (!k->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            k->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 1u)));
        else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
            k->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    });
    // Leaves keyboard null, which isAvailable() reports as unavailable.
    if (!m_client->isConnected() || !k->seat || !k->manager)
        return;
    k->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // run() waits for the job, so the outcome of the trial is known when the constructor returns.
    m_client->run([this, k] {
        k->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(k->manager, k->seat);
        // A compositor that refuses us ends the connection here.
        if (!k->context || !k->useShortcutKeymap() || !m_client->roundtrip())
            k->sentKeymap.clear();
    });
}

WaylandKeyboardOutput::~WaylandKeyboardOutput()
{
    // The thread stops, then the objects it used go, then the connection.
    m_client->stop();
    m_keyboard.reset();
    m_client.reset();
}

bool WaylandKeyboardOutput::isAvailable() const
{
    // An empty sentKeymap means the trial in the constructor failed. Both job methods check this
    // first, so nothing fills it in later.
    return m_client->isConnected() && m_keyboard->keyboard && !m_keyboard->sentKeymap.isEmpty();
}

std::function<void(bool)> WaylandKeyboardOutput::reporter(std::function<void(bool)> done)
{
    // Jobs run only while this object lives (its destructor stops the
    // thread first); a report queued to it is dropped with it.
    return [this, done = std::move(done)](bool sent) {
        // pressUndo() passes no callback, so an empty one is skipped.
        if (done)
            QMetaObject::invokeMethod(this, [done, sent] { done(sent); }, Qt::QueuedConnection);
    };
}

void WaylandKeyboardOutput::pressShortcut(Chord chord, std::uint32_t key, std::function<void(bool)> done)
{
    const auto report = reporter(std::move(done));
    if (!isAvailable()) {
        // Even this refusal goes through the event queue, so done never runs inside the caller's
        // own call.
        report(false);
        return;
    }
    Keyboard* k = m_keyboard.get();
    WaylandClient* client = m_client.get();
    // The job holds plain pointers; the destructor stops the thread before either object goes.
    // True means the compositor answered the round trip, not that a program acted on the keys.
    client->post([k, client, chord, key, report] { report(k->shortcut(chord, key) && client->roundtrip()); });
}

void WaylandKeyboardOutput::pressPaste(std::function<void(bool)> done)
{
    // The paste check times the user's own input from when the keys went
    // out, so the report follows the compositor's round trip.
    pressShortcut(Chord::Control, VirtualKeymap::kV, std::move(done));
}

void WaylandKeyboardOutput::pressTerminalPaste(std::function<void(bool)> done)
{
    pressShortcut(Chord::Shift, VirtualKeymap::kInsert, std::move(done));
}

void WaylandKeyboardOutput::pressTerminalClipboardPaste(std::function<void(bool)> done)
{
    pressShortcut(Chord::ControlShift, VirtualKeymap::kV, std::move(done));
}

void WaylandKeyboardOutput::pressUndo()
{
    // The empty callback means nobody learns whether the undo was sent.
    pressShortcut(Chord::Control, VirtualKeymap::kZ, {});
}

void WaylandKeyboardOutput::type(const QString& text, std::function<void(bool sent)> done)
{
    const auto report = reporter(std::move(done));
    if (!isAvailable()) {
        report(false);
        return;
    }
    Keyboard* k = m_keyboard.get();
    WaylandClient* client = m_client.get();
    // text is captured by value because the job runs after this call has returned.
    client->post([k, client, text, report] {
        const VirtualKeymap::Plan plan = VirtualKeymap::plan(text);
        // Characters that cannot be typed do not stop the rest: the others are still sent, but the
        // report is false.
        bool sent = plan.complete;
        for (const auto& chunk : plan.chunks) {
            // Stops at the first map that fails. The same codes mean other characters in another
            // chunk's map, so going on would type the wrong text.
            if (!k->useKeymap(chunk.keymap)) {
                sent = false;
                break;
            }
            for (const std::uint32_t key : chunk.keys)
                k->tap(key);
        }
        // The round trip comes first in the expression so that it also happens when sent is
        // already false; keys from earlier chunks may be on their way.
        sent = client->roundtrip() && sent;
        report(sent);
    });
}

void WaylandKeyboardOutput::waitUntilIdle()
{
    // Jobs run in the order they were queued, so this empty one finishes after all those before
    // it. It returns at once when the connection is already gone.
    m_client->run([] {});
}

} // namespace veskaro
