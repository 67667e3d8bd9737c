// SPDX-License-Identifier: MIT
#include "platform/linux/x11/x11_keyboard_output.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <sys/select.h>

#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>

#include "core/kit/text.h"

// X11 headers last: their macros break Qt's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

namespace veskaro {

struct X11KeyboardOutput::Connection {
    Display* display = nullptr;
    XkbDescPtr xkb = nullptr; // the keyboard map as last read or written

    // A key code that carries no symbol in the user's keyboard map, lent to
    // our characters: the symbol it has now and the chunk that last sent it.
    struct Code {
        KeySym sym = NoSymbol;
        std::uint64_t chunk = 0; // 0: never sent
    };
    std::map<KeyCode, Code> codes;
    // Chunks sent so far, and the newest one the focused program has shown
    // it read (it answered the ping that followed the chunk's keys).
    std::uint64_t chunks = 0;
    std::uint64_t readUpTo = 0;
    // When each chunk still in use went out, and how long its program may
    // take to read it before its codes are given other symbols.
    struct Sent {
        std::chrono::steady_clock::time_point at;
        std::chrono::steady_clock::duration rest;
    };
    std::map<std::uint64_t, Sent> sentAt;
    Atom wmProtocols = None;
    Atom netWmPing = None;
    // The window pinged while a text is typed: its closing, heard on the
    // root window, counts as every key read.
    Window awaiting = None;
    std::chrono::steady_clock::time_point lastSent{};
    // Which keys are modifiers, as last read: asked once, not at every paste
    // (a round trip the pasted text would wait for), and asked again once the
    // server says the map changed.
    XModifierKeymap* modifiers = nullptr;
    int xkbEventType = -1; // the keyboard extension's events, when it has them
};

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A program that answers no ping gets this long to read a chunk's keys
// before their codes are given other symbols.
constexpr auto kUnansweredRest = 1500ms;
// One that does is waited for much longer: on a busy machine, or just
// started, it may take seconds to read a chunk, and the keys it reads after
// their codes changed come out as other characters. Past this it is taken
// for hung, and waited for no longer than one that answers no ping.
constexpr auto kAnsweringRest = 10s;

// The codes ours to lend, from the map as just read: every code with no
// symbol, and those still carrying the one we gave them. A code that another
// program (another typist, xdotool) has given a symbol since is left to it.
void refreshSpareKeyCodes(X11KeyboardOutput::Connection& c)
{
    // Key code 8 is left alone: some toolkits treat the lowest code specially.
    for (int code = std::max<int>(c.xkb->min_key_code, 9); code <= c.xkb->max_key_code; ++code) {
        const auto key = static_cast<KeyCode>(code);
        const int syms = XkbKeyNumSyms(c.xkb, code);
        const KeySym* symbols = XkbKeySymsPtr(c.xkb, code);
        const bool none = std::all_of(symbols, symbols + syms, [](KeySym s) { return s == NoSymbol; });
        const auto lent = c.codes.find(key);
        if (none) {
            if (lent == c.codes.end())
                c.codes[key] = {};
            else
                lent->second.sym = NoSymbol;
        } else if (lent != c.codes.end() && (syms != 1 || XkbKeySymsPtr(c.xkb, code)[0] != lent->second.sym)) {
            c.codes.erase(lent);
        }
    }
}

void forgetModifierMap(X11KeyboardOutput::Connection& c)
{
    if (c.modifiers)
        XFreeModifiermap(c.modifiers);
    c.modifiers = nullptr;
}

const XModifierKeymap* modifierMap(X11KeyboardOutput::Connection& c)
{
    if (!c.modifiers)
        c.modifiers = XGetModifierMapping(c.display);
    return c.modifiers;
}

// Asks to be told when the modifier map changes: through the keyboard
// extension (a new layout, another program's change), and as the core
// protocol's MappingNotify, which every client gets unasked.
void watchModifierMap(X11KeyboardOutput::Connection& c)
{
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(c.display, &opcode, &event, &error, &major, &minor))
        return;
    c.xkbEventType = event;
    XkbSelectEventDetails(c.display, XkbUseCoreKbd, XkbMapNotify, XkbModifierMapMask, XkbModifierMapMask);
    XkbSelectEvents(c.display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
}

void findSpareKeyCodes(X11KeyboardOutput::Connection& c)
{
    c.xkb = XkbGetMap(c.display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!c.xkb)
        return;
    refreshSpareKeyCodes(c);
    c.wmProtocols = XInternAtom(c.display, "WM_PROTOCOLS", False);
    c.netWmPing = XInternAtom(c.display, "_NET_WM_PING", False);
}

KeySym keySymFor(char32_t c)
{
    if (c == U'\n' || c == U'\r')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))
        return c;
    return 0x01000000 + c;
}

