// SPDX-License-Identifier: MIT
// Reading the X keyboard map: which key code carries a key symbol, which
// modifier bit Num Lock sets, which key codes are modifiers. Shared by the
// X11 key layers; asks the server each time (the map can change at run time).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

struct xcb_connection_t;

namespace veskaro::X11KeyboardMap {

[[nodiscard]] std::vector<std::uint8_t> keycodesFor(xcb_connection_t* connection, std::uint32_t keysym);
[[nodiscard]] std::optional<std::uint8_t> keycodeFor(xcb_connection_t* connection, std::uint32_t keysym);
// The modifier bit Num_Lock is mapped to (Mod2 on almost every system).
[[nodiscard]] std::uint16_t numLockMask(xcb_connection_t* connection);
// Every key code that sets a modifier bit.
[[nodiscard]] std::set<std::uint8_t> modifierKeycodes(xcb_connection_t* connection);

} // namespace veskaro::X11KeyboardMap
