// SPDX-License-Identifier: MIT
// A second X client for the tests: it presses keys through XTest, as a user
// would, and can take a key combination first, as another application would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace veskaro::test {

// X key symbols used by the tests.
namespace Sym {
inline constexpr std::uint32_t space = 0x0020;
inline constexpr std::uint32_t a = 0x0061;
inline constexpr std::uint32_t v = 0x0076;
inline constexpr std::uint32_t controlL = 0xffe3;
inline constexpr std::uint32_t shiftL = 0xffe1;
inline constexpr std::uint32_t shiftR = 0xffe2;
inline constexpr std::uint32_t numLock = 0xff7f;
inline constexpr std::uint32_t capsLock = 0xffe5;
inline constexpr std::uint32_t micMute = 0x1008FFB2;
} // namespace Sym

// X core modifier bits.
namespace Mod {
inline constexpr unsigned shift = 1u << 0;
inline constexpr unsigned control = 1u << 2;
} // namespace Mod

class X11TestKeyboard {
public:
    X11TestKeyboard();
    ~X11TestKeyboard();
    [[nodiscard]] bool isOpen() const;

    // Maps the symbol onto a spare key code when the keyboard map lacks it.
    void ensureKeySym(std::uint32_t keysym);
    // Gives the key code the symbol is on back to no symbol.
    void removeKeySym(std::uint32_t keysym);
    void press(std::uint32_t keysym);
    void release(std::uint32_t keysym);
    // Presses the keys in order and releases them in reverse.
    void chord(const std::vector<std::uint32_t>& keysyms);
    // Grabs keysym+modifiers on the root window as another application would.
    [[nodiscard]] bool grab(std::uint32_t keysym, unsigned modifiers);
    void ungrabAll();
    // Waits until the server has handled everything sent.
    void sync();
    // Turns the server's screen saver on, or resets it (off), as `xset s
    // activate` and `xset s reset` do.
    void forceScreenSaver(bool on);
    // Puts the monitors into power saving (DPMS off), or back on, as `xset
    // dpms force off|on` does.
    void forceMonitorsSaving(bool saving);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace veskaro::test