void sendKey(Display* d, KeyCode code)
{
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
}

void takeEvents(X11KeyboardOutput::Connection& c);

// The modifier keys held right now (a push-to-talk key the user still
// presses): released for our keys, pressed again after.
std::vector<KeyCode> heldModifiers(X11KeyboardOutput::Connection& c)
{
    std::vector<KeyCode> held;
    takeEvents(c);
    const XModifierKeymap* mods = modifierMap(c);
    if (!mods)
        return held;
    char keys[32];
    XQueryKeymap(c.display, keys);
    for (int m = 0; m < 8; ++m) {
        if (m == LockMapIndex)
            continue;
        for (int k = 0; k < mods->max_keypermod; ++k) {
            const KeyCode code = mods->modifiermap[m * mods->max_keypermod + k];
            if (code && (keys[code / 8] & (1 << (code % 8))))
                held.push_back(code);
        }
    }
    return held;
}

template <typename F>
bool withModifiersReleased(X11KeyboardOutput::Connection& c, F&& send)
{
    Display* d = c.display;
    const auto held = heldModifiers(c);
    for (KeyCode code : held)
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    const bool ok = send();
    for (KeyCode code : held)
        XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    return ok;
}

// One key with its modifiers (Ctrl+V, Shift+Insert, Ctrl+Shift+V). The
// modifiers are pressed as keys of their own, not as flags: with the user's
// held modifiers let go, they are the only ones the target sees.
bool pressShortcut(X11KeyboardOutput::Connection& c, std::initializer_list<KeySym> modifiers, KeySym key)
{
    Display* d = c.display;
    std::vector<KeyCode> held;
    for (const KeySym modifier : modifiers)
        held.push_back(XKeysymToKeycode(d, modifier));
    const KeyCode code = XKeysymToKeycode(d, key);
    if (!code || std::find(held.begin(), held.end(), KeyCode(0)) != held.end())
        return false;
    return withModifiersReleased(c, [&] {
        for (const KeyCode modifier : held)
            XTestFakeKeyEvent(d, modifier, True, CurrentTime);
        sendKey(d, code);
        for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier)
            XTestFakeKeyEvent(d, *modifier, False, CurrentTime);
        return true;
    });
}

// Gives the codes their symbols in one change of the keyboard map, so that
// every program refetches the map once, not once per code. Only our spare
// codes change; every other key is written back as it was.
void setSymbols(X11KeyboardOutput::Connection& c, const std::map<KeyCode, KeySym>& symbols)
{
    if (symbols.empty() || !c.xkb)
        return;
    int types[1] = {XkbOneLevelIndex};
    for (const auto& [code, sym] : symbols) {
        // One level: Shift and Caps Lock change nothing. A code given back
        // keeps its level, with no symbol on it: Xorg 21.1.16 (Debian 13)
        // ignores a change that takes away a key's every group, and the code
        // would keep our symbol, taken for another program's from then on.
        if (XkbChangeTypesOfKey(c.xkb, code, 1, XkbGroup1Mask, types, nullptr) == Success)
            XkbKeySymsPtr(c.xkb, code)[0] = sym;
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = symbols.begin()->first;
    changes.num_key_syms = static_cast<unsigned char>(symbols.rbegin()->first - symbols.begin()->first + 1);
    XkbChangeMap(c.display, c.xkb, &changes);
}

// The top-level window of the keyboard focus, when it answers pings.
Window pingTarget(X11KeyboardOutput::Connection& c)
{
    Display* d = c.display;
    Window w = None;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    // With the focus at PointerRoot (a desktop without a window manager
    // starts so) or on the root window (where it falls back when the focused
    // window closes), the keys go to the window under the pointer.
    if (w == PointerRoot || w == DefaultRootWindow(d)) {
        Window root = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &mask))
            return None;
        w = child;
    }
    for (int depth = 0; w != None && w != PointerRoot && depth < 50; ++depth) {
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(d, w, &protocols, &count)) {
            const bool answers = std::find(protocols, protocols + count, c.netWmPing) != protocols + count;
            XFree(protocols);
            return answers ? w : None;
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n))
            return None;
        if (children)
            XFree(children);
        if (parent == root)
            return None;
        w = parent;
    }
    return None;
}

