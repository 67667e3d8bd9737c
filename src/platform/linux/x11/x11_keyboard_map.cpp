// SPDX-License-Identifier: MIT
#include "platform/linux/x11/x11_keyboard_map.h"

#include <cstdlib>

// X11 last.
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace veskaro::X11KeyboardMap {

namespace {
constexpr std::uint32_t kNumLock = 0xff7f;
}

// Reads the whole keyboard mapping in one round trip, so it blocks until the server answers. The
// codes come back in ascending order; the result is empty both when no key carries the symbol and
// when the request fails.
std::vector<std::uint8_t> keycodesFor(xcb_connection_t* connection, std::uint32_t keysym)
{
    std::vector<std::uint8_t> result;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    // Both ends are inclusive: 8 to 255 gives 248 codes, which still fits the request's 8-bit
    // count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, xcb_keycode_t(first), std::uint8_t(count)), nullptr);
    if (!reply)
        return result;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    for (int code = 0; code < count; ++code)
        for (int column = 0; column < perCode; ++column)
            if (syms[code * perCode + column] == keysym) {
                result.push_back(std::uint8_t(first + code));
                // A symbol can stand in several columns of one key; stopping at the first lists
                // the code once.
                break;
            }
    std::free(reply);
    return result;
}

std::optional<std::uint8_t> keycodeFor(xcb_connection_t* connection, std::uint32_t keysym)
{
    const auto codes = keycodesFor(connection, keysym);
    if (codes.empty())
        return std::nullopt;
    // The lowest code wins when several keys carry the symbol, so a caller that grabs this one
    // leaves the others alone.
    return codes.front();
}

std::uint16_t numLockMask(xcb_connection_t* connection)
{
    const auto numLockCodes = keycodesFor(connection, kNumLock);
    auto* reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return XCB_MOD_MASK_2;
    std::uint16_t mask = 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            for (std::uint8_t numLock : numLockCodes)
                if (codes[modifier * perModifier + i] == numLock)
                    mask = std::uint16_t(1u << modifier);
    std::free(reply);
    return mask ? mask : std::uint16_t(XCB_MOD_MASK_2);
}

std::set<std::uint8_t> modifierKeycodes(xcb_connection_t* connection)
{
    std::set<std::uint8_t> result;
    auto* reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return result;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int count = 8 * reply->keycodes_per_modifier;
    for (int i = 0; i < count; ++i)
        if (codes[i] != 0)
            result.insert(codes[i]);
    std::free(reply);
    return result;
}

} // namespace veskaro::X11KeyboardMap
