// SPDX-License-Identifier: MIT
// The keyboard maps our virtual keyboard types text under. Ctrl, v, z,
// Return and Tab keep the key codes of a real PC keyboard in every map; text
// is typed by giving each distinct character of a chunk a key of its own, so
// no character needs Shift or a dead key and every key means exactly one
// character.
//   "ab"       → one map: a, b on two keys; keys a b
//   "aa\n"     → one map: a on one key, Return; keys a a Return
//   300 different kanji → two maps (a map has room for 242)
// A character with no key symbol of its own (a lone surrogate) and control
// characters other than line feed and tab are left out, and the plan says so.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

namespace veskaro {

class VirtualKeymap {
public:
    // Linux input key codes (evdev), as the virtual keyboard's key requests take them.
    static constexpr std::uint32_t kLeftCtrl = 29;
    static constexpr std::uint32_t kV = 47;
    static constexpr std::uint32_t kZ = 44;
    static constexpr std::uint32_t kReturn = 28;
    static constexpr std::uint32_t kTab = 15;
    // The terminals' paste keys (Shift+Insert, Ctrl+Shift+V), sent under a
    // whole PC keyboard map like every shortcut.
    static constexpr std::uint32_t kLeftShift = 42;
    static constexpr std::uint32_t kInsert = 110;

    // The map with only those keys: Control_L, v, z, Return, Tab.
    [[nodiscard]] static QByteArray shortcutKeymap();

    struct Chunk {
        QByteArray keymap;               // XKB text, NUL-free
        std::vector<std::uint32_t> keys; // evdev codes, pressed and released in order
    };
    struct Plan {
        std::vector<Chunk> chunks;
        bool complete = true; // false: some character had no key symbol
    };
    // `slots`: how many keys a map may lend to characters (tests use a few).
    [[nodiscard]] static Plan plan(const QString& text, int slots = kCharacterSlots);

    // Evdev codes 1 to 247 (X's 255 - 8) but the five shortcut keys.
    static constexpr int kCharacterSlots = 247 - 5;
};

} // namespace veskaro