// A program answers a ping only once it has handled every event before it,
// our keys included: the answer says the keys were read with their symbols.
void ping(X11KeyboardOutput::Connection& c, Window target, std::uint64_t chunk)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = c.wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(c.netWmPing);
    event.xclient.data.l[1] = static_cast<long>(chunk); // the time field, ours to choose
    event.xclient.data.l[2] = static_cast<long>(target);
    XSendEvent(c.display, target, False, NoEventMask, &event);
}

// Takes in what the server has sent so far, without waiting: the answers
// to our pings and news of a changed keyboard map.
void takeEvents(X11KeyboardOutput::Connection& c)
{
    Display* d = c.display;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == ClientMessage && event.xclient.message_type == c.wmProtocols
            && static_cast<Atom>(event.xclient.data.l[0]) == c.netWmPing) {
            const auto chunk = static_cast<std::uint64_t>(static_cast<unsigned long>(event.xclient.data.l[1]));
            if (chunk <= c.chunks)
                c.readUpTo = std::max(c.readUpTo, chunk);
        } else if (event.type == DestroyNotify && c.awaiting != None && event.xdestroywindow.window == c.awaiting) {
            // Closed before it answered: nobody reads those keys any more.
            c.readUpTo = c.chunks;
        } else if (event.type == MappingNotify) {
            if (event.xmapping.request == MappingModifier)
                forgetModifierMap(c);
            XRefreshKeyboardMapping(&event.xmapping);
        } else if (c.xkbEventType >= 0 && event.type == c.xkbEventType) {
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbNewKeyboardNotify
                || (xkb.any.xkb_type == XkbMapNotify && (xkb.map.changed & XkbModifierMapMask)))
                forgetModifierMap(c);
        }
    }
}

// Takes in the answers that have come; with `until`, waits for more until
// then or until every chunk sent has been answered.
void readAnswers(X11KeyboardOutput::Connection& c, std::optional<SteadyClock::time_point> until)
{
    Display* d = c.display;
    for (;;) {
        takeEvents(c);
        if (!until || SteadyClock::now() >= *until || c.readUpTo >= c.chunks)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*until - SteadyClock::now());
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        timeval timeout{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
        if (select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &timeout) <= 0)
            return;
    }
}

// Whether a code's last keys have surely been read: their program said so,
// or it had its rest.
bool isRead(const X11KeyboardOutput::Connection& c, const X11KeyboardOutput::Connection::Code& code,
            SteadyClock::time_point now)
{
    if (code.chunk == 0 || code.chunk <= c.readUpTo)
        return true;
    const auto sent = c.sentAt.find(code.chunk);
    return sent == c.sentAt.end() || now - sent->second.at >= sent->second.rest;
}

void resetCodes(X11KeyboardOutput::Connection& c)
{
    std::map<KeyCode, KeySym> none;
    for (auto& [code, entry] : c.codes)
        if (entry.sym != NoSymbol) {
            none[code] = NoSymbol;
            entry.sym = NoSymbol;
        }
    setSymbols(c, none);
    XSync(c.display, False);
    c.sentAt.clear();
}

