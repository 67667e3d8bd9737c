// SPDX-License-Identifier: MIT
#include "platform/linux/wayland/virtual_keymap.h"

#include <algorithm>
#include <map>

#include <QList>

#include <xkbcommon/xkbcommon.h>

namespace veskaro {

namespace {

// X key codes are evdev codes + 8.
constexpr std::uint32_t kXOffset = 8;

// Evdev codes lent to characters: every code the X limit of 255 allows
// (255 - 8) but the shortcut keys'.
std::uint32_t characterKey(std::size_t index)
{
    // Codes are handed out in rising order with the shortcut keys skipped: indexes 0 to 13 give
    // codes 1 to 14, and index 14 gives 16 because 15 is Tab. The last usable index, 241, gives
    // 247, so the caller must keep index below kCharacterSlots.
    std::uint32_t code = 1;
    for (std::size_t seen = 0;; ++code) {
        const bool shortcut = code == VirtualKeymap::kLeftCtrl || code == VirtualKeymap::kV || code == VirtualKeymap::kZ
            || code == VirtualKeymap::kReturn || code == VirtualKeymap::kTab;
        // The short circuit matters: seen advances only on codes that are not shortcut keys.
        if (!shortcut && seen++ == index)
            return code;
    }
}

QByteArray symbolName(xkb_keysym_t sym)
{
    char name[64];
    if (xkb_keysym_get_name(sym, name, sizeof name) <= 0)
        return {};
    return QByteArray(name);
}

QByteArray keymapText(const std::map<std::uint32_t, xkb_keysym_t>& keys)
{
    QByteArray out;
    out += "xkb_keymap {\n";
    out += "xkb_keycodes \"veskaro\" {\n minimum = 8;\n maximum = 255;\n";
    // Each key is declared under its evdev code but numbered as an X code, so kV becomes <K47> =
    // 55.
    for (const auto& [code, sym] : keys)
        out += " <K" + QByteArray::number(code) + "> = " + QByteArray::number(code + kXOffset) + ";\n";
    out += "};\n";
    out += "xkb_types \"veskaro\" { include \"complete\" };\n";
    out += "xkb_compat \"veskaro\" { include \"complete\" };\n";
    out += "xkb_symbols \"veskaro\" {\n";
    for (const auto& [code, sym] : keys)
        out += " key <K" + QByteArray::number(code) + "> { [ " + symbolName(sym) + " ] };\n";
    // Names the Ctrl key declared above, so every map passed in must contain kLeftCtrl. Both
    // callers start from shortcutKeys(), which has it.
    out += " modifier_map Control { <K" + QByteArray::number(VirtualKeymap::kLeftCtrl) + "> };\n";
    out += "};\n};\n";
    return out;
}

std::map<std::uint32_t, xkb_keysym_t> shortcutKeys()
{
    return {{VirtualKeymap::kLeftCtrl, XKB_KEY_Control_L},
            {VirtualKeymap::kV, XKB_KEY_v},
            {VirtualKeymap::kZ, XKB_KEY_z},
            {VirtualKeymap::kReturn, XKB_KEY_Return},
            {VirtualKeymap::kTab, XKB_KEY_Tab}};
}

} // namespace

QByteArray VirtualKeymap::shortcutKeymap()
{
    return keymapText(shortcutKeys());
}

VirtualKeymap::Plan VirtualKeymap::plan(const QString& text, int slots)
{
    Plan plan;
    // The upper bound keeps characterKey() within code 247.
    slots = std::clamp(slots, 1, kCharacterSlots);
    std::map<std::uint32_t, xkb_keysym_t> keys = shortcutKeys();
    // Symbols that already have a key in the current chunk. It has to be reset together with keys,
    // or a character would reuse a code the next map gives to another.
    std::map<xkb_keysym_t, std::uint32_t> codeOf;
    Chunk chunk;
    const auto flush = [&] {
        if (chunk.keys.empty())
            return;
        chunk.keymap = keymapText(keys);
        plan.chunks.push_back(std::move(chunk));
        chunk = {};
        keys = shortcutKeys();
        codeOf.clear();
    };
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\n') {
            // Return and Tab sit at fixed codes in every map, so they use up no slot.
            chunk.keys.push_back(kReturn);
            continue;
        }
        if (c == U'\t') {
            chunk.keys.push_back(kTab);
            continue;
        }
        if (c == U'\r')
            continue; // CR LF is one line break
        const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
        // Control characters would arrive as BackSpace, Delete or Escape.
        if (sym == XKB_KEY_NoSymbol || c < 0x20 || c == 0x7f || (c >= 0xD800 && c <= 0xDFFF)) {
            plan.complete = false;
            continue;
        }
        auto found = codeOf.find(sym);
        if (found == codeOf.end()) {
            // A full map is closed before the new code is chosen, so numbering restarts at 1. With
            // two slots, "abca" gives a map for a and b with keys 1 2, then one for c and a, again
            // with keys 1 2.
            if (int(codeOf.size()) >= slots)
                flush();
            const std::uint32_t code = characterKey(codeOf.size());
            found = codeOf.emplace(sym, code).first;
            keys[code] = sym;
        }
        chunk.keys.push_back(found->second);
    }
    // Closes the last chunk. Empty text yields no chunks and a plan that is still complete.
    flush();
    return plan;
}

} // namespace veskaro
