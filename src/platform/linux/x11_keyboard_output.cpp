// SPDX-License-Identifier: MIT
#include "platform/linux/x11_keyboard_output.h"

#include <chrono>
#include <map>
#include <vector>

#include <QMetaObject>
#include <QPointer>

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
    // The longest run of key codes with no symbols, split into two banks.
    int firstSpare = 0;
    int spareCount = 0;
    int bank = 0;
    bool mapped[2] = {false, false};
    std::map<KeySym, KeyCode> fixedCodes;

    [[nodiscard]] int bankSize() const { return spareCount / 2; }
    [[nodiscard]] int bankStart(int b) const { return firstSpare + b * bankSize(); }
};

namespace {

using namespace std::chrono_literals;

void findSpareKeyCodes(X11KeyboardOutput::Connection& c)
{
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(c.display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(c.display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        return;
    int runStart = 0, runLength = 0;
    for (int code = minCode; code <= maxCode; ++code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
        if (empty) {
            if (runLength == 0)
                runStart = code;
            ++runLength;
            if (runLength > c.spareCount) {
                c.spareCount = runLength;
                c.firstSpare = runStart;
            }
        } else {
            runLength = 0;
        }
    }
    XFree(map);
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

// The modifier keys held right now (a push-to-talk key the user still
// presses): released for our keys, pressed again after.
std::vector<KeyCode> heldModifiers(Display* d)
{
    std::vector<KeyCode> held;
    char keys[32];
    XQueryKeymap(d, keys);
    XModifierKeymap* mods = XGetModifierMapping(d);
    if (!mods)
        return held;
    for (int m = 0; m < 8; ++m) {
        if (m == LockMapIndex)
            continue;
        for (int k = 0; k < mods->max_keypermod; ++k) {
            const KeyCode code = mods->modifiermap[m * mods->max_keypermod + k];
            if (code && (keys[code / 8] & (1 << (code % 8))))
                held.push_back(code);
        }
    }
    XFreeModifiermap(mods);
    return held;
}

template <typename F>
bool withModifiersReleased(Display* d, F&& send)
{
    const auto held = heldModifiers(d);
    for (KeyCode code : held)
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    const bool ok = send();
    for (KeyCode code : held)
        XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    return ok;
}

bool pressShortcut(X11KeyboardOutput::Connection& c, KeySym key)
{
    Display* d = c.display;
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode letter = XKeysymToKeycode(d, key);
    if (!control || !letter)
        return false;
    return withModifiersReleased(d, [&] {
        XTestFakeKeyEvent(d, control, True, CurrentTime);
        sendKey(d, letter);
        XTestFakeKeyEvent(d, control, False, CurrentTime);
        return true;
    });
}

void resetBanks(X11KeyboardOutput::Connection& c)
{
    for (int b = 0; b < 2; ++b) {
        if (!c.mapped[b])
            continue;
        std::vector<KeySym> none(static_cast<std::size_t>(c.bankSize()) * 2, NoSymbol);
        XChangeKeyboardMapping(c.display, c.bankStart(b), 2, none.data(), c.bankSize());
        c.mapped[b] = false;
    }
    XSync(c.display, False);
}

bool typeText(X11KeyboardOutput::Connection& c, const QString& text)
{
    Display* d = c.display;
    if (c.bankSize() < 1)
        return false;
    // "\r\n" is one line break.
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const auto scalars = text::scalars(normalised);
    return withModifiersReleased(d, [&] {
        std::size_t i = 0;
        while (i < scalars.size()) {
            // One chunk: as many characters as the bank has codes for.
            std::map<KeySym, KeyCode> codes;
            std::vector<KeySym> bankMap;
            const int start = c.bankStart(c.bank);
            std::vector<KeyCode> sequence;
            for (; i < scalars.size(); ++i) {
                const KeySym sym = keySymFor(scalars[i]);
                auto it = codes.find(sym);
                if (it == codes.end()) {
                    if (static_cast<int>(codes.size()) == c.bankSize())
                        break;
                    const auto code = static_cast<KeyCode>(start + static_cast<int>(codes.size()));
                    it = codes.emplace(sym, code).first;
                    // The same symbol on both levels: Shift and Caps Lock change nothing.
                    bankMap.push_back(sym);
                    bankMap.push_back(sym);
                }
                sequence.push_back(it->second);
            }
            XChangeKeyboardMapping(d, start, 2, bankMap.data(), static_cast<int>(codes.size()));
            c.mapped[c.bank] = true;
            XSync(d, False);
            // Every program gets the map change before our keys (the server
            // keeps the order); a moment more lets toolkits that refetch the
            // map lazily do so before the first key arrives.
            std::this_thread::sleep_for(3ms);
            for (KeyCode code : sequence)
                sendKey(d, code);
            XSync(d, False);
            c.bank = 1 - c.bank;
            if (i < scalars.size())
                std::this_thread::sleep_for(8ms);
        }
        return true;
    });
}

} // namespace

X11KeyboardOutput::X11KeyboardOutput(const QByteArray& display, QObject* parent)
    : QObject(parent), m_connection(std::make_unique<Connection>())
{
    m_connection->display = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (m_connection->display) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_connection->display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_connection->display);
            m_connection->display = nullptr;
        } else {
            findSpareKeyCodes(*m_connection);
        }
    }
    m_worker = std::thread([this] { run(); });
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
        resetBanks(*m_connection);
        XCloseDisplay(m_connection->display);
    }
}

bool X11KeyboardOutput::isAvailable() const
{
    return m_connection->display != nullptr;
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
            // Idle for a second: the borrowed key codes go back to no symbol.
            const bool woke = m_wake.wait_for(lock, 1s, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            if (!woke) {
                if (m_connection->display && (m_connection->mapped[0] || m_connection->mapped[1]))
                    resetBanks(*m_connection);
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

void X11KeyboardOutput::pressPaste()
{
    enqueue([](Connection& c) { return pressShortcut(c, XK_v); }, {});
}

void X11KeyboardOutput::pressUndo()
{
    enqueue([](Connection& c) { return pressShortcut(c, XK_z); }, {});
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