bool typeText(X11KeyboardOutput::Connection& c, const QString& text)
{
    Display* d = c.display;
    // "\r\n" is one line break.
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const auto scalars = text::scalars(normalised);
    // The map as it is now: the user may have switched layouts since, and
    // another program may have lent itself codes, or given them back.
    if (c.xkb)
        XkbFreeKeyboard(c.xkb, 0, True);
    c.xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!c.xkb)
        return false;
    refreshSpareKeyCodes(c);
    if (c.codes.empty())
        return false;
    const Window target = pingTarget(c);
    // The answers to our pings go to the root window, and so does the news
    // of the window closed: heard while typing.
    const Window root = DefaultRootWindow(d);
    if (target != None) {
        XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
        c.awaiting = target;
    }
    const auto stopListening = qScopeGuard([&] {
        if (target == None)
            return;
        // The last chunk's answer, waited for as long as any chunk's (a busy
        // machine answers late), so that the codes go back before the next
        // job: another program typing the same way then finds them free,
        // and no map change reaches the field between our later keys.
        const auto last = c.sentAt.find(c.chunks);
        readAnswers(c, last != c.sentAt.end() ? last->second.at + last->second.rest : SteadyClock::now());
        XSelectInput(d, root, NoEventMask);
        XSync(d, False);
        readAnswers(c, std::nullopt);
        c.awaiting = None;
        // Every key read: the codes go back at once. A program that answers
        // no ping may still read, and its codes wait for the idle reset.
        if (c.readUpTo >= c.chunks)
            resetCodes(c);
    });
    // How long the focused program may take to read each chunk.
    SteadyClock::duration rest = target != None ? SteadyClock::duration(kAnsweringRest) : kUnansweredRest;
    return withModifiersReleased(c, [&] {
        std::size_t i = 0;
        while (i < scalars.size()) {
            readAnswers(c, std::nullopt);
            // One chunk: the characters up to the first whose symbol has no
            // code and finds no code free to take it. A code is free when
            // this chunk does not use it and its last keys have been read.
            std::map<KeySym, KeyCode> chunk;
            std::map<KeyCode, KeySym> changes;
            const auto now = SteadyClock::now();
            const std::size_t first = i;
            for (; i < scalars.size(); ++i) {
                const KeySym sym = keySymFor(scalars[i]);
                if (chunk.count(sym))
                    continue;
                std::optional<KeyCode> found;
                for (const auto& [code, entry] : c.codes)
                    if (entry.sym == sym && !changes.count(code))
                        found = code;
                if (!found) {
                    // The code whose keys went out longest ago.
                    std::optional<KeyCode> oldest;
                    for (const auto& [code, entry] : c.codes) {
                        const bool taken = changes.count(code) > 0 || std::any_of(chunk.begin(), chunk.end(), [&](const auto& e) {
                            return e.second == code;
                        });
                        if (taken || !isRead(c, entry, now))
                            continue;
                        if (!oldest || entry.chunk < c.codes[*oldest].chunk)
                            oldest = code;
                    }
                    if (!oldest)
                        break;
                    found = oldest;
                    changes[*found] = sym;
                }
                chunk[sym] = *found;
            }
            if (i == first) {
                // Every code still waits to be read: wait for an answer, or
                // for the rest of a program that gives none.
                auto until = now + kAnsweringRest;
                for (const auto& [code, entry] : c.codes)
                    if (const auto sent = c.sentAt.find(entry.chunk); sent != c.sentAt.end())
                        until = std::min(until, sent->second.at + sent->second.rest);
                readAnswers(c, until);
                // A chunk left unanswered for all of its long rest: the
                // program hangs, and the rest of the text goes at the pace
                // of one that answers no ping.
                for (const auto& [serial, sent] : c.sentAt)
                    if (serial > c.readUpTo && sent.rest == kAnsweringRest && SteadyClock::now() - sent.at >= sent.rest)
                        rest = kUnansweredRest;
                continue;
            }
            if (!changes.empty()) {
                for (const auto& [code, sym] : changes)
                    c.codes[code].sym = sym;
                setSymbols(c, changes);
                XSync(d, False);
                // Every program gets the map change before our keys (the
                // server keeps the order); a moment more lets toolkits that
                // fetch the new map lazily do so before the first key.
                std::this_thread::sleep_for(8ms);
            }
            const std::uint64_t serial = ++c.chunks;
            for (std::size_t k = first; k < i; ++k) {
                const KeyCode code = chunk.at(keySymFor(scalars[k]));
                sendKey(d, code);
                c.codes[code].chunk = serial;
            }
            c.lastSent = SteadyClock::now();
            c.sentAt[serial] = {c.lastSent, rest};
            if (target != None)
                ping(c, target, serial);
            XSync(d, False);
            // Forget the send times no code refers to any more.
            for (auto it = c.sentAt.begin(); it != c.sentAt.end();) {
                const bool used = std::any_of(c.codes.begin(), c.codes.end(),
                                              [&](const auto& e) { return e.second.chunk == it->first; });
                it = used ? std::next(it) : c.sentAt.erase(it);
            }
        }
        return true;
    });
}

} // namespace

