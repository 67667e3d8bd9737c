// SPDX-License-Identifier: MIT
// Errors that can describe themselves for the diagnostic log without any user
// text: an error type offers `logSafeDescription()` (naming the failure and,
// for HTTP failures, the status code — never a body or a dictated text) next to
// its Japanese `description()`. `logSafe(e)` picks the log-safe one when the
// type has it.
#pragma once

#include <concepts>

#include <QString>

namespace veskaro {

template <class E>
concept LogSafeError = requires(const E& e) {
    { e.logSafeDescription() } -> std::convertible_to<QString>;
};

template <class E>
[[nodiscard]] QString logSafe(const E& error)
{
    if constexpr (LogSafeError<E>)
        return error.logSafeDescription();
    else
        return error.description();
}

} // namespace veskaro
