// SPDX-License-Identifier: MIT
// The readings the push-to-talk detector takes of one modifier key: the key's
// own pressed state, the modifier flags, and the events of modifier changes
// and of other key presses. Other keys are reported only as "some other key
// went down" — their codes never leave this layer, so nothing above it can
// log what the user types.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/kit/hotkey_keys.h"
#include "core/platform/subscription.h"

namespace veskaro {

// The modifier-flag mask the detector reads: one bit per modifier family and,
// where the system tells the sides apart, one per side (X11's core state
// does not: its layer sets only the family bits).
namespace ModifierFlags {
inline constexpr std::uint64_t function = 0x800000;
inline constexpr std::uint64_t super = 0x100000;
inline constexpr std::uint64_t alt = 0x80000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t leftControl = 0x01;
inline constexpr std::uint64_t leftShift = 0x02;
inline constexpr std::uint64_t rightShift = 0x04;
inline constexpr std::uint64_t leftSuper = 0x08;
inline constexpr std::uint64_t rightSuper = 0x10;
inline constexpr std::uint64_t leftAlt = 0x20;
inline constexpr std::uint64_t rightAlt = 0x40;
inline constexpr std::uint64_t rightControl = 0x2000;
} // namespace ModifierFlags

class ModifierKeys {
public:
    struct Event {
        enum class Kind { OtherKeyDown, ModifierChanged };
        Kind kind = Kind::OtherKeyDown;
        std::optional<PushToTalkKey> key; // ModifierChanged: the key that changed
        std::uint64_t flags = 0;          // ModifierChanged: the flags after the change
    };

    virtual ~ModifierKeys() = default;

    // False for a key the system never reports (fn on Linux: the keyboard
    // handles it itself).
    [[nodiscard]] virtual bool canRead(PushToTalkKey key) const = 0;
    [[nodiscard]] virtual bool isKeyDown(PushToTalkKey key) = 0;
    [[nodiscard]] virtual std::uint64_t modifierFlags() = 0;
    // The window system's own modifier state word, for the key-debug line.
    [[nodiscard]] virtual std::uint32_t nativeModifierState() = 0;
    // Events arrive on the main thread. Null when the system delivers none.
    [[nodiscard]] virtual std::unique_ptr<Subscription> watch(std::function<void(const Event&)> onEvent) = 0;
    // The push-to-talk key a key event of our own windows names (Qt's native
    // virtual key), or nothing for any other key.
    [[nodiscard]] virtual std::optional<PushToTalkKey> keyForNativeKey(std::uint32_t nativeVirtualKey) const = 0;
};

} // namespace veskaro