X11KeyboardOutput::X11KeyboardOutput(const QByteArray& display, QObject* parent,
                                     std::chrono::milliseconds idleBeforeReset)
    : QObject(parent), m_connection(std::make_unique<Connection>()), m_idleBeforeReset(idleBeforeReset)
{
    std::promise<bool> connected;
    m_connected = connected.get_future().share();
    m_worker = std::thread([this, display, connected = std::move(connected)]() mutable {
        Connection& c = *m_connection;
        c.display = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
        if (c.display) {
            int event = 0, error = 0, major = 0, minor = 0;
            if (!XTestQueryExtension(c.display, &event, &error, &major, &minor)) {
                XCloseDisplay(c.display);
                c.display = nullptr;
            } else {
                findSpareKeyCodes(c);
                watchModifierMap(c);
                (void)modifierMap(c);
            }
        }
        connected.set_value(c.display != nullptr);
        run();
    });
}

X11KeyboardOutput::~X11KeyboardOutput()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
    if (m_connection->display) {
        resetCodes(*m_connection);
        if (m_connection->xkb)
            XkbFreeKeyboard(m_connection->xkb, 0, True);
        forgetModifierMap(*m_connection);
        XCloseDisplay(m_connection->display);
    }
}

bool X11KeyboardOutput::isAvailable() const
{
    return m_connected.get();
}

void X11KeyboardOutput::enqueue(std::function<bool(Connection&)> job, std::function<void(bool)> done)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({std::move(job), std::move(done)});
    }
    m_wake.notify_all();
}

void X11KeyboardOutput::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            m_busy = false;
            m_idle.notify_all();
            // Idle for a while: the borrowed key codes go back to no symbol.
            const bool woke = m_wake.wait_for(lock, m_idleBeforeReset, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            if (!woke) {
                if (m_connection->display)
                    resetCodes(*m_connection);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_stop)
                    return;
            }
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        const bool ok = m_connection->display && job.work(*m_connection);
        if (job.done) {
            QMetaObject::invokeMethod(this, [done = std::move(job.done), ok] { done(ok); }, Qt::QueuedConnection);
        }
        lock.lock();
    }
}

void X11KeyboardOutput::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void X11KeyboardOutput::pressPaste(std::function<void(bool)> done)
{
    enqueue([](Connection& c) { return pressShortcut(c, {XK_Control_L}, XK_v); }, std::move(done));
}

void X11KeyboardOutput::pressTerminalPaste(std::function<void(bool)> done)
{
    enqueue([](Connection& c) { return pressShortcut(c, {XK_Shift_L}, XK_Insert); }, std::move(done));
}

void X11KeyboardOutput::pressTerminalClipboardPaste(std::function<void(bool)> done)
{
    enqueue([](Connection& c) { return pressShortcut(c, {XK_Control_L, XK_Shift_L}, XK_v); }, std::move(done));
}

void X11KeyboardOutput::pressUndo()
{
    enqueue([](Connection& c) { return pressShortcut(c, {XK_Control_L}, XK_z); }, {});
}

void X11KeyboardOutput::type(const QString& text, std::function<void(bool)> done)
{
    enqueue([text](Connection& c) { return typeText(c, text); }, std::move(done));
}

std::optional<double> X11KeyboardOutput::secondsSinceLastUserInput()
{
    // Its own connection: the worker's belongs to the worker thread.
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return std::nullopt;
    std::optional<double> seconds;
    int event = 0, error = 0;
    if (XScreenSaverQueryExtension(d, &event, &error)) {
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info))
                seconds = info->idle / 1000.0;
            XFree(info);
        }
    }
    XCloseDisplay(d);
    return seconds;
}

} // namespace veskaro
