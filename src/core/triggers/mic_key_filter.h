// SPDX-License-Identifier: MIT
// What to do with one event of the dictation key: let it pass, swallow it, or
// swallow it and toggle recording. Releases and auto-repeats are swallowed;
// a press less than 0.3 s after the last toggle is a bounce.
#pragma once

#include <cstdint>
#include <optional>

namespace veskaro {

namespace MicKeyFilter {

// The dictation key's code in the original design; the Linux tap reports only
// that key, whatever its code in the keyboard map.
inline constexpr std::int64_t keyCode = 176;
inline constexpr double debounceSeconds = 0.3;

enum class Decision { Pass, Swallow, SwallowAndToggle };

[[nodiscard]] inline bool passesThrough(Decision d) { return d == Decision::Pass; }
[[nodiscard]] inline bool toggles(Decision d) { return d == Decision::SwallowAndToggle; }

// `now` and `lastToggle` are monotonic seconds. A last toggle later than now
// (another clock origin) never counts as a bounce.
[[nodiscard]] Decision decide(bool isKeyDown, std::int64_t code, bool isAutorepeat, double now,
                              std::optional<double> lastToggle);

} // namespace MicKeyFilter
} // namespace veskaro
