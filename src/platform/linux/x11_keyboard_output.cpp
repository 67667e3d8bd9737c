// SPDX-License-Identifier: MIT
#include "platform/linux/x11_keyboard_output.h"

#include <chrono>
#include <algorithm>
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
    XkbDescPtr xkb = nullptr; // the keyboard map as last read or written
    // Key codes that carry no symbol in the user's keyboard map, in two banks
    // used in turn; each code with the symbol we last gave it.
    std::vector<std::map<KeyCode, KeySym>> banks{2};
    int bank = 0;
    // When each bank's keys were last sent: a bank is mapped anew only once
    // the programs have had time to read them (browsers lag behind).
    std::chrono::steady_clock::time_point lastSent[2];

    [[nodiscard]] int bankSize() const
    {
        return static_cast<int>(std::min(banks[0].size(), banks[1].size()));
    }
};

namespace {

using namespace std::chrono_literals;

// How long a bank's keys stay mapped after they were sent.
constexpr auto kBankRest = 60ms;

void findSpareKeyCodes(X11KeyboardOutput::Connection& c)
{
    c.xkb = XkbGetMap(c.display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!c.xkb)
        return;
    std::vector<KeyCode> spare;
    // Key code 8 is left alone: some toolkits treat the lowest code specially.
    for (int code = std::max<int>(c.xkb->min_key_code, 9); code <= c.xkb->max_key_code; ++code)
        if (XkbKeyNumSyms(c.xkb, code) == 0)
            spare.push_back(static_cast<KeyCode>(code));
    for (std::size_t i = 0; i < spare.size(); ++i)
        c.banks[i % 2][spare[i]] = NoSymbol;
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

// Gives the codes their symbols in one change of the keyboard map, so that
// every program refetches the map once, not once per code. Only our spare
// codes change; every other key is written back as it was.
void setSymbols(X11KeyboardOutput::Connection& c, const std::map<KeyCode, KeySym>& symbols)
{
    if (symbols.empty() || !c.xkb)
        return;
    int types[1] = {XkbOneLevelIndex};
    for (const auto& [code, sym] : symbols) {
        if (sym == NoSymbol) {
            XkbChangeTypesOfKey(c.xkb, code, 0, XkbGroup1Mask, nullptr, nullptr);
        } else if (XkbChangeTypesOfKey(c.xkb, code, 1, XkbGroup1Mask, types, nullptr) == Success) {
            // One level: Shift and Caps Lock change nothing.
            XkbKeySymsPtr(c.xkb, code)[0] = sym;
        }
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = symbols.begin()->first;
    changes.num_key_syms = static_cast<unsigned char>(symbols.rbegin()->first - symbols.begin()->first + 1);
    XkbChangeMap(c.display, c.xkb, &changes);
}

void resetBanks(X11KeyboardOutput::Connection& c)
{
    std::map<KeyCode, KeySym> none;
    for (auto& bank : c.banks)
        for (auto& [code, sym] : bank)
            if (sym != NoSymbol) {
                none[code] = NoSymbol;
                sym = NoSymbol;
            }
    setSymbols(c, none);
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
    // The map as it is now: the user may have switched layouts since.
    if (c.xkb)
        XkbFreeKeyboard(c.xkb, 0, True);
    c.xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!c.xkb)
        return false;
    return withModifiersReleased(d, [&] {
        std::size_t i = 0;
        while (i < scalars.size()) {
            // One chunk: as many distinct characters as the bank has codes.
            auto& bank = c.banks[static_cast<std::size_t>(c.bank)];
            std::map<KeySym, KeyCode> chunk;
            std::vector<KeyCode> sequence;
            for (; i < scalars.size(); ++i) {
                const KeySym sym = keySymFor(scalars[i]);
                auto it = chunk.find(sym);
                if (it == chunk.end()) {
                    if (static_cast<int>(chunk.size()) == c.bankSize())
                        break;
                    it = chunk.emplace(sym, 0).first;
                }
                sequence.push_back(0);
            }
            // Codes that already carry a symbol keep it; the others get a free code.
            std::vector<KeyCode> free;
            for (auto& [sym, code] : chunk)
                for (const auto& [bankCode, bankSym] : bank)
                    if (bankSym == sym)
                        code = bankCode;
            for (const auto& [bankCode, bankSym] : bank) {
                const bool taken = std::any_of(chunk.begin(), chunk.end(),
                                               [&](const auto& entry) { return entry.second == bankCode; });
                if (!taken)
                    free.push_back(bankCode);
            }
            std::map<KeyCode, KeySym> changes;
            for (auto& [sym, code] : chunk) {
                if (code != 0)
                    continue;
                code = free.back();
                free.pop_back();
                changes[code] = sym;
                bank[code] = sym;
            }
            if (!changes.empty())
                std::this_thread::sleep_until(c.lastSent[c.bank] + kBankRest);
            setSymbols(c, changes);
            const bool changed = !changes.empty();
            // The keys of this chunk, now that every symbol has a code.
            std::size_t k = i - sequence.size();
            for (auto& code : sequence)
                code = chunk.at(keySymFor(scalars[k++]));
            if (changed) {
                XSync(d, False);
                // Every program gets the map change before our keys (the
                // server keeps the order); a moment more lets toolkits that
                // fetch the new map lazily do so before the first key.
                std::this_thread::sleep_for(8ms);
            }
            for (KeyCode code : sequence)
                sendKey(d, code);
            XSync(d, False);
            c.lastSent[c.bank] = std::chrono::steady_clock::now();
            c.bank = 1 - c.bank;
            // The next chunk maps the other bank; the one after waits for
            // this bank's rest (kBankRest) before mapping it anew.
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
        if (m_connection->xkb)
            XkbFreeKeyboard(m_connection->xkb, 0, True);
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
                if (m_connection->display)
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
